#pragma once

// The file work the content libraries share: putting a library file in place
// whole, keeping a copy of an unreadable one, and reading its JSON.

#include <string>
#include <vector>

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
// Puts text in place whole as the file fileName of the program data folder
// (made when missing); logs an error naming what ("question library") and
// answers false otherwise.
bool SaveInProgramData(const char* fileName, const std::string& text, const char* what);
// Copies the file at source (read whole) to destination, replacing it in
// one step; false with the reason otherwise.
bool CopyWholeFile(const boost::filesystem::path& source, const boost::filesystem::path& destination,
                   std::string& error);
// Keeps bytes as path + suffix (then suffix + ".2", ...), replacing none;
// kept receives the copy's path, or stays empty when one of those files
// already holds the same bytes.
bool KeepCopy(const boost::filesystem::path& path, const std::string& bytes, std::string& kept,
              std::string& error, const char* suffix = ".corrupt");
// The bytes of a library file that a load could not take whole: they are
// kept beside the file before anything replaces or deletes it. Keep is
// tried when the load finds the loss and again before every save, which
// must not go ahead while it fails.
class PendingCopy
{
public:
    void Set(const boost::filesystem::path& path, const std::string& bytes, const char* suffix);
    void Clear() { m_pending = false; }
    // Set, then Keep.
    bool Take(const boost::filesystem::path& path, const std::string& bytes, const char* suffix, const char* what);
    // True once the copy is kept (or none is pending); false, logged, when
    // it cannot be written.
    bool Keep(const char* what);

private:
    boost::filesystem::path m_path;
    std::string m_bytes;
    std::string m_suffix;
    bool m_pending = false;
};

enum class JsonFileState
{
    Missing,      // no such file: nothing to load, nothing to keep
    Unreadable,   // there but not readable (warned)
    Damaged,      // does not parse or is no JSON object: kept as ".corrupt"
    OtherVersion, // its "Version" is not the text asked for: kept as ".unread"
    Read,         // root holds the document
};

// Reads a library file: a JSON object (comments allowed) whose "Version" is
// the text version. what names the library in messages. A damaged file or
// one of another version is handed to pending, which keeps its copy.
JsonFileState ReadVersionedJson(const boost::filesystem::path& path, const char* version, const char* what,
                                Json::Value& root, std::string& bytes, PendingCopy& pending);

// The texts as a JSON array, in their order.
Json::Value TextArray(const std::vector<std::string>& texts);
} // namespace LibraryFiles
