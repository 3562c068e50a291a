#include "online/http/headerlines.h"

namespace WebUtils
{
namespace
{
bool IsSpaceOrControl(unsigned char c)
{
    return c <= 32;
}

// ASCII only: the process locale must not change what a header means.
bool IsAlphaNumeric(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Lower(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Where an address's authority ends: at a path, query or fragment, a space,
// a control byte, or a character that closes quoted text.
bool EndsAuthority(unsigned char c)
{
    return c == '/' || c == '?' || c == '#' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' ||
           IsSpaceOrControl(c) || c == 127;
}

// Where the address ends altogether.
bool EndsAddress(unsigned char c)
{
    return c == '"' || c == '\'' || c == '<' || c == '>' || IsSpaceOrControl(c) || c == 127;
}

bool IsSchemeChar(unsigned char c)
{
    return IsAlphaNumeric(c) || c == '+' || c == '-' || c == '.';
}

// The authority of an address without its user part.
std::string HostPart(const std::string& authority)
{
    const size_t at = authority.rfind('@');
    return at == std::string::npos ? authority : authority.substr(at + 1);
}
} // namespace

std::string TrimHeaderLine(const char* data, size_t size)
{
    if (!data)
        return std::string();
    size_t begin = 0;
    size_t end = size;
    while (begin < end && IsSpaceOrControl(static_cast<unsigned char>(data[begin])))
        ++begin;
    while (end > begin && IsSpaceOrControl(static_cast<unsigned char>(data[end - 1])))
        --end;
    return std::string(data + begin, end - begin);
}

bool SplitHeaderLine(const std::string& line, std::string& name, std::string& value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() &&
           (line[valueStart] == ':' || IsSpaceOrControl(static_cast<unsigned char>(line[valueStart]))))
        ++valueStart;
    if (valueStart >= line.size())
        return false;
    size_t nameEnd = colon;
    while (nameEnd > 0 && (line[nameEnd - 1] == ':' || IsSpaceOrControl(static_cast<unsigned char>(line[nameEnd - 1]))))
        --nameEnd;
    name = line.substr(0, nameEnd);
    value = line.substr(valueStart);
    return true;
}

bool SameHeaderName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool IsSecretHeaderName(const std::string& name)
{
    const std::string lower = Lower(name);
    for (const char* word : {"auth", "cookie", "token", "secret", "key"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

std::string LoggableHeaderLine(const std::string& line)
{
    const size_t colon = line.find(':');
    if (colon != std::string::npos && IsSecretHeaderName(line.substr(0, colon)))
        return LoggableText(line.substr(0, colon)) + ": <hidden>";
    return LoggableText(line);
}

std::string LoggableAddress(const std::string& url)
{
    size_t start = 0;
    std::string scheme;
    const size_t separator = url.find("://");
    bool hasScheme = separator != std::string::npos && separator > 0;
    for (size_t k = 0; hasScheme && k < separator; ++k)
        hasScheme = IsSchemeChar(static_cast<unsigned char>(url[k]));
    if (hasScheme)
    {
        scheme = url.substr(0, separator);
        start = separator + 3;
    }
    size_t end = start;
    while (end < url.size() && !EndsAuthority(static_cast<unsigned char>(url[end])))
        ++end;
    const std::string host = HostPart(url.substr(start, end - start));
    return scheme.empty() ? host : scheme + "://" + host;
}

std::string LoggableText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const size_t separator = text.find("://", i);
        size_t schemeStart = separator;
        while (separator != std::string::npos && schemeStart > i &&
               IsSchemeChar(static_cast<unsigned char>(text[schemeStart - 1])))
            --schemeStart;
        const size_t copyEnd = separator == std::string::npos ? text.size() : schemeStart;
        for (size_t k = i; k < copyEnd; ++k)
        {
            const unsigned char c = static_cast<unsigned char>(text[k]);
            out += (c < 32 || c == 127) ? ' ' : text[k];
        }
        if (separator == std::string::npos)
            break;
        size_t end = separator + 3;
        while (end < text.size() && !EndsAuthority(static_cast<unsigned char>(text[end])))
            ++end;
        out += text.substr(schemeStart, separator + 3 - schemeStart);
        out += HostPart(text.substr(separator + 3, end - separator - 3));
        while (end < text.size() && !EndsAddress(static_cast<unsigned char>(text[end])))
            ++end;
        i = end;
    }
    return out;
}
} // namespace WebUtils
