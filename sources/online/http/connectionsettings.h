#pragma once

#include <cstdint>
#include <string>

#include "qxframework/qxexport.h"

namespace WebUtils
{
// How a connection runs its transfers; copied into each connection.
struct ORV_API ConnectionSettings
{
    // The parameters come in another order than the fields.
    ConnectionSettings(uint32_t connectTimeout = 5, uint32_t timeout = 20, bool dumpRequest = true,
                       bool enableCompression = true, int maxConnections = 1, bool doRedirect = true,
                       const std::string& userAgent = "Orvane", bool verbose = false);

    // Inactivity limit of a transfer in seconds (a request's own time-out
    // overrides it); 0 takes the default of 20.
    uint32_t m_timeout;
    bool m_doRedirect;
    uint32_t m_connectTimeout;
    // Carried, not consulted.
    uint32_t m_maxConnections;
    // The "User-Agent" of every request that sets none itself.
    std::string m_userAgent;
    // Ask for every content encoding libcurl can decode.
    bool m_enableCompression;
    // Carried, not consulted.
    bool m_dumpRequest;
    // libcurl's information lines (never headers or data) go to the log.
    bool m_verbose;

    // Bounds that keep a misbehaving or hostile server from holding a worker
    // or the memory for good. A transfer over one of them fails with a
    // warning that names the limit.
    uint32_t m_maxRedirects = 10;
    // The whole transfer, redirects included; then it ends as TIMEOUT.
    uint32_t m_maxTransferSeconds = 21600;
    // Decoded body bytes kept in memory, or written to a caller's file.
    uint64_t m_maxMemoryBodyBytes = uint64_t(1) << 30;
    uint64_t m_maxFileBodyBytes = uint64_t(64) << 30;
    // All header lines of one response (interim responses included).
    uint64_t m_maxHeaderBytes = uint64_t(1) << 20;
};
} // namespace WebUtils
