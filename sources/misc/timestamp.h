#pragma once

#include <ctime>
#include <string>

#include "qxframework/qxexport.h"

// The UTC time of the call, "%Y-%m-%dT%TZ" (20 characters, for example
// 2024-03-05T14:07:09Z): the stamp of label keys, of a project's creation,
// of exported skeletons, presentations and the usage log.
ORV_API std::string GetCurrentTimestamp();
// The same of a given time; empty when the time has no calendar date.
ORV_API std::string FormatTimestamp(std::time_t time);
