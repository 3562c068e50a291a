/*
 * Turns counts, strings, glm values and rasters into bytes and back, on top of the one-value Read
 * and Write overloads of Serialiser. A length read from the file is compared with the bytes still
 * left before anything is sized by it, so a damaged count ends in an exception instead of a huge
 * allocation. Writing and reading must stay mirror images, since the bytes hold no tags by which a
 * reader could find its place again.
 */
#include "qxframework/qxserialisation/qxserialisation.h"

#include <climits>
#include <stdexcept>

#include "foundation/voxels/raster/raster.h"

namespace QXSerialisation
{
void Fail(const char* operation, int number)
{
    throw std::runtime_error(std::string("IO Error. Failed on ") + operation + " in QXSerialisation line " +
                             std::to_string(number));
}

void FailTooLong(size_t count, int number)
{
    throw std::runtime_error("IO Error. Too many elements (" + std::to_string(count) +
                             ") for WriteInt in QXSerialisation line " + std::to_string(number));
}

void Serialiser::WriteCount(size_t count)
{
    // INT32_MAX itself still passes; one more would turn negative in the cast and be refused by
    // ReadCount.
    if (count > static_cast<size_t>(INT32_MAX))
        FailTooLong(count, Detail::Basic<int32_t>::writeNumber);
    Write(static_cast<int32_t>(count));
}

size_t Serialiser::Remaining() const
{
    const size_t size = handle.GetSize();
    const size_t position = handle.Tell();
    // A position at or past the end gives 0; the plain unsigned difference would wrap to a huge
    // size and let bad counts through.
    return position < size ? size - position : 0;
}

size_t Serialiser::ReadCount(int number, size_t minSize)
{
    int32_t count = 0;
    // Remaining is asked after ReadInt, so the count's own four bytes are no longer included.
    // Dividing avoids the overflow that count * minSize could have: with 10 bytes left and minSize
    // 4, 10 / 4 = 2, so a count of 3 fails.
    if (!handle.ReadInt(count) || count < 0 ||
        static_cast<size_t>(count) > Remaining() / (minSize == 0 ? 1 : minSize))
        Fail("ReadInt", number);
    return static_cast<size_t>(count);
}

size_t Serialiser::ReadLength(int countNumber, const char* charactersOp, int charactersNumber)
{
    int32_t length = 0;
    if (!handle.ReadInt(length) || length < 0)
        Fail("ReadInt", countNumber);
    if (static_cast<size_t>(length) > Remaining())
        Fail(charactersOp, charactersNumber);
    return static_cast<size_t>(length);
}

void Serialiser::Write(const std::string& value)
{
    WriteCount(value.size());
    if (!value.empty() && !handle.Write(value.data(), value.size()))
        Fail(Detail::Basic<char>::writeOp, Detail::Basic<char>::writeNumber);
}

void Serialiser::Read(std::string& value)
{
    const size_t length = ReadLength(Detail::Basic<int32_t>::readNumber, Detail::Basic<char>::readOp,
                                     Detail::Basic<char>::readNumber);
    value.resize(length);
    if (length != 0 && !handle.Read(&value[0], length))
        Fail(Detail::Basic<char>::readOp, Detail::Basic<char>::readNumber);
}

void Serialiser::ReadInOne(std::string& value)
{
    const size_t length = ReadLength(152, "Read", 159);
    value.resize(length);
    if (length != 0 && !handle.Read(&value[0], length))
        Fail("Read", 159);
}

void Serialiser::WriteFloats(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        Write(values[i]);
}

void Serialiser::ReadFloats(float* values, int count)
{
    for (int i = 0; i < count; ++i)
        Read(values[i]);
}

void Serialiser::Write(const glm::quat& value)
{
    // Named components fix the file order as x, y, z, w, whatever order glm keeps them in memory.
    const float values[4] = {value.x, value.y, value.z, value.w};
    WriteFloats(values, 4);
}

void Serialiser::Read(glm::quat& value)
{
    float values[4];
    ReadFloats(values, 4);
    value.x = values[0];
    value.y = values[1];
    value.z = values[2];
    value.w = values[3];
}

void Serialiser::Write(const glm::mat4& value)
{
    for (int column = 0; column < 4; ++column)
        WriteFloats(&value[column].x, 4);
}

void Serialiser::Read(glm::mat4& value)
{
    for (int column = 0; column < 4; ++column)
        ReadFloats(&value[column].x, 4);
}
} // namespace QXSerialisation

void Serialise(QXSerialisation::Serialiser& s, Raster& raster)
{
    using namespace QXSerialisation;
    if (s.writing)
    {
        s.Write(static_cast<int32_t>(raster.GetDataType()));
        const glm::ivec3 size = raster.GetSize();
        s.Write(size.x);
        s.Write(size.y);
        s.Write(size.z);
        const uint64_t length = raster.GetData() ? raster.GetDataSize() : 0;
        if (length != 0 && !s.handle.Write(reinterpret_cast<const char*>(raster.GetData()), length))
            Fail("Write", k_rasterVoxelsWriteNumber);
        return;
    }

    int32_t type = 0;
    glm::ivec3 size(0);
    s.Read(type);
    if (type < 0 || type > 19)
        Fail(Detail::Basic<int32_t>::readOp, Detail::Basic<int32_t>::readNumber);
    for (int axis = 0; axis < 3; ++axis)
    {
        s.Read(size[axis]);
        if (size[axis] < 0)
            Fail(Detail::Basic<int32_t>::readOp, Detail::Basic<int32_t>::readNumber);
    }
    // The bytes may come from the network: the length is checked against the
    // rest of the file before the raster is allocated.
    const Raster::DataType dataType = static_cast<Raster::DataType>(type);
    // Rows are padded to a multiple of 4 bytes: 5 voxels of 3 bytes are 15, and (15 + 3) & ~3
    // gives 16. Three extents near 2^31 multiply to about 2^93, beyond 64 bits, so the product is
    // held in 128 and cannot wrap round to a small, acceptable length.
    const unsigned __int128 length =
        static_cast<unsigned __int128>((static_cast<uint64_t>(size.x) * Raster::GetBytesPerVoxel(dataType) + 3) &
                                       ~uint64_t(3)) *
        static_cast<uint64_t>(size.y) * static_cast<uint64_t>(size.z);
    if (length > s.Remaining())
        Fail("Read", k_rasterVoxelsReadNumber);
    raster = Raster::ConstructEmpty(dataType, size);
    // The raster's own size must equal the computed one, or the read below would overrun its
    // buffer or leave part of it unfilled.
    if (raster.GetDataSize() != static_cast<uint64_t>(length))
        Fail("Read", k_rasterVoxelsReadNumber);
    if (length != 0 && !s.handle.Read(reinterpret_cast<char*>(raster.GetData()), static_cast<size_t>(length)))
        Fail("Read", k_rasterVoxelsReadNumber);
}
