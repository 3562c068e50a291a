// The datagram start of the multiplayer protocol: the header as a struct,
// the tag and header as bytes (Python), or written into a CharVector through
// a handle left after the header (a buffer too small raises).
%exception ConstructPacketBody
{
    try
    {
        $action
    }
    catch (const std::exception& error)
    {
#ifdef SWIGPYTHON
        SWIG_exception(SWIG_RuntimeError, error.what());
#else
        SWIG_CSharpSetPendingException(SWIG_CSharpApplicationException, error.what());
        return $null;
#endif
    }
}
%ignore ConstructPacketBody(uint8_t*, UDPPacketHeader);
%include "multiplayer/packetheaders.h"
#ifdef SWIGPYTHON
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
#endif
