#pragma once

// Shared pieces of the fuzz targets: a scratch folder of the process's own,
// fuzz input written to files there, and the reads every volume reader gets.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

class DataProvider;

namespace OrvFuzz
{
// Silences the engine's log and makes the scratch folder; call once from
// LLVMFuzzerInitialize.
void Init();
// Points the engine's per-user folders (settings, metadata stores) into the
// scratch folder and lets it find the configuration defaults of the source
// tree, so that a target that reads settings never touches the user's own.
// Call from LLVMFuzzerInitialize, after Init.
void UseOwnSettings();
// The process's scratch folder (removed at exit).
const std::string& Scratch();
// Writes bytes to Scratch()/name and returns the path.
std::string WriteFile(const std::string& name, const uint8_t* data, size_t size);
std::string WriteFile(const std::string& name, const std::string& bytes);
// Empties a folder below the scratch folder (made when missing); returns its path.
std::string FreshFolder(const std::string& name);

// Ends the process (a finding) when a property the target checks fails.
void Require(bool condition);

// A file format's round trip: input that reads must write bytes that read
// and write back the same. read(bytes) gives the value (throwing
// std::exception to refuse the input), write(value) its bytes.
template <typename Read, typename Write>
void RequireStableRoundTrip(const std::string& input, Read read, Write write)
{
    std::string bytes;
    try
    {
        bytes = write(read(input));
    }
    catch (const std::exception&)
    {
        // Cut or damaged input is refused.
        return;
    }
    Require(write(read(bytes)) == bytes);
}

// Watches the engine's log from its making on for an error message with
// text: a reader that refuses its input must say why. One at a time; the
// log is silent again once it is gone.
class RefusalWatch
{
public:
    RefusalWatch();
    ~RefusalWatch();
    RefusalWatch(const RefusalWatch&) = delete;
    RefusalWatch& operator=(const RefusalWatch&) = delete;
    // True once an error with text was logged.
    bool Said() const;
};
// Whether an opened reader describes a volume that can be read: a size in
// every axis and a time point.
bool Opened(const DataProvider& reader);
// Ends the process when the reader refused its input (Opened is false) and
// no error was logged since the watch was made.
void RequireRefusalSaid(const DataProvider& reader, const RefusalWatch& watch);

// The input cut at each "\nORVFUZZ-FILE\n" line: the pieces of an input that
// stands for several files.
std::vector<std::string> SplitFiles(const uint8_t* data, size_t size);

// Asks a reader for everything it describes and reads some of its blocks:
// whole planes (first and last plane of the first and last frame) and, for
// readers that allow it, a small box inside the volume. Volumes whose planes
// would take more than planeLimit bytes are described but not read, so that
// an input that merely claims a huge size does not count as running out of
// memory.
void Exercise(DataProvider& reader, uint64_t planeLimit = 64ull << 20);
// Reads every whole plane of every frame, checked as Exercise checks its
// blocks; at most maxReads planes, and none when a plane would take more
// than planeLimit bytes.
void ReadEveryPlane(DataProvider& reader, uint64_t planeLimit = 16ull << 20, int maxReads = 4096);
} // namespace OrvFuzz
