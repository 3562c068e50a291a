#include "logging/logging.h"

#include <cstdio>

#include "logging/profilerlog.h"

LoggingFuncType LoggingFunc = &ProfilerLogPrint;
LoggingFuncType PythonLoggingFunc = nullptr;

namespace
{
// The hooks are plain variables that hosts assign; loggers on other threads
// read them atomically so a host (or a test) may swap them while work runs.
LoggingFuncType Load(LoggingFuncType& hook)
{
    return __atomic_load_n(&hook, __ATOMIC_ACQUIRE);
}

void CallWithNoArguments(const char* text, ...)
{
    va_list args;
    va_start(args, text);
    if (LoggingFuncType func = Load(LoggingFunc))
        func(text, args);
    va_end(args);
}

// Each consumer gets its own copy of the list: a consumed va_list may not be
// read again.
void Forward(LoggingFuncType func, const char* format, va_list args)
{
    if (!func)
        return;
    va_list copy;
    va_copy(copy, args);
    func(format, copy);
    va_end(copy);
}

// Our own fixed texts (prefixes, line break) go to the callback as the format
// itself, as hosts expect; none of them holds a '%'.
void Literal(const char* text)
{
    CallWithNoArguments(text);
}

const char* Prefix(int level)
{
    switch (level)
    {
        case PRINT_INFO: return "I: ";
        case PRINT_WARNING: return "W: ";
        case PRINT_ERROR: return "E: ";
        case PRINT_GL: return "GL: ";
        default: return nullptr;
    }
}
} // namespace

void PrintV(int level, const char* format, va_list args)
{
    if (level == PRINT_CONSOLE)
    {
        Literal("P: ");
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
        std::fflush(stdout);
        Forward(Load(LoggingFunc), format, args);
        Forward(Load(PythonLoggingFunc), format, args);
        return;
    }
    if (const char* prefix = Prefix(level))
        Literal(prefix);
    Forward(Load(LoggingFunc), format, args);
    Literal("\n");
}

void Print(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PrintV(level, format, args);
    va_end(args);
}

void PrintFunc(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Forward(Load(LoggingFunc), format, args);
    va_end(args);
}

void PrintFunc(const char* format, va_list args)
{
    Forward(Load(LoggingFunc), format, args);
}
