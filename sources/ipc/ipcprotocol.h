#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "qxframework/qxexport.h"

// A request: 32-bit little-endian command number, the argument text and a
// terminating byte. The number and the bytes after it (terminating byte
// included, as IPCCommand::Execute takes them); false for a message under 5
// bytes.
ORV_API bool ParseIPCRequest(const std::string& message, int32_t& id, std::string& argumentBytes);

// Shader-settings file: int32 little-endian length L, then L bytes of compact
// JSON text ending in a line feed. The text of a file's bytes; false when the
// file is shorter than its length field or the length is negative or runs
// past the end.
ORV_API bool ReadShaderSettingsText(const std::string& fileBytes, std::string& text);

// The argument text of IPCCommand::Execute's data: the bytes without the
// terminating one.
ORV_API std::string IPCArgumentText(const void* data, size_t length);
// Splits at every separator; empty fields are kept.
ORV_API std::vector<std::string> SplitIPCText(const std::string& text, char separator);
