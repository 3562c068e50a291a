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
// Lists of paths come back as lists of str.
%typemap(out) std::vector<boost::filesystem::path>
{
    const std::vector<boost::filesystem::path>& paths = $1;
    $result = PyList_New(static_cast<Py_ssize_t>(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
        PyList_SET_ITEM($result, static_cast<Py_ssize_t>(i), PyUnicode_FromString(paths[i].string().c_str()));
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
