// SHA-256: update takes bytes, final returns the 32-byte digest.
#ifdef SWIGPYTHON
%typemap(in) (const unsigned char* message, unsigned int len) (Py_buffer view)
{
    if (PyObject_GetBuffer($input, &view, PyBUF_SIMPLE) < 0)
        SWIG_fail;
    if (view.len > static_cast<Py_ssize_t>(UINT_MAX))
    {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_ValueError, "more than 4 GiB in one update");
        SWIG_fail;
    }
    $1 = ($1_ltype)view.buf;
    $2 = static_cast<unsigned int>(view.len);
}
%typemap(freearg) (const unsigned char* message, unsigned int len)
{
    PyBuffer_Release(&view$argnum);
}
%typemap(in, numinputs=0) unsigned char* digest (unsigned char temp[32])
{
    $1 = temp;
}
%typemap(argout) unsigned char* digest
{
    Py_XDECREF($result);
    $result = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(temp$argnum), 32);
}
#endif
// A raw pointer and its length: the text and byte forms cover them.
%ignore sha256(const unsigned char*, uint64_t);
%include "qxframework/qxcrypto/sha256.h"
#ifdef SWIGPYTHON
%clear (const unsigned char* message, unsigned int len);
%clear unsigned char* digest;
#endif
