#ifdef SWIGPYTHON
// The request overload of SendMessageNNG takes a bytes object.
%typemap(in) (const void* data, size_t size)
{
    char* buffer = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_AsStringAndSize($input, &buffer, &length) != 0)
        SWIG_exception_fail(SWIG_TypeError, "a request is a bytes object");
    $1 = buffer;
    $2 = static_cast<size_t>(length);
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) (const void* data, size_t size)
{
    $1 = PyBytes_Check($input) ? 1 : 0;
}
#endif
%include "ipc/nngdialer.h"
#ifdef SWIGPYTHON
%clear (const void* data, size_t size);
#endif
