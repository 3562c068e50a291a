// The PACS server list as the settings store it: any text read into servers,
// and what is read written and read again unchanged.
#include <cstdlib>
#include <string>

#include "fuzzsupport.h"
#include "pacs/dicomquery.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    OrvFuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<DicomServerInfo> servers = PacsDetail::ParseServers(text);
    const std::vector<DicomServerInfo> again = PacsDetail::ParseServers(PacsDetail::WriteServers(servers));
    if (again.size() != servers.size())
        std::abort();
    for (size_t i = 0; i < servers.size(); ++i)
        if (again[i].name != servers[i].name || again[i].aeTitle != servers[i].aeTitle ||
            again[i].host != servers[i].host || again[i].port != servers[i].port)
            std::abort();
    return 0;
}
