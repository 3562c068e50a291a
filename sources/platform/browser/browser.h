#pragma once

#include <functional>
#include <string>

#include "qxframework/qxexport.h"

namespace Platform
{
// Opens an http:// or https:// address in the desktop's default browser:
// xdg-open is started with the address as its one argument (no shell) and
// not waited for. False, with a warning, for any other address or when
// xdg-open cannot be started.
ORV_API bool OpenUrl(const std::string& url);

// Replaces the start of xdg-open (a test's recorder) for the addresses
// OpenUrl accepts; null restores xdg-open.
ORV_API void SetOpenUrlHandler(const std::function<bool(const std::string&)>& handler);
} // namespace Platform
