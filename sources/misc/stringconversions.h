#pragma once

#include <string>

#include "qxframework/qxexport.h"

// Narrow strings are UTF-8 on this platform; wide strings hold UTF-32 code
// points (wchar_t is 32 bits). Invalid input gives an empty result.
ORV_API std::wstring StringToWString(const std::string& text);
ORV_API std::string WStringToString(const std::wstring& text);
ORV_API std::string StringToUtf8(const std::string& text);
ORV_API std::string Utf8ToString(const std::string& text);
// These two also write the reason for a failure to standard error.
ORV_API std::wstring Utf8ToWString(const std::string& text);
ORV_API std::string WStringToUtf8(const std::wstring& text);

// Zip entry names: code page 437 <-> Latin-1 for the 55 characters both have.
std::string Cp437ToLatin1(const std::string& text);
std::string Latin1ToCp437(const std::string& text);

// RFC 4648 standard alphabet with '=' padding.
ORV_API std::string Base64Encode(const unsigned char* data, unsigned int length);
// Stops at the first '=' or character outside the alphabet; never fails.
ORV_API std::string Base64Decode(const std::string& text);
