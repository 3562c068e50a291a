// The engine's command-socket client: a script connects to a running engine
// and sends requests; replies are printed on standard output. The request
// overload of SendMessageNNG takes a bytes object.
%{
#include "ipc/nngdialer.h"
%}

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

%include "ipc/nngdialer.h"
