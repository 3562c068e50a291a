/*
 * Gives the zip tests their file handles, repeatable contents and byte comparison, and runs
 * outside commands and Python scripts for them. The generated bytes depend only on size and seed,
 * so a failing case meets the same data on the next run.
 */
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/testsupport.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"
#include "qxframework/qxfilesystem/memoryfile.h"

namespace ZipTest
{
inline QX::FileHandle Disk(const std::string& path, QX::IFile::MODE mode)
{
    return QX::FileHandle(new QX::DiskFile(path, mode), path);
}

inline QX::FileHandle Memory(const std::string& bytes)
{
    return QX::FileHandle(new QX::MemoryFile(bytes.data(), bytes.size()), "memory");
}

// Bytes that compress a little (text-like) or not at all (noise).
inline std::string Text(size_t size, uint32_t seed = 1)
{
    static const char* words[] = {"volume ", "voxel ", "mesh ", "label ", "\n", "0.125 ", "slice ", "CT "};
    std::string out;
    uint32_t x = seed;
    while (out.size() < size)
    {
        // Bit 0 of this generator merely alternates, so the word index is taken from bits 24 to
        // 26.
        x = x * 1664525u + 1013904223u;
        out += words[(x >> 24) & 7];
    }
    // The last word may run past size, so the surplus is cut off.
    out.resize(size);
    return out;
}

inline std::string Noise(size_t size, uint32_t seed = 7)
{
    std::string out(size, '\0');
    // Xorshift can't leave 0; the + 1 makes seed 0 start from 1.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < size; ++i)
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        out[i] = static_cast<char>(x >> 32);
    }
    return out;
}

// Compares bytes without printing megabytes when they differ.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // When one string is a prefix of the other, this stops at the shorter length: "abc" against
    // "abcd" reports 3.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected; first difference at " << at;
}

inline std::string Shell(const std::string& command, int* exitCode = nullptr)
{
    OrvTest::ProcessResult result = OrvTest::RunCommand(command);
    // With a null exitCode the status is dropped, so a caller that relies on success must pass
    // one.
    if (exitCode)
        *exitCode = result.exitCode;
    return result.output;
}

inline std::string Python(const std::string& script, const std::vector<std::string>& args = {},
                          int* exitCode = nullptr)
{
    OrvTest::ProcessResult result = OrvTest::RunPython(script, args);
    if (exitCode)
        *exitCode = result.exitCode;
    return result.output;
}
} // namespace ZipTest
