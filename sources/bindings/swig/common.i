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
%typemap(typecheck, precedence=SWIG_TYPECHECK_STRING) const boost::filesystem::path&
{
    $1 = PyUnicode_Check($input);
}
%typemap(out) boost::filesystem::path
{
    $result = PyUnicode_FromString($1.string().c_str());
}
