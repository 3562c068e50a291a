#pragma once

#include <cstddef>
#include <string>

#include "qxframework/qxexport.h"

// Text helpers of the HTTP layer: header lines as they arrive, and what of an
// address or a header may reach the log. Paths, queries and many header
// values carry tokens and passwords; the log gets none of them.
namespace WebUtils
{
// The line without spaces and control bytes (0 to 32) at either end. Bytes
// of 128 and above are text (UTF-8) and stay.
ORV_API std::string TrimHeaderLine(const char* data, size_t size);
// Splits a trimmed line at its first ':'. The name loses trailing spaces,
// control bytes and colons; the value starts at the first byte after the ':'
// that is no colon, space or control byte. False (nothing stored) for a line
// without ':' or with an empty value.
ORV_API bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value);
// Whether two header names are the same: ASCII letters in any case.
ORV_API bool SameHeaderName(const std::string& a, const std::string& b);
// Whether a header's value is a secret: its name holds "auth", "cookie",
// "token", "secret" or "key", in any case.
ORV_API bool IsSecretHeaderName(const std::string& name);
// A header line as it may be logged: a secret's value hidden, addresses cut
// to their origin.
ORV_API std::string LoggableHeaderLine(const std::string& line);
// The origin of an address ("https://host:port"), without user, path, query
// or fragment.
ORV_API std::string LoggableAddress(const std::string& url);
// Free text (libcurl's messages) with every address in it cut to its origin
// and control bytes replaced by spaces.
ORV_API std::string LoggableText(const std::string& text);
// Whether text begins with prefix (case counts).
inline bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}
} // namespace WebUtils
