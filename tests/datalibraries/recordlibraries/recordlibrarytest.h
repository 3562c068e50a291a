#pragma once

// Each test gets its own program data folder. Record files are written and
// read by python's struct, folders listed by python's os.listdir.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"

namespace RecordLibraryTest
{
// Python helpers for the record file form: text(b) is a serialised string,
// read_texts reads n strings from an offset.
const char* const kPythonRecordForm = R"(
import json, os, struct, sys
def text(b):
    if isinstance(b, str): b = b.encode()
    return struct.pack('<i', len(b)) + b
def read_text(data, at):
    (n,) = struct.unpack_from('<i', data, at)
    assert 0 <= n <= len(data) - at - 4, (n, at, len(data))
    return data[at + 4:at + 4 + n].decode(), at + 4 + n
)";

// The largest single block a reload of a record file of a few dozen bytes
// may ask for (paths, the file's bytes, a record); room for 2^31 - 1 counted
// records would be far more.
constexpr size_t kLargestReloadAllocation = 64 * 1024;

inline Json::Value RunPythonJson(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kPythonRecordForm) + script, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << r.output;
    return value;
}

inline void RunPythonOk(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(std::string(kPythonRecordForm) + script, args);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

inline std::vector<std::string> Strings(const Json::Value& list)
{
    std::vector<std::string> out;
    for (const Json::Value& v : list)
        out.push_back(v.asString());
    return out;
}

class Fixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_data = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_data.c_str(), 1);
    }
    std::string In(const std::string& relative) const { return m_data + "/" + relative; }

protected:
    std::string m_data;
};
} // namespace RecordLibraryTest
