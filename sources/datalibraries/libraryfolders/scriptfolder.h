#pragma once

// What the two script libraries share: their folder below the program data
// folder, the file of a script name, and the scan that adopts the scripts
// already in the folder.

#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace ScriptFolder
{
// The folder's absolute path below the program data folder.
boost::filesystem::path Absolute(const std::string& folder);
// Makes the folder when missing; true when it was there already.
bool Ensure(const std::string& folder);
// The script file folder/name + extension, absolute; false (warned, what
// says what was refused) when name is not one safe file name.
bool ScriptFile(const std::string& folder, const std::string& name, const std::string& extension,
                boost::filesystem::path& file, const char* what);
// The names (without the extension) of the folder's files ending in
// extension, in listing order.
std::vector<std::string> Scan(const std::string& folder, const std::string& extension);
} // namespace ScriptFolder
