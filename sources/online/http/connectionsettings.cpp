#include "online/http/connectionsettings.h"

namespace WebUtils
{
ConnectionSettings::ConnectionSettings(uint32_t connectTimeout, uint32_t timeout, bool dumpRequest,
                                       bool enableCompression, int maxConnections, bool doRedirect,
                                       const std::string& userAgent, bool verbose)
    : m_timeout(timeout), m_doRedirect(doRedirect), m_connectTimeout(connectTimeout),
      m_maxConnections(static_cast<uint32_t>(maxConnections)), m_userAgent(userAgent),
      m_enableCompression(enableCompression), m_dumpRequest(dumpRequest), m_verbose(verbose)
{
}
} // namespace WebUtils
