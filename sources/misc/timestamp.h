#pragma once

#include <string>

#include "qxframework/qxexport.h"

// The UTC time of the call, "%Y-%m-%dT%TZ" (20 characters, for example
// 2024-03-05T14:07:09Z): the stamp of label keys and of a project's
// creation.
ORV_API std::string GetCurrentTimestamp();
