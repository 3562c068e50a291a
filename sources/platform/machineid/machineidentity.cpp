#include "platform/machineid/machineidentity.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <vector>

#include <boost/filesystem.hpp>

#include "qxframework/qxcrypto/hmacsha256.h"

namespace MachineIdentity
{
namespace
{
// Keys the fingerprint to this application: another program hashing the
// same machine id gets another text.
constexpr const char* kFingerprintKey = "Orvane classroom machine fingerprint v1";
// ARPHRD_LOOPBACK in the interface's "type".
constexpr int kLoopbackType = 772;

std::string FirstLine(const boost::filesystem::path& path)
{
    std::ifstream in(path.string());
    std::string line;
    if (in)
        std::getline(in, line);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
        line.pop_back();
    return line;
}

bool IsHardwareAddress(const std::string& text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i % 3 == 2 ? text[i] != ':' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}
} // namespace

std::string HardwareAddress(const std::string& folder)
{
    boost::system::error_code ec;
    std::vector<std::string> names;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        const boost::filesystem::path interface = boost::filesystem::path(folder) / name;
        if (FirstLine(interface / "type") == std::to_string(kLoopbackType))
            continue;
        std::string address = FirstLine(interface / "address");
        if (!IsHardwareAddress(address))
            continue;
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return address;
    }
    return std::string();
}

std::string ComputerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return name;
}

std::string Fingerprint(const std::string& machineIdFile)
{
    const std::string id = FirstLine(machineIdFile);
    if (id.empty())
        return std::string();
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : HmacSha256(kFingerprintKey, id))
    {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}
} // namespace MachineIdentity
