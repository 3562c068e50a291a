#pragma once

// What the annotation managers' file exchange shares: whole files read and
// written, numbers read as the standard string conversions read them, and
// the project's voxel size.

#include <stdexcept>
#include <string>

#include <boost/filesystem/path.hpp>
#include <glm/vec3.hpp>

namespace ProjectIO
{
class DBAccessor;
}

namespace AnnotationFiles
{
// The whole file; false when it cannot be opened or read.
bool ReadWhole(const boost::filesystem::path& path, std::string& text);
// Replaces the file with text, whole or not at all; false, with the reason
// logged, when it was not written.
bool WriteWhole(const boost::filesystem::path& path, const std::string& text, const char* what);

// Leading white space skipped, trailing characters ignored, in the C locale
// whatever locale the process set; a field without
// a number throws std::invalid_argument ("invalid stoi argument", "invalid
// stof argument"), a value out of range std::out_of_range ("stoi argument
// out of range", "stof argument out of range").
int ToInt(const std::string& field);
float ToFloat(const std::string& field);
// "%f", in the C locale whatever locale the process set.
std::string Fixed(float value);

// A number that did not convert, with the line of the file it stood on (from
// 1). They are the standard conversion exceptions with the conversion's own
// text, so callers that know only those still catch them.
struct LineNumber
{
    int line = 0;
};
class InvalidArgumentAt : public std::invalid_argument, public LineNumber
{
public:
    InvalidArgumentAt(const char* what, int line) : std::invalid_argument(what), LineNumber{line} {}
};
class OutOfRangeAt : public std::out_of_range, public LineNumber
{
public:
    OutOfRangeAt(const char* what, int line) : std::out_of_range(what), LineNumber{line} {}
};
// Runs the conversions of one line; their failure comes out with the line.
template <typename Convert>
auto AtLine(int line, Convert&& convert) -> decltype(convert())
{
    try
    {
        return convert();
    }
    catch (const std::invalid_argument& e)
    {
        throw InvalidArgumentAt(e.what(), line);
    }
    catch (const std::out_of_range& e)
    {
        throw OutOfRangeAt(e.what(), line);
    }
}

// The project-level "voxelSize", (1, 1, 1) when absent.
glm::vec3 VoxelSize(const ProjectIO::DBAccessor& db);
// The text after the last ':' of a key.
std::string KeyTail(const std::string& key);
} // namespace AnnotationFiles
