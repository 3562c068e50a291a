#include "ipc/ipcprotocol.h"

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
