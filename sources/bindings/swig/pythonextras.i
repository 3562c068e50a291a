// What a Python host adds to the engine's own names: the log callback, the
// settings' start and a picture written as it returns.
%{
namespace
{
PyObject* g_logCallback = nullptr; // under the interpreter lock
LoggingFuncType g_previousLoggingFunc = nullptr;

// Engine threads' log lines: formatted first, then handed to Python under its
// lock. After the interpreter has begun to shut down nothing is called.
void LogToPython(const char* format, va_list args)
{
    char line[4096];
    std::vsnprintf(line, sizeof(line), format, args);
    if (!Py_IsInitialized() || _Py_IsFinalizing())
        return;
    PyGILState_STATE gil = PyGILState_Ensure();
    if (g_logCallback)
    {
        PyObject* text = PyUnicode_DecodeUTF8(line, static_cast<Py_ssize_t>(std::strlen(line)), "replace");
        PyObject* done = text ? PyObject_CallOneArg(g_logCallback, text) : nullptr;
        if (!done)
            PyErr_WriteUnraisable(g_logCallback);
        Py_XDECREF(done);
        Py_XDECREF(text);
    }
    PyGILState_Release(gil);
}
} // namespace
%}

%feature("nothreadallow") SetLoggingCallback;
%exception SetLoggingCallback
{
    $action
    if (PyErr_Occurred())
        SWIG_fail;
}
%inline %{
// Sends the engine's log lines to callable(text) instead of its own log;
// None gives them back to the log.
void SetLoggingCallback(PyObject* callable)
{
    if (callable == Py_None)
        callable = nullptr;
    if (callable && !PyCallable_Check(callable))
    {
        PyErr_SetString(PyExc_TypeError, "expected a callable or None");
        return;
    }
    Py_XINCREF(callable);
    PyObject* old = g_logCallback;
    g_logCallback = callable;
    // Engine threads read LoggingFunc without a lock.
    const LoggingFuncType current = __atomic_load_n(&LoggingFunc, __ATOMIC_ACQUIRE);
    if (callable && current != LogToPython)
    {
        g_previousLoggingFunc = current;
        __atomic_store_n(&LoggingFunc, &LogToPython, __ATOMIC_RELEASE);
    }
    else if (!callable && current == LogToPython)
        __atomic_store_n(&LoggingFunc, g_previousLoggingFunc, __ATOMIC_RELEASE);
    Py_XDECREF(old);
}
%}

%pythoncode %{
import atexit as _atexit
# Lines that engine threads log while Python shuts down go to the log again.
_atexit.register(SetLoggingCallback, None)
%}

%inline %{
// The settings the core reads as it starts.
void InitConfiguration()
{
    ConfigManager::Init();
}
%}

%pythoncode %{
# A member of a class type is read in place, as a view into the object that
# holds it: the view keeps that object alive, or a member read from a
# temporary (player.ReadNarrationFile(name).narration.recording) would be
# freed under it.
def _orv_keeping_owner(get):
    def fget(self):
        value = get(self)
        if getattr(value, 'thisown', True) is False:
            value._orv_owner = self
        return value
    return fget


def _orv_keep_owners(names):
    for kind in list(names.values()):
        if not isinstance(kind, type):
            continue
        for name, member in list(vars(kind).items()):
            if isinstance(member, property) and getattr(member.fget, '__name__', '').endswith('_get'):
                setattr(kind, name, property(_orv_keeping_owner(member.fget), member.fset, member.fdel, member.__doc__))


_orv_keep_owners(globals())
%}
