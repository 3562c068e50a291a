#pragma once

// What the build's resource converters share: files written beside their
// name and renamed into place, outputs older than their inputs, and the
// folder mode that converts a source tree, removes outputs whose sources
// are gone and touches a stamp for the build to repack.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace OrvTools
{
// Writes "TOOL: message" to standard error; false.
bool Fail(const char* tool, const std::string& message);

// The bytes into output through output.tmp, folders made as needed.
bool WriteFileAtomically(const char* tool, const boost::filesystem::path& output, const std::string& bytes);

// Whether output is missing or not newer than one of the inputs.
bool IsStale(const boost::filesystem::path& output, const std::vector<boost::filesystem::path>& inputs);

// Removes the files with this extension below folder (made when missing)
// that are not in kept; true when any was removed.
bool RemoveOthers(const boost::filesystem::path& folder, const std::string& extension,
                  const std::set<boost::filesystem::path>& kept);

// Touches the stamp when something changed or it is missing (an empty path:
// nothing to do).
bool TouchStamp(const char* tool, const boost::filesystem::path& stamp, bool changed);
// "--folder SOURCE OUTPUT [--stamp FILE]": the exit status of convert
// (source, output, stamp; 0 or 1), or usage's for other words after
// "--folder". -1 when the arguments are not of the folder mode.
int RunFolderMode(const std::vector<std::string>& args,
                  const std::function<bool(const boost::filesystem::path&, const boost::filesystem::path&,
                                           const boost::filesystem::path&)>& convert,
                  int (*usage)());
} // namespace OrvTools
