// What the back end and the dashboard send a classroom machine: a file-list
// key made a path below "mandatory", and the pulled-command and enrolment
// replies. A key that passes must name a place below the teacher's folder
// under it and give back the key it came from; a command line splits into
// its word and its argument without losing a byte.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "classroomsync/classroomfilesync.h"
#include "cloudxr/cloudxrconcierge.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    static const std::string base = OrvFuzz::FreshFolder("mandatory");

    ClassroomFileSync::ListKey key;
    const ClassroomFileSync::KeyCheck check = ClassroomFileSync::ReadListKey(base, bytes, key);
    if (check == ClassroomFileSync::kKeyOk)
    {
        if (key.teacher + "/" + key.relative + (key.folder ? "/" : "") != bytes)
            std::abort();
        // Each teacher's files land in a folder of their own.
        if (key.local != boost::filesystem::path(base) / key.teacher / key.relative)
            std::abort();
        for (const boost::filesystem::path& part : boost::filesystem::path(key.relative))
            if (part == ".." || part == "." || part.empty() || part.string().find('/') != std::string::npos)
                std::abort();
        if (key.relative.front() == '/' || key.relative.find('\\') != std::string::npos)
            std::abort();
    }

    for (const std::string& line : CloudXRConcierge::ParsePulledCommands(bytes))
    {
        std::string word;
        std::string argument;
        CloudXRConcierge::SplitCommandLine(line, word, argument);
        const size_t blank = line.find(' ');
        if (blank == std::string::npos ? (word != line || argument != line) : word + " " + argument != line)
            std::abort();
        const int id = CloudXRConcierge::CommandId(word);
        if (id != -1 && id != 0 && id != 5 && id != 6 && id != 7 && id != 8 && id != 14)
            std::abort();
    }
    for (const std::string& entry : CloudXRConcierge::ParseEnrolledClasses(bytes))
        if (entry.find(':') == std::string::npos || entry.size() > size)
            std::abort();
    return 0;
}
