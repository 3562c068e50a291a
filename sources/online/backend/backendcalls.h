#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "online/http/urlrequest.h"

// The conventions of the calls to the back end, its "serverApp" application
// and the account service.
namespace BackEnd
{
// The configuration variables with the services' base addresses; empty (the
// default): nothing is sent. The back end's is the one its "serverApp"
// application (usage, version, rooms) uses too.
constexpr const char* kBackEndAddressVariable = "usageServiceAddress";
constexpr const char* kAccountAddressVariable = "accountServiceAddress";
// The three digits the back end expects from this client, and their header.
constexpr const char* kClientSecretVariable = "clientSecret";
constexpr const char* kClientSecretHeader = "orv-client-secret";
// The account service's media type, for "Accept" and "Content-Type".
constexpr const char* kJsonApiType = "application/vnd.api+json";

// Results of the account and login calls.
enum Result
{
    kSuccess = 0,
    kNotLoggedIn = 1,   // nobody is logged in, or the login has expired
    kRefused = 2,       // a JSON reply that reports an error
    kEmailInvalid = 3,  // "EMAIL_INVALID"
    kEmailTaken = 4,    // "EMAIL_TAKEN"
    kNoAnswer = 5,      // no usable answer
};

// The base address in the variable, without trailing "/". False when none
// is set or the one set is refused (UsageService::CheckAddress); that is
// logged once until a usable address is found, without the address.
bool ConfiguredBase(const char* variable, std::string& base);
// The same for calls that carry a password, token or key
// (UsageService::CheckSecretAddress).
bool ConfiguredSecretBase(const char* variable, std::string& base);

// A path segment percent-encoded: letters, digits and "$-_.!*'()," stay,
// every other byte (a "+" too, which some servers read as a blank) becomes
// "%XX".
std::string EncodeSegment(const std::string& segment);
// base/segment/.../segment/ with each segment encoded.
std::string CallUrl(const std::string& base, const std::vector<std::string>& segments);

// Adds the client-secret header with the configured value.
void AddClientSecret(WebUtils::UrlRequest& request);
// Sets "Accept" and "Content-Type" to the JSON:API media type.
void AddJsonApiHeaders(WebUtils::UrlRequest& request);

// The compact JSON text: no blanks or line breaks, members in ascending
// order of their names, non-ASCII as \u escapes, one closing line feed.
std::string CompactJson(const Json::Value& value);
} // namespace BackEnd
