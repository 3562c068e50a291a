// The small utilities. The recording overloads of WildCmp and WildDigit have
// no use in a host: their positions point into a copy of the text.
%ignore WildCmp(const char*, const char*, int, const char*&, const char*&);
%ignore WildDigit(const char*, const char*, int, const char*&, const char*&);
// str2ip consumes its text: Python gets the address and what is left.
%apply std::string& INOUT { std::string& text };
%include "bindings/bindinghelpers.h"
%clear std::string& text;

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
void FillTable(int K, std::map<int, glm::ivec4>& table, int index, int depth, glm::ivec3 position, int nodeCount);

// The datagram start of the multiplayer protocol: the header as a struct,
// the tag and header as bytes, or written into a CharVector through a
// handle left after the header (a buffer too small raises RuntimeError).
%{
#include "multiplayer/packetheaders.h"
%}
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
namespace QX
{
// A position in a file or buffer; the bindings read where it stands.
class FileHandle
{
public:
    bool Valid() const;
    size_t Tell() const;
    size_t GetSize() const;
};
}
%exception ConstructPacketBody
{
    try
    {
        $action
    }
    catch (const std::exception& error)
    {
        SWIG_exception(SWIG_RuntimeError, error.what());
    }
}
%ignore ConstructPacketBody(uint8_t*, UDPPacketHeader);
%ignore TCPPacketHeader;
%include "multiplayer/packetheaders.h"
%inline %{
// "ov01" and the 30-byte header, its time set to now.
PyObject* ConstructPacket(UDPPacketHeader header)
{
    uint8_t buffer[PacketFormat::k_headSize];
    const size_t size = ConstructPacketBody(buffer, header);
    SWIG_PYTHON_THREAD_BEGIN_BLOCK;
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(buffer), static_cast<Py_ssize_t>(size));
    SWIG_PYTHON_THREAD_END_BLOCK;
    return bytes;
}
%}

// SHA-256: update takes bytes, final returns the 32-byte digest.
%{
#include "qxframework/qxcrypto/sha256.h"
%}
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
%ignore sha256(const unsigned char*, uint64_t);
%ignore sha256(QX::FileHandle, uint64_t);
%ignore QX::DigestToHex;
%include "qxframework/qxcrypto/sha256.h"
