#include "ipc/ipcprotocol.h"

#include <cmath>
#include <cstdlib>

bool ParseIPCRequest(const std::string& message, int32_t& id, std::string& argumentBytes)
{
    if (message.size() < 5)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    id = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    argumentBytes.assign(message, 4, std::string::npos);
    return true;
}

size_t MaxIPCArgumentBytes(int32_t id)
{
    // A path as long as the system takes one; a library name of a project
    // or presentation.
    constexpr size_t kPath = 4096;
    constexpr size_t kName = 1024;
    switch (id)
    {
    case 0: // one or two library names
        return 2 * kName + 1;
    case 1: // three paths, the bits and a voxel size
        return kLargestIPCArgumentBytes;
    case 2: // a shader-settings file
    case 3:
        return kPath;
    case 4: // ignored
    case 10:
    case 11:
        return 256;
    case 5: // a presentation name
    case 12:
        return kName;
    case 6: // an access code
        return 256;
    case 7: // a number of shots
    case 13: // a diameter and a channel
        return 64;
    case 8: // a few lines on the head-up display, 500 points wide
        return 2048;
    case 9: // a login token, an account and an administrator id
        return 8192;
    case 14: // an administrator id and a file name
        return kName;
    default:
        return kLargestIPCArgumentBytes;
    }
}

bool IsIPCArgumentTooLong(int32_t id, size_t argumentBytes)
{
    return argumentBytes > 0 && argumentBytes - 1 > MaxIPCArgumentBytes(id);
}

bool ReadShaderSettingsText(const std::string& fileBytes, std::string& text)
{
    if (fileBytes.size() < 4)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(fileBytes.data());
    const int32_t length = static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                                static_cast<uint32_t>(bytes[2]) << 16 |
                                                static_cast<uint32_t>(bytes[3]) << 24);
    if (length < 0 || static_cast<size_t>(length) > fileBytes.size() - 4)
        return false;
    text.assign(fileBytes, 4, static_cast<size_t>(length));
    return true;
}

std::string IPCArgumentText(const void* data, size_t length)
{
    if (!data || length < 1)
        return std::string();
    return std::string(static_cast<const char*>(data), length - 1);
}

std::vector<std::string> SplitIPCText(const std::string& text, char separator)
{
    std::vector<std::string> fields(1);
    for (char c : text)
    {
        if (c == separator)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

bool ParseCreateProjectFields(const std::string& text, CreateProjectFields& fields)
{
    const std::vector<std::string> parts = SplitIPCText(text, '\t');
    if (parts.size() < 4)
        return false;
    fields.source = parts[0];
    fields.folder = parts[1];
    fields.name = parts[2];
    fields.to8Bit = parts[3] == "8";
    fields.voxelSize = parts.size() > 4 ? parts[4] : std::string();
    return true;
}

VoxelSizeReading ParseVoxelSizeText(const std::string& text, glm::vec3& size, std::array<std::string, 3>& parts,
                                 std::string& badPart)
{
    if (text.empty())
        return VoxelSizeReading::Empty;
    const std::vector<std::string> split = SplitIPCText(text, ',');
    if (split.size() < 3)
        return VoxelSizeReading::TooFew;
    for (int i = 0; i < 3; ++i)
    {
        parts[i] = split[i];
        // The part ends at its field's end: a 0 byte in it ends the number.
        const char* start = parts[i].c_str();
        char* end = nullptr;
        const float value = std::strtof(start, &end);
        if (end == start)
        {
            badPart = parts[i];
            return VoxelSizeReading::NotNumber;
        }
        // A size of 0, below it or without end would divide every position
        // by nothing.
        if (!std::isfinite(value) || !(value > 0.0f))
        {
            badPart = parts[i];
            return VoxelSizeReading::NotPositive;
        }
        size[i] = value;
    }
    return VoxelSizeReading::Read;
}
