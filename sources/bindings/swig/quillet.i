// The engine for Python hosts: every public header of the library (the list
// is written by publicheaders.py), blocks as numpy arrays, the embedded
// interpreter's entry points, the log callback and the host's callback
// object. Wrapped calls give up the interpreter lock (threads="1"); engine
// threads take it back to reach Python (log callback, directors).
%module(directors="1", threads="1") quillet

%include <stdint.i>
%include <std_string.i>
%include <std_wstring.i>
%include <std_vector.i>
%include <std_map.i>
%include "glm.i"
%include "common.i"

#define ORV_API
#define ORV_PRINTF(a, b)

// Python has no nested classes: they become module names (renames.i settles
// the clashes).
%feature("flatnested");
%include "renames.i"
%include "exclusions.i"
%include "handovers.i"

// Members read and written as values (texts as str, vectors as tuples).
%naturalvar;

%template(StringVector) std::vector<std::string>;
%template(IntVector) std::vector<int>;
// Result string vectors come back as lists.
%{
namespace
{
PyObject* OrvTextList(const std::vector<std::string>& texts)
{
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i)
    {
        const Py_ssize_t size = static_cast<Py_ssize_t>(texts[i].size());
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyUnicode_DecodeUTF8(texts[i].data(), size, "surrogateescape"));
    }
    return list;
}
} // namespace
%}
%typemap(out) std::vector<std::string> { $result = OrvTextList($1); }
%typemap(out) const std::vector<std::string>& { $result = OrvTextList(*$1); }
%extend std::vector<char>
{
    PyObject* tobytes() const
    {
        SWIG_PYTHON_THREAD_BEGIN_BLOCK;
        PyObject* bytes = PyBytes_FromStringAndSize($self->data(), static_cast<Py_ssize_t>($self->size()));
        SWIG_PYTHON_THREAD_END_BLOCK;
        return bytes;
    }
}
%template(CharVector) std::vector<char>;
%extend std::vector<unsigned char>
{
    PyObject* tobytes() const
    {
        SWIG_PYTHON_THREAD_BEGIN_BLOCK;
        PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>($self->data()),
                                                    static_cast<Py_ssize_t>($self->size()));
        SWIG_PYTHON_THREAD_END_BLOCK;
        return bytes;
    }
}
%template(ByteVector) std::vector<unsigned char>;

%include "public.i"
%include "containers.i"

%include "pythonextras.i"
