#pragma once

#include <cstddef>
#include <string>

#include "qxframework/qxexport.h"

// The texts other programs hand the engine to launch it somewhere: a
// program path, "::", then an access code, or "vaultery" and a data-sharing
// link.
namespace LaunchLinks
{
// A link's text is at most this many bytes; the rest is cut.
constexpr size_t kMaxLinkBytes = 255;

// The text of the bytes received: the first kMaxLinkBytes, up to the first
// NUL among them.
ORV_API std::string LinkText(const char* bytes, size_t size);

struct Link
{
    enum Kind
    {
        Ignored,
        AccessCode, // code: the code to join
        Vaultery,   // the whole text goes to the host
    };
    Kind kind = Ignored;
    std::string code;
};
// Splits at ":" (a run of colons is one separator, leading and trailing
// ones separate nothing): three parts are an
// access-code launch with the third; four or more with "vaultery" third a
// data-sharing link; anything else is ignored.
ORV_API Link ClassifyLink(const std::string& text);
} // namespace LaunchLinks
