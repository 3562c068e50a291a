#pragma once

#include <string>

#include "qxframework/qxexport.h"

// What identifies this machine to the classroom's web services.
namespace MachineIdentity
{
// The hardware address of the first network interface by name that is not
// a loopback one, in folder (normally /sys/class/net): six upper-case
// hexadecimal byte pairs joined by ':'. Empty when none can be read.
ORV_API std::string HardwareAddress(const std::string& folder = "/sys/class/net");
// The computer name; empty when it cannot be read.
ORV_API std::string ComputerName();
// A text that stays the same for this machine and never shows its id: the
// hexadecimal HMAC-SHA-256 of the machine id (the first line of the file)
// under the application's key. Empty when the file cannot be read.
ORV_API std::string Fingerprint(const std::string& machineIdFile = "/etc/machine-id");
} // namespace MachineIdentity
