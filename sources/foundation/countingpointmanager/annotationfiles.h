#pragma once

// What the annotation managers' file exchange shares: whole files read and
// written, numbers read as the standard string conversions read them, and
// the project's voxel size.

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

// Leading white space skipped, trailing characters ignored; a field without
// a number throws std::invalid_argument ("invalid stoi argument", "invalid
// stof argument"), a value out of range std::out_of_range ("stoi argument
// out of range", "stof argument out of range").
int ToInt(const std::string& field);
float ToFloat(const std::string& field);
// "%f".
std::string Fixed(float value);

// The project-level "voxelSize", (1, 1, 1) when absent.
glm::vec3 VoxelSize(const ProjectIO::DBAccessor& db);
// The text after the last ':' of a key.
std::string KeyTail(const std::string& key);
} // namespace AnnotationFiles
