#pragma once

// Small utilities the host bindings expose beside the engine's classes; the
// engine calls some of them too.

#include <string>

#include "qxframework/qxexport.h"

// Whole-text match of a pattern in which "?" takes one character and "*" any
// run, shortest first; case-sensitive.
ORV_API bool WildCmp(const char* text, const char* pattern);
// The same; whenever the matcher enters the star of the given index
// (counted from 0 in the order the matcher reaches them) it stores the text
// position in last, and in first while that is still null.
ORV_API bool WildCmp(const char* text, const char* pattern, int starIndex, const char*& first, const char*& last);
// As WildCmp, but "?" is an ordinary character and "*" takes only decimal
// digits (as the user's locale classifies them).
ORV_API bool WildDigit(const char* text, const char* pattern);
ORV_API bool WildDigit(const char* text, const char* pattern, int starIndex, const char*& first, const char*& last);

// Dotted IPv4 text -> address, first number in the high byte. Each number is
// read as atoi does and keeps its low 8 bits; fewer than four numbers repeat
// the last. Consumes the text: afterwards it holds what the last pass left.
ORV_API unsigned str2ip(std::string& text);
// "%d.%d.%d.%d", high byte first.
ORV_API std::string ip2str(unsigned address);

// 1 bits of the value's 32-bit pattern.
ORV_API int CountSetBits(int value);
// Worst-case LZ4 block size for an input of n bytes; 0 above LZ4's largest
// input, as LZ4 itself answers.
ORV_API unsigned LZ4CompressBound(unsigned n);
