#pragma once

#include <string>

#include "qxframework/qxexport.h"

namespace CloudApi
{
// How much the cloud layer logs (S3::SetCallLog).
enum class LogLevel
{
    Off = 0,
    Fatal = 1,
    Error = 2,
    Warn = 3,
    Info = 4,
    Debug = 5,
    Trace = 6,
};

// The cloud layer's options (CloudApi::InitApi): its log level and what its
// log lines start with.
struct ORV_API Options
{
    LogLevel logLevel = LogLevel::Off;
    std::string loggingPrefix = "aws_sdk_";
};
} // namespace CloudApi
