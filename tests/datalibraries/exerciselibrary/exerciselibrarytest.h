#pragma once

// Each test gets its own program data folder. Library files are written and
// read by python's json.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <json/json.h>

#include "common/testsupport.h"

namespace LibraryFileTest
{
inline Json::Value RunPythonJson(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(script, args);
    EXPECT_EQ(r.exitCode, 0) << r.output;
    Json::Value value;
    std::istringstream in(r.output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << r.output;
    return value;
}

// Writes json.dumps(doc) to path; script defines doc.
inline void WriteWithPython(const std::string& path, const std::string& script)
{
    const OrvTest::ProcessResult r =
        OrvTest::RunPython("import json, sys\n" + script + "\nopen(sys.argv[1], 'w').write(json.dumps(doc))\n", {path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A library file as python's json reads it: {"doc": the document, "keys":
// the root's members in file order, "sorted": every object's members in
// byte order, "indent3": lines indented by multiples of three spaces with
// some at three, "newline": a final line break}.
inline Json::Value ReadWithPython(const std::string& path)
{
    return RunPythonJson(R"(
import json, sys
text = open(sys.argv[1], encoding='utf-8').read()
ordered = True
keys = []
def hook(pairs):
    global ordered, keys
    names = [k for k, _ in pairs]
    if names != sorted(names, key=lambda k: k.encode('utf-8')):
        ordered = False
    keys = names
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=hook)
indents = set(len(l) - len(l.lstrip(' ')) for l in text.splitlines() if l.strip())
print(json.dumps({'doc': doc, 'keys': keys, 'sorted': ordered, 'newline': text.endswith('\n'),
                  'indent3': all(i % 3 == 0 for i in indents) and 3 in indents}))
)",
                         {path});
}

inline std::vector<std::string> Strings(const Json::Value& list)
{
    std::vector<std::string> out;
    for (const Json::Value& v : list)
        out.push_back(v.asString());
    return out;
}

inline bool Exists(const std::string& path)
{
    return boost::filesystem::exists(path);
}

class Fixture : public ::testing::Test
{
public:
    void SetUp() override
    {
        m_data = OrvTest::MakeScratchDir("programdata");
        setenv("ORVANE_PROGRAM_DATA", m_data.c_str(), 1);
    }
    std::string QuestionFile() const { return m_data + "/questionLibrary.json"; }
    std::string ExerciseFile() const { return m_data + "/exerciseLibrary.json"; }

protected:
    std::string m_data;
};
} // namespace LibraryFileTest
