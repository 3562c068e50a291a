#ifdef SWIGPYTHON
// The node table: a dict that FillTable fills in place.
%typemap(in) std::map<int, glm::ivec4>& table (std::map<int, glm::ivec4> temp)
{
    if (!PyDict_Check($input))
    {
        PyErr_SetString(PyExc_TypeError, "expected a dict");
        SWIG_fail;
    }
    $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) std::map<int, glm::ivec4>& table
{
    $1 = PyDict_Check($input);
}
%typemap(argout) std::map<int, glm::ivec4>& table
{
    for (const auto& [key, node] : temp$argnum)
    {
        PyObject* k = PyLong_FromLong(key);
        PyObject* v = Py_BuildValue("(iiii)", node.x, node.y, node.z, node.w);
        PyDict_SetItem($input, k, v);
        Py_DECREF(k);
        Py_DECREF(v);
    }
}
#endif
%include "foundation/voxels/conversion/blockaddressing.h"
#ifdef SWIGPYTHON
%clear std::map<int, glm::ivec4>& table;
#endif
