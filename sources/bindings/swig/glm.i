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

%{
#include <glm/gtc/quaternion.hpp>

// Numbers of a tuple item: false with Python's error set when it is not one.
namespace
{
inline PyObject* OrvBool(bool value) { return PyBool_FromLong(value ? 1 : 0); }
inline long OrvTruth(PyObject* item) { return PyObject_IsTrue(item); }
}
%}
ORV_GLM_TUPLE(glm::ivec2, 2, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::ivec3, 3, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::ivec4, 4, PyLong_AsLong, PyLong_FromLong)
ORV_GLM_TUPLE(glm::uvec2, 2, PyLong_AsUnsignedLong, PyLong_FromUnsignedLong)
ORV_GLM_TUPLE(glm::uvec3, 3, PyLong_AsUnsignedLong, PyLong_FromUnsignedLong)
ORV_GLM_TUPLE(glm::u8vec2, 2, PyLong_AsUnsignedLong, PyLong_FromUnsignedLong)
ORV_GLM_TUPLE(glm::u8vec4, 4, PyLong_AsUnsignedLong, PyLong_FromUnsignedLong)
ORV_GLM_TUPLE(glm::u64vec3, 3, PyLong_AsUnsignedLongLong, PyLong_FromUnsignedLongLong)
ORV_GLM_TUPLE(glm::bvec3, 3, OrvTruth, OrvBool)
ORV_GLM_TUPLE(glm::vec2, 2, PyFloat_AsDouble, PyFloat_FromDouble)
ORV_GLM_TUPLE(glm::vec3, 3, PyFloat_AsDouble, PyFloat_FromDouble)
ORV_GLM_TUPLE(glm::vec4, 4, PyFloat_AsDouble, PyFloat_FromDouble)
ORV_GLM_TUPLE(glm::dvec3, 3, PyFloat_AsDouble, PyFloat_FromDouble)
// Quaternions as (x, y, z, w), glm's order in memory.
ORV_GLM_TUPLE(glm::quat, 4, PyFloat_AsDouble, PyFloat_FromDouble)

// Matrices: N columns of N numbers.
%{
namespace
{
template <int N>
bool OrvMatrixFromPython(PyObject* input, glm::mat<N, N, float>& matrix)
{
    const char* message = N == 3 ? "expected 3 columns of 3 numbers" : "expected 4 columns of 4 numbers";
    if (!PySequence_Check(input) || PySequence_Size(input) != N)
    {
        PyErr_SetString(PyExc_TypeError, message);
        return false;
    }
    for (int c = 0; c < N; ++c)
    {
        PyObject* column = PySequence_GetItem(input, c);
        const bool ok = column && PySequence_Check(column) && PySequence_Size(column) == N;
        for (int r = 0; ok && r < N; ++r)
        {
            PyObject* item = PySequence_GetItem(column, r);
            matrix[c][r] = static_cast<float>(PyFloat_AsDouble(item));
            Py_XDECREF(item);
        }
        Py_XDECREF(column);
        if (!ok)
        {
            PyErr_SetString(PyExc_TypeError, message);
            return false;
        }
        if (PyErr_Occurred())
            return false;
    }
    return true;
}

template <int N>
PyObject* OrvMatrixToPython(const glm::mat<N, N, float>& matrix)
{
    PyObject* result = PyTuple_New(N);
    for (int c = 0; c < N; ++c)
    {
        PyObject* column = PyTuple_New(N);
        for (int r = 0; r < N; ++r)
            PyTuple_SET_ITEM(column, r, PyFloat_FromDouble(matrix[c][r]));
        PyTuple_SET_ITEM(result, c, column);
    }
    return result;
}
} // namespace
%}
%define ORV_GLM_MATRIX(TYPE, N)
%typemap(in) TYPE
{
    if (!OrvMatrixFromPython<N>($input, $1))
        SWIG_fail;
}
%typemap(in) const TYPE& (TYPE temp)
{
    if (!OrvMatrixFromPython<N>($input, temp))
        SWIG_fail;
    $1 = &temp;
}
%typemap(typecheck, precedence=SWIG_TYPECHECK_POINTER) TYPE, const TYPE&
{
    $1 = PySequence_Check($input) && PySequence_Size($input) == N;
}
%typemap(out) TYPE
{
    $result = OrvMatrixToPython<N>($1);
}
%typemap(out) const TYPE&
{
    $result = OrvMatrixToPython<N>(*$1);
}
%enddef
ORV_GLM_MATRIX(glm::mat3, 3)
ORV_GLM_MATRIX(glm::mat4, 4)
