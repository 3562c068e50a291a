#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "multiplayer/multiplayerclient.h"
#include "qxframework/qxexport.h"

// A private room scheduled with the rooms service: its start (in the
// service's time zone), how long it lasts (in the service's unit) and its
// access code.
struct ORV_API PrivateRoomInfo
{
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    double duration = 0.0;
    std::string accessCode;
};

// The client of the rooms service: the public rooms of this build, private
// rooms scheduled for an account, access codes. Each call is one request to
// the back end's "serverApp" application (the setting "usageServiceAddress")
// that blocks its caller until the answer has been read; without a usable
// address every call fails as a failed request would. Nothing is kept
// between calls but the account key, and nothing is logged. Any thread.
class ORV_API ServerSecretaryRelay
{
public:
    // The account key "-1".
    ServerSecretaryRelay();
    ServerSecretaryRelay(const ServerSecretaryRelay&) = default;
    ServerSecretaryRelay& operator=(const ServerSecretaryRelay&) = default;

    // The account whose private rooms are scheduled and listed. It travels
    // in the request's path, as the service expects it.
    void SetAccountKey(const std::string& key) { m_accountKey = key; }
    const std::string& GetAccountKey() const { return m_accountKey; }

    // The rooms the service lists for this build's processor hash; empty
    // when the call fails.
    static std::vector<ServerInfo> GetServerInfos();
    // The server of the private room with that code; named "DNE" when the
    // call fails or the code is not one.
    static ServerInfo FindPrivateRoom(const std::string& accessCode);
    // Six random characters of [0-9a-z] that the service does not list as
    // taken (unchecked when the list does not come).
    std::string GetAccessCode() const;
    // True when the service took the schedule; false without a request for
    // a code that is not one or a duration that is no number.
    bool SchedulePrivateInstance(const PrivateRoomInfo& room) const;
    // The rooms scheduled for the account key; empty when the call fails.
    std::vector<PrivateRoomInfo> GetPrivateRooms() const;
    static bool DeleteScheduledRoom(const std::string& accessCode);
    // True when the service answers exactly "True".
    static bool checkValidRoomHash(const std::string& hash);
    // Deletes "token.json" beside the login's stored credentials.
    static void DeleteTokenPath();

    // Whether the text is an access code: six of [0-9a-z].
    static bool IsAccessCode(const std::string& code);

private:
    // Six characters of [0-9a-z] from the system's random source.
    std::string GenerateAccessCode() const;

    std::string m_accountKey;
};

// The rooms service's replies read into records. A value of another type
// than expected reads as missing (empty text, 0); elements that are not
// objects are left out.
namespace RoomsReplies
{
ORV_API ServerInfo ReadRoom(const Json::Value& room);
ORV_API std::vector<ServerInfo> ReadRooms(const Json::Value& reply);
ORV_API std::vector<PrivateRoomInfo> ReadSchedules(const Json::Value& reply);
// The codes in use, each as text (texts and numbers; others left out).
ORV_API std::vector<std::string> ReadCodes(const Json::Value& reply);
} // namespace RoomsReplies
