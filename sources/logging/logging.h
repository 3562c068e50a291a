#pragma once

#include <cstdarg>

#include "qxframework/qxexport.h"

// Receives a printf format with its argument list. The callee may consume the
// list; every caller hands it a fresh copy.
typedef void (*LoggingFuncType)(const char* format, va_list args);

// Levels of Print.
enum PrintLevel
{
    PRINT_INFO = 0,
    PRINT_WARNING = 1,
    PRINT_ERROR = 2,
    PRINT_GL = 3,
    PRINT_CONSOLE = 4,
};

// Where log text goes. Starts as the profiler's log appender; hosts replace it
// (null silences Print and PrintFunc). Must tolerate calls from any thread.
ORV_API extern LoggingFuncType LoggingFunc;
// Second sink, for console text (level 4) only. Starts empty.
ORV_API extern LoggingFuncType PythonLoggingFunc;

// Logs a message at a level: 0 "I: ", 1 "W: ", 2 "E: ", 3 "GL: " (each
// followed by a line break), 4 console text ("P: ", also standard output and
// PythonLoggingFunc, no line break), any other level without prefix.
ORV_API void Print(int level, const char* format, ...) ORV_PRINTF(2, 3);
ORV_API void PrintFunc(const char* format, ...) ORV_PRINTF(1, 2);
ORV_API void PrintFunc(const char* format, va_list args);

// Print with an already started argument list.
void PrintV(int level, const char* format, va_list args);
