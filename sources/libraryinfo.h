#pragma once

#include "qxframework/qxexport.h"

ORV_API int GetBuildNumber();
