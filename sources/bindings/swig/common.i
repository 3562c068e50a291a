// Paths cross as text.
%{
#include <boost/filesystem/path.hpp>
%}
%typemap(in) const boost::filesystem::path& (boost::filesystem::path temp)
{
    if (!PyUnicode_Check($input))
    {
        PyErr_SetString(PyExc_TypeError, "expected a path as str");
        SWIG_fail;
    }
    temp = boost::filesystem::path(PyUnicode_AsUTF8($input));
    $1 = &temp;
}
%typemap(in) boost::filesystem::path
{
    if (!PyUnicode_Check($input))
    {
        PyErr_SetString(PyExc_TypeError, "expected a path as str");
        SWIG_fail;
    }
    $1 = boost::filesystem::path(PyUnicode_AsUTF8($input));
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) boost::filesystem::path, const boost::filesystem::path&
{
    $1 = PyUnicode_Check($input);
}
%typemap(out) boost::filesystem::path
{
    $result = PyUnicode_FromString($1.string().c_str());
}
%typemap(out) const boost::filesystem::path&
{
    $result = PyUnicode_FromString($1->string().c_str());
}

// The printf-style functions take one text, which is printed as it stands:
// a host's text is never read as a format.
%typemap(in) (const char* format, ...)
{
    if (!PyUnicode_Check($input))
    {
        PyErr_SetString(PyExc_TypeError, "expected a str");
        SWIG_fail;
    }
    $1 = const_cast<char*>("%s");
    $2 = const_cast<char*>(PyUnicode_AsUTF8($input));
    if (!$2)
        SWIG_fail;
}
