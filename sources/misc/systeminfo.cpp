#include "misc/systeminfo.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// Reads "Key:   123 kB" lines of a /proc file into bytes.
std::map<std::string, uint64_t> ReadKilobyteTable(const char* path)
{
    std::map<std::string, uint64_t> table;
    FILE* f = std::fopen(path, "r");
    if (!f)
        return table;
    char line[256];
    while (std::fgets(line, sizeof(line), f))
    {
        char* colon = std::strchr(line, ':');
        if (!colon)
            continue;
        *colon = '\0';
        unsigned long long value = 0;
        char unit[8] = {0};
        int fields = std::sscanf(colon + 1, "%llu %7s", &value, unit);
        if (fields < 1)
            continue;
        uint64_t bytes = value;
        if (fields == 2 && std::strcmp(unit, "kB") == 0)
            bytes *= 1024;
        table[line] = bytes;
    }
    std::fclose(f);
    return table;
}

uint64_t Lookup(const std::map<std::string, uint64_t>& table, const char* key)
{
    auto it = table.find(key);
    return it == table.end() ? 0 : it->second;
}
} // namespace

std::string GetWorkingDirectory()
{
    std::vector<char> buffer(4096);
    while (true)
    {
        if (getcwd(buffer.data(), buffer.size()))
            return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

MemoryStatus GetSystemMemoryStatus()
{
    MemoryStatus status;
    const auto meminfo = ReadKilobyteTable("/proc/meminfo");
    status.totalPhys = Lookup(meminfo, "MemTotal");
    status.availPhys = Lookup(meminfo, "MemAvailable");
    if (status.availPhys == 0)
        status.availPhys = Lookup(meminfo, "MemFree") + Lookup(meminfo, "Cached");
    if (status.availPhys > status.totalPhys)
        status.availPhys = status.totalPhys;
    if (status.totalPhys > 0)
        status.memoryLoad = (status.totalPhys - status.availPhys) * 100 / status.totalPhys;

    status.totalPageFile = Lookup(meminfo, "CommitLimit");
    const uint64_t committed = Lookup(meminfo, "Committed_AS");
    status.availPageFile = committed < status.totalPageFile ? status.totalPageFile - committed : 0;

    // User address space of x86-64 (47 bits) unless a limit is set.
    uint64_t totalVirtual = uint64_t(1) << 47;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        totalVirtual = limit.rlim_cur;
    status.totalVirtual = totalVirtual;
    const uint64_t used = Lookup(ReadKilobyteTable("/proc/self/status"), "VmSize");
    status.availVirtual = used < totalVirtual ? totalVirtual - used : 0;
    status.availExtendedVirtual = 0;
    return status;
}

uint64_t GetProcessWorkingSetSize()
{
    const auto table = ReadKilobyteTable("/proc/self/status");
    return Lookup(table, "RssAnon") + Lookup(table, "VmSwap");
}
