// glm vectors cross the boundary as tuples of numbers.
%{
#include <glm/glm.hpp>
%}

%define ORV_GLM_TUPLE(TYPE, N, FROM, TO)
%typemap(in) TYPE
{
    if (!PySequence_Check($input) || PySequence_Size($input) != N)
    {
        PyErr_SetString(PyExc_TypeError, "expected a sequence of " #N " numbers");
        SWIG_fail;
    }
    for (int i = 0; i < N; ++i)
    {
        PyObject* item = PySequence_GetItem($input, i);
        const auto value = FROM(item);
        Py_XDECREF(item);
        if (PyErr_Occurred())
            SWIG_fail;
        $1[i] = static_cast<TYPE::value_type>(value);
    }
}
%typemap(in) const TYPE& (TYPE temp)
{
    if (!PySequence_Check($input) || PySequence_Size($input) != N)
    {
        PyErr_SetString(PyExc_TypeError, "expected a sequence of " #N " numbers");
        SWIG_fail;
    }
    for (int i = 0; i < N; ++i)
    {
        PyObject* item = PySequence_GetItem($input, i);
        const auto value = FROM(item);
        Py_XDECREF(item);
        if (PyErr_Occurred())
            SWIG_fail;
        temp[i] = static_cast<TYPE::value_type>(value);
    }
    $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) TYPE, const TYPE&
{
    $1 = PySequence_Check($input) && PySequence_Size($input) == N;
}
%typemap(out) TYPE
{
    $result = PyTuple_New(N);
    for (int i = 0; i < N; ++i)
        PyTuple_SET_ITEM($result, i, TO($1[i]));
}
%typemap(out) const TYPE&
{
    $result = PyTuple_New(N);
    for (int i = 0; i < N; ++i)
        PyTuple_SET_ITEM($result, i, TO((*$1)[i]));
}
%enddef

ORV_GLM_TUPLE(glm::ivec2, 2, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::ivec3, 3, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::ivec4, 4, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::vec2, 2, PyFloat_AsDouble, PyFloat_FromDouble)
ORV_GLM_TUPLE(glm::vec3, 3, PyFloat_AsDouble, PyFloat_FromDouble)
ORV_GLM_TUPLE(glm::vec4, 4, PyFloat_AsDouble, PyFloat_FromDouble)

// Matrices: four columns of four numbers.
%typemap(in) const glm::mat4& (glm::mat4 temp)
{
    if (!PySequence_Check($input) || PySequence_Size($input) != 4)
    {
        PyErr_SetString(PyExc_TypeError, "expected four columns of four numbers");
        SWIG_fail;
    }
    for (int c = 0; c < 4; ++c)
    {
        PyObject* column = PySequence_GetItem($input, c);
        const bool ok = column && PySequence_Check(column) && PySequence_Size(column) == 4;
        for (int r = 0; ok && r < 4; ++r)
        {
            PyObject* item = PySequence_GetItem(column, r);
            temp[c][r] = static_cast<float>(PyFloat_AsDouble(item));
            Py_XDECREF(item);
        }
        Py_XDECREF(column);
        if (!ok)
        {
            PyErr_SetString(PyExc_TypeError, "expected four columns of four numbers");
            SWIG_fail;
        }
        if (PyErr_Occurred())
            SWIG_fail;
    }
    $1 = &temp;
}
%typemap(out) glm::mat4
{
    $result = PyTuple_New(4);
    for (int c = 0; c < 4; ++c)
        PyTuple_SET_ITEM($result, c, Py_BuildValue("(dddd)", $1[c][0], $1[c][1], $1[c][2], $1[c][3]));
}
