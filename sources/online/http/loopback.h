#pragma once

#include <string>

#include "qxframework/qxexport.h"

namespace WebUtils
{
// Whether a host (as an address writes it, lower case) is this machine:
// "localhost", "[::1]" or a dotted IPv4 address 127.x.x.x.
ORV_API bool IsLoopbackHost(const std::string& host);
} // namespace WebUtils
