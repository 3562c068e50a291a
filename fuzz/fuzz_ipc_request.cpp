// Bytes from the command socket: the request framing, then each command's
// argument parsing, and the same bytes as a shader-settings file. Nothing
// may read past the input, and what is parsed must stand in it.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/reader.h>

#include "fuzzsupport.h"
#include "ipc/ipcprotocol.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    int32_t id = 0;
    std::string argument;
    const bool framed = ParseIPCRequest(bytes, id, argument);
    if (framed != (size >= 5))
        std::abort();
    if (framed)
    {
        if (argument.size() != size - 4)
            std::abort();
        const std::string text = IPCArgumentText(argument.data(), argument.size());
        if (text.size() != size - 5 || bytes.compare(4, text.size(), text) != 0)
            std::abort();
        for (char separator : {'\t', ' '})
        {
            const std::vector<std::string> fields = SplitIPCText(text, separator);
            size_t total = fields.size() - 1;
            for (const std::string& field : fields)
                total += field.size();
            if (total != text.size())
                std::abort();
        }
    }

    std::string json;
    if (ReadShaderSettingsText(bytes, json))
    {
        if (json.size() > size - 4)
            std::abort();
        Json::Value document;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        reader->parse(json.data(), json.data() + json.size(), &document, &errors);
    }
    return 0;
}
