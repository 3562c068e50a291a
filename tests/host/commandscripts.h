#pragma once

// The scripts of other tests' folders that the command tests run; only for
// targets that pass ORV_CONVERSION_SCRIPTS and ORV_ANNOTATION_SCRIPTS.

#include <string>

#include "hostcommands.h"

namespace HostTest
{
inline const std::string k_conversionScripts = ORV_CONVERSION_SCRIPTS;
inline const std::string k_checkProject = k_conversionScripts + "/checkproject.py";
inline const std::string k_annotationStore = std::string(ORV_ANNOTATION_SCRIPTS) + "/annotationstore.py";

// A converted project's blocks against numpy's volume (checkproject.py).
inline std::string CheckConverted(const std::string& orv, const std::string& npy)
{
    return CheckProjectBlocks(orv, npy, k_checkProject);
}
} // namespace HostTest
