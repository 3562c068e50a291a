#pragma once

#include <string>

#include "qxframework/qxexport.h"

// HMAC-SHA256 (RFC 2104): the 32 raw digest bytes. Keys longer than the
// 64-byte block are hashed first.
ORV_API std::string HmacSha256(const std::string& key, const std::string& message);
