#pragma once

#include <string>

// What the usage reporter and the version checker share: the service's
// address and the checks of what it is sent and answers.
namespace UsageService
{
// The service's application name in every address.
constexpr const char* kApplication = "serverApp";
// The configuration variable that holds the service's base address. Empty
// (the default): nothing is sent.
constexpr const char* kAddressVariable = "usageServiceAddress";

// Why an address may not be used; empty when it may. https or plain http
// (where the user set it) with any host; no user name, query, fragment,
// blank or control character.
std::string CheckAddress(const std::string& address);
// The same for a call that carries a password, token or key: plain http
// only to this machine (127.x.x.x, localhost, [::1]).
std::string CheckSecretAddress(const std::string& address);

// The configured address without trailing '/'. False, base untouched, when
// no address is set or the one set is refused (logged, without the address).
bool ConfiguredBase(std::string& base);
// The same for calls that carry a code, token or key (CheckSecretAddress).
bool ConfiguredSecretBase(std::string& base);
// base + "/" + kApplication + "/" + action + "/".
std::string ActionUrl(const std::string& base, const std::string& action);

// The leading decimal integer of a text (after blanks, with an optional
// sign). False when the text starts with none or it lies outside int.
bool LeadingInt(const std::string& text, int& value);
} // namespace UsageService
