#pragma once

#include <functional>
#include <string>

#include <json/json.h>

#include "narration/narrationfile/narrationfile.h"
#include "presentations/presentationfile/presentationfile.h"

namespace NarrationFileTest
{
// Runs narrationfiles.py in a mode over a folder; its output ("ok" expected).
std::string RunOracle(const std::string& mode, const std::string& folder);
// What was read, in the oracle's model form.
Json::Value Dump(const NarrationFile& narration);
Json::Value Dump(const PresentationFile& presentation);
void WriteJson(const std::string& path, const Json::Value& value);
// The message of the std::runtime_error f throws, "no error" without one.
std::string ErrorOf(const std::function<void()>& f);
std::string Contents(const QX::FileHandle& file);
QX::FileHandle OverBytes(const std::string& bytes);
} // namespace NarrationFileTest
