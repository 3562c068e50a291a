#pragma once

#include <array>
#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "qxframework/qxexport.h"

// A request: 32-bit little-endian command number, the argument text and a
// terminating byte. The number and the bytes after it (terminating byte
// included, as IPCCommand::Execute takes them); false for a message under 5
// bytes.
ORV_API bool ParseIPCRequest(const std::string& message, int32_t& id, std::string& argumentBytes);

// The most bytes the argument text of command id may hold (its terminating
// byte not counted), fitting what the command takes: paths, names, a short
// code, a number, a message of a few lines for the head-up display. Numbers
// without a command of the engine get the largest limit. A longer text is
// refused with kIPCTooLongReply before the command sees it.
ORV_API size_t MaxIPCArgumentBytes(int32_t id);
// The largest limit of all commands.
constexpr size_t kLargestIPCArgumentBytes = 16384;
constexpr const char* kIPCTooLongReply = "Message too long.";
// The most bytes of one request that reach the listener: a longer request
// is cut to this length on its way in, past every limit, so that it is
// answered as too long without being held whole.
constexpr size_t kMaxIPCRequestBytes = 4 + kLargestIPCArgumentBytes + 2;
// Whether a request's argument bytes (terminating byte included, as Execute
// takes them) are too long for command id.
ORV_API bool IsIPCArgumentTooLong(int32_t id, size_t argumentBytes);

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

// The fields of a create-project request (command 1), split on tabs: source,
// destination folder, project name, "8" for 8 bits, and an optional voxel
// size. False, with nothing read, for fewer than four fields.
struct ORV_API CreateProjectFields
{
    std::string source;
    std::string folder;
    std::string name;
    // Field 4 is exactly "8".
    bool to8Bit = false;
    // Field 5, empty when missing.
    std::string voxelSize;
};
ORV_API bool ParseCreateProjectFields(const std::string& text, CreateProjectFields& fields);

// A voxel size "x,y,z": comma-separated, the first three parts read as the C
// library reads a float (leading white space skipped, the longest number at
// the start taken), later parts ignored. parts holds the three parts as sent.
enum class VoxelSizeReading
{
    Empty,     // nothing to apply
    TooFew,    // fewer than three parts
    NotNumber, // a part without a number at its start (badPart names it)
    NotPositive, // a part that is not a finite number above 0 (badPart)
    Read,
};
ORV_API VoxelSizeReading ParseVoxelSizeText(const std::string& text, glm::vec3& size, std::array<std::string, 3>& parts,
                                         std::string& badPart);
