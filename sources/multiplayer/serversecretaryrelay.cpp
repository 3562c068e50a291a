#include "multiplayer/serversecretaryrelay.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "bindings/bindinghelpers.h"
#include "engine/usage/usageservice.h"
#include "online/backend/backendcalls.h"
#include "online/http/replylimits.h"
#include "online/http/service.h"
#include "online/http/syncrequest.h"
#include "online/login/userauthenticator.h"
#include "statesync/istateprocessor.h"

namespace
{
constexpr const char* kAlphabet = "0123456789abcdefghijklmnopqrstuvwxyz";

std::string Text(const Json::Value& object, const char* key)
{
    const Json::Value& value = object[key];
    return value.isString() ? value.asString() : std::string();
}

int32_t Int(const Json::Value& object, const char* key)
{
    const Json::Value& value = object[key];
    return value.isInt() ? value.asInt() : 0;
}

// A path segment the service can be given: encoded, it stays one segment
// of its own, never the folder above.
bool IsSegment(const std::string& segment)
{
    return !segment.empty() && segment != "." && segment != "..";
}

// One call: the address of serverApp/action/arguments under the configured
// base, sent and waited for; onAnswer reads the response when one came (on
// the service's worker). False without a request when no base is set.
bool Call(int method, const std::string& action, const std::vector<std::string>& arguments, const std::string& body,
          const std::function<void(const WebUtils::UrlResponse&)>& onAnswer)
{
    std::string base;
    // Access codes and account keys travel in its addresses.
    if (!UsageService::ConfiguredSecretBase(base))
        return false;
    std::vector<std::string> segments = {UsageService::kApplication, action};
    segments.insert(segments.end(), arguments.begin(), arguments.end());
    WebUtils::UrlRequest request;
    request.SetMethod(method);
    request.SetUrl(BackEnd::CallUrl(base, segments));
    request.SetCarriesSecret(true);
    request.SetMaxBodyBytes(WebUtils::ReplyLimit::kList);
    if (!body.empty())
        request.SetData(body);
    WebUtils::RunAndWait(*WebUtils::Service::GetInstance(), request, QX::FileHandle(),
                         [&](WebUtils::UrlResponsePtr response) {
                             if (response)
                                 onAnswer(*response);
                         });
    return true;
}

bool IsOk(const WebUtils::UrlResponse& response)
{
    return response.IsFinished() && response.GetStatusCode() == 200;
}

// Blocks until the system's random source gives the bytes.
void RandomBytes(unsigned char* out, size_t size)
{
    size_t got = 0;
    while (got < size)
    {
        const ssize_t n = getrandom(out + got, size - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            throw std::runtime_error("the system's random source failed");
    }
}
} // namespace

namespace RoomsReplies
{
ServerInfo ReadRoom(const Json::Value& room)
{
    ServerInfo info;
    if (!room.isObject())
        return info;
    info.name = Text(room, "instance_id");
    std::string ip = Text(room, "public_ip");
    info.address = str2ip(ip);
    info.region = Text(room, "region");
    info.userCount = Int(room, "usercount");
    info.procHash = Text(room, "proc_hash");
    return info;
}

std::vector<ServerInfo> ReadRooms(const Json::Value& reply)
{
    std::vector<ServerInfo> rooms;
    if (!reply.isArray())
        return rooms;
    for (const Json::Value& room : reply)
        if (room.isObject())
            rooms.push_back(ReadRoom(room));
    return rooms;
}

std::vector<PrivateRoomInfo> ReadSchedules(const Json::Value& reply)
{
    std::vector<PrivateRoomInfo> rooms;
    if (!reply.isArray())
        return rooms;
    for (const Json::Value& entry : reply)
    {
        if (!entry.isObject())
            continue;
        PrivateRoomInfo room;
        room.year = Int(entry, "year");
        room.month = Int(entry, "month");
        room.day = Int(entry, "day");
        room.hour = Int(entry, "hour");
        room.minute = Int(entry, "minute");
        room.accessCode = Text(entry, "accessCode");
        rooms.push_back(room);
    }
    return rooms;
}

std::vector<std::string> ReadCodes(const Json::Value& reply)
{
    std::vector<std::string> codes;
    if (!reply.isArray())
        return codes;
    for (const Json::Value& code : reply)
        if (code.isString() || code.isNumeric())
            codes.push_back(code.asString());
    return codes;
}
} // namespace RoomsReplies

ServerSecretaryRelay::ServerSecretaryRelay() : m_accountKey("-1")
{
}

bool ServerSecretaryRelay::IsAccessCode(const std::string& code)
{
    if (code.size() != 6)
        return false;
    for (char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

std::vector<ServerInfo> ServerSecretaryRelay::GetServerInfos()
{
    Json::Value body(Json::objectValue);
    body["Processor hash"] = StateProcessorRegister::GetProcessorHash();
    std::vector<ServerInfo> rooms;
    Call(WebUtils::UrlRequest::POST, "prepareAndSendRooms", {}, BackEnd::CompactJson(body),
         [&](const WebUtils::UrlResponse& response) {
             if (IsOk(response))
                 rooms = RoomsReplies::ReadRooms(response.GetJson());
         });
    return rooms;
}

ServerInfo ServerSecretaryRelay::FindPrivateRoom(const std::string& accessCode)
{
    ServerInfo room;
    room.name = "DNE";
    if (!IsAccessCode(accessCode))
        return room;
    Call(WebUtils::UrlRequest::POST, "findPrivateInstance", {accessCode}, std::string(),
         [&](const WebUtils::UrlResponse& response) {
             if (IsOk(response))
                 room = RoomsReplies::ReadRoom(response.GetJson());
         });
    return room;
}

std::string ServerSecretaryRelay::GenerateAccessCode() const
{
    std::string code;
    while (code.size() < 6)
    {
        unsigned char bytes[16];
        RandomBytes(bytes, sizeof(bytes));
        // 252 is the largest multiple of 36 in a byte: every character is
        // as likely as every other.
        for (unsigned char b : bytes)
            if (b < 252 && code.size() < 6)
                code += kAlphabet[b % 36];
    }
    return code;
}

std::string ServerSecretaryRelay::GetAccessCode() const
{
    std::vector<std::string> taken;
    Call(WebUtils::UrlRequest::GET, "getAccessCodes", {}, std::string(), [&](const WebUtils::UrlResponse& response) {
        if (IsOk(response))
            taken = RoomsReplies::ReadCodes(response.GetJson());
    });
    for (;;)
    {
        const std::string code = GenerateAccessCode();
        bool used = false;
        for (const std::string& t : taken)
            used = used || t == code;
        if (!used)
            return code;
    }
}

bool ServerSecretaryRelay::SchedulePrivateInstance(const PrivateRoomInfo& room) const
{
    if (!IsAccessCode(room.accessCode) || !IsSegment(m_accountKey) || !std::isfinite(room.duration))
        return false;
    // Whole units, rounded up, within what a 16-bit number holds.
    const double rounded = std::ceil(room.duration);
    const int16_t duration = static_cast<int16_t>(rounded < -32768.0 ? -32768.0 : rounded > 32767.0 ? 32767.0
                                                                                                      : rounded);
    bool accepted = false;
    Call(WebUtils::UrlRequest::POST, "schedulePrivateInstance",
         {std::to_string(room.year), std::to_string(room.month), std::to_string(room.day), std::to_string(room.hour),
          std::to_string(room.minute), room.accessCode, m_accountKey, std::to_string(duration),
          StateProcessorRegister::GetProcessorHash()},
         std::string(), [&](const WebUtils::UrlResponse& response) { accepted = IsOk(response); });
    return accepted;
}

std::vector<PrivateRoomInfo> ServerSecretaryRelay::GetPrivateRooms() const
{
    std::vector<PrivateRoomInfo> rooms;
    if (!IsSegment(m_accountKey))
        return rooms;
    Call(WebUtils::UrlRequest::POST, "getScheduledRoomsForKey", {m_accountKey}, std::string(),
         [&](const WebUtils::UrlResponse& response) {
             if (IsOk(response))
                 rooms = RoomsReplies::ReadSchedules(response.GetJson());
         });
    return rooms;
}

bool ServerSecretaryRelay::DeleteScheduledRoom(const std::string& accessCode)
{
    if (!IsAccessCode(accessCode))
        return false;
    bool cancelled = false;
    Call(WebUtils::UrlRequest::POST, "cancelScheduledRoom", {accessCode}, std::string(),
         [&](const WebUtils::UrlResponse& response) { cancelled = IsOk(response); });
    return cancelled;
}

bool ServerSecretaryRelay::checkValidRoomHash(const std::string& hash)
{
    if (!IsSegment(hash))
        return false;
    bool valid = false;
    Call(WebUtils::UrlRequest::GET, "checkValidRoomHash", {hash}, std::string(),
         [&](const WebUtils::UrlResponse& response) {
             std::string body;
             response.GetString(body);
             valid = IsOk(response) && body == "True";
         });
    return valid;
}

void ServerSecretaryRelay::DeleteTokenPath()
{
    const boost::filesystem::path token = UserAuthenticator::CachePath().parent_path() / "token.json";
    boost::system::error_code error;
    const boost::filesystem::file_status status = boost::filesystem::symlink_status(token, error);
    if (boost::filesystem::is_regular_file(status) || boost::filesystem::is_symlink(status))
        boost::filesystem::remove(token, error);
}
