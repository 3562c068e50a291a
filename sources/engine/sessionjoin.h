#pragma once

#include <string>

#include "qxframework/qxexport.h"

class Core;
struct ServerInfo;

// Joins Core's client (if it has one) to a session server. The engine's own
// running local server is joined with its host token; any other with
// hostToken (empty: the access code), so a token from an earlier hosting is
// never offered elsewhere.
ORV_API void ConnectToSession(Core& core, const ServerInfo& server, const std::string& accessCode,
                              const std::string& hostToken = std::string());
