// The numpy exchange and the embedded interpreter's entry points. A set
// Python error becomes a raise.
#ifdef SWIGPYTHON
%exception Quillet::GetRasterAsNumpyArray
{
    $action
    if (PyErr_Occurred())
    {
        Py_XDECREF(result);
        SWIG_fail;
    }
}
%exception GetRasterFromNumpyArray
{
    $action
    if (PyErr_Occurred())
        SWIG_fail;
}
// InitSkimage works on sys.path under the caller's hold of the lock.
%feature("nothreadallow") InitSkimage;
// The interpreter's own module, not a host's.
%ignore PyInit_logger;
%include "python/pythonbridge.h"
#else
// PyObject and the interpreter's thread state mean nothing to a C# host.
%ignore InitThreads;
%ignore PyInit_logger;
%ignore InitSkimage;
%ignore Quillet::GetRasterAsNumpyArray;
%ignore GetRasterFromNumpyArray;
%include "python/pythonbridge.h"
#endif
