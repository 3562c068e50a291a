#include "qxframework/qxserialisation/qxserialisation.h"

#include <climits>
#include <stdexcept>

namespace QXSerialisation
{
void Fail(const char* operation, int number)
{
    throw std::runtime_error(std::string("IO Error. Failed on ") + operation + " in QXSerialisation line " +
                             std::to_string(number));
}

void FailCount(int32_t count, int number)
{
    throw std::runtime_error("IO Error. Invalid count " + std::to_string(count) + " in QXSerialisation line " +
                             std::to_string(number));
}

void FailTooLong(size_t count, int number)
{
    throw std::runtime_error("IO Error. Too many elements (" + std::to_string(count) +
                             ") for WriteInt in QXSerialisation line " + std::to_string(number));
}

void Serialiser::WriteCount(size_t count)
{
    if (count > static_cast<size_t>(INT32_MAX))
        FailTooLong(count, Detail::Basic<int32_t>::writeNumber);
    Write(static_cast<int32_t>(count));
}

size_t Serialiser::Remaining() const
{
    const size_t size = handle.GetSize();
    const size_t position = handle.Tell();
    return position < size ? size - position : 0;
}

size_t Serialiser::ReadCount(int number, size_t minSize)
{
    int32_t count = 0;
    if (!handle.ReadInt(count))
        Fail("ReadInt", number);
    // Checked before any container grows: the bytes may come from the network.
    if (count < 0 || static_cast<size_t>(count) > Remaining() / (minSize == 0 ? 1 : minSize))
        FailCount(count, number);
    return static_cast<size_t>(count);
}

void Serialiser::Write(const std::string& value)
{
    WriteCount(value.size());
    if (!value.empty() && !handle.Write(value.data(), value.size()))
        Fail(Detail::Basic<char>::writeOp, Detail::Basic<char>::writeNumber);
}

void Serialiser::Read(std::string& value)
{
    const size_t length = ReadCount(Detail::Basic<int32_t>::readNumber, 1);
    value.resize(length);
    if (length != 0 && !handle.Read(&value[0], length))
        Fail(Detail::Basic<char>::readOp, Detail::Basic<char>::readNumber);
}

void Serialiser::ReadInOne(std::string& value)
{
    const size_t length = ReadCount(152, 1);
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
