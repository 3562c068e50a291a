#pragma once

// The file work the content libraries share: putting a library file in place
// whole, keeping a copy of an unreadable one, and reading its JSON.

#include <string>

#include <boost/filesystem/path.hpp>

namespace Json
{
class Value;
}

// A warning followed by its source location on the second log channel.
#define LIBRARY_WARNING(...)                                     \
    do                                                           \
    {                                                            \
        Print(PRINT_WARNING, __VA_ARGS__);                       \
        PrintFunc("File:%s\nline:%d\n", __FILE__, __LINE__);     \
    } while (false)

namespace LibraryFiles
{
// Something of that name exists, a dangling symbolic link included.
bool Exists(const boost::filesystem::path& path);
// Writes bytes to the file at path in one step, readable by every user:
// the file is there whole or not at all. An existing file is replaced only
// when replace is set (false otherwise, as for any failure, with the reason);
// the old file stays whole until the new one is complete.
bool WriteWholeFile(const boost::filesystem::path& path, const std::string& bytes, bool replace,
                    std::string& error);
// Copies the file at source (read whole) to destination, replacing it in
// one step; false with the reason otherwise.
bool CopyWholeFile(const boost::filesystem::path& source, const boost::filesystem::path& destination,
                   std::string& error);
// Keeps bytes as path + ".corrupt" (then ".corrupt.2", ...), replacing none;
// kept receives the copy's path, or stays empty when one of those files
// already holds the same bytes.
bool KeepCopy(const boost::filesystem::path& path, const std::string& bytes, std::string& kept,
              std::string& error);
// Parses JSON text (comments allowed, not kept); false with the reader's
// messages in errors, also for nesting deeper than the reader takes.
bool ParseJson(const std::string& text, Json::Value& root, std::string& errors);
} // namespace LibraryFiles
