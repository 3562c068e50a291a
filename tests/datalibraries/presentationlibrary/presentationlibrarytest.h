#pragma once

// Each test gets its own program data folder. Presentations are written and
// read by presentationlibrary.py (python's struct), the index by python's
// json, packages by python's zipfile and thumbnails by PIL.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "datalibraries/presentationlibrary/presentationlibrary.h"

namespace PresentationTest
{
// The script with the oracle importable as pl, and the usual modules.
inline std::string WithOracle(const std::string& script)
{
    return "import base64, io, json, os, struct, sys, zipfile\nsys.path.insert(0, '" +
           std::string(ORV_PRESENTATION_ORACLE_DIR) + "')\nimport presentationlibrary as pl\n" + script;
}

inline std::string Python(const std::string& script, const std::vector<std::string>& args = {})
{
    const OrvTest::ProcessResult r = OrvTest::RunPython(WithOracle(script), args);
    EXPECT_EQ(r.exitCode, 0) << script << "\n" << r.output;
    return r.output;
}

inline Json::Value PythonJson(const std::string& script, const std::vector<std::string>& args = {})
{
    const std::string output = Python(script, args);
    Json::Value value;
    std::istringstream in(output);
    std::string errors;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &value, &errors)) << errors << output;
    return value;
}

// Something of that name, a dangling link included.
inline bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The unpadded rows of an RGB8 raster, first row first.
inline std::vector<std::string> Rows(const Raster& raster)
{
    std::vector<std::string> rows;
    const glm::ivec3 size = raster.GetSize();
    for (int y = 0; y < size.y; ++y)
        rows.emplace_back(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, 0)),
                          static_cast<size_t>(size.x) * raster.GetBytesPerVoxel());
    return rows;
}

inline std::vector<std::string> Strings(const Json::Value& list)
{
    std::vector<std::string> out;
    for (const Json::Value& item : list)
        out.push_back(item.isString() ? item.asString() : item.toStyledString());
    return out;
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_data = OrvTest::MakeScratchDir("programdata");
        m_outside = OrvTest::MakeScratchDir("outside");
        setenv("ORVANE_PROGRAM_DATA", m_data.c_str(), 1);
    }

    std::string In(const std::string& relative) const { return m_data + "/" + relative; }
    std::string Index() const { return In("presentationLibrary.json"); }

    // Writes a presentation with the oracle: expression is a call of
    // pl.presentation(...) or other bytes.
    void WritePresentation(const std::string& path, const std::string& expression) const
    {
        Python("os.makedirs(os.path.dirname(sys.argv[1]), exist_ok=True)\nopen(sys.argv[1], 'wb').write(" +
                   expression + ")\n",
               {path});
    }

    // The index as python's json reads it, with "sorted": every object's
    // members in byte order and "indent3": lines indented by threes.
    Json::Value ReadIndex() const
    {
        return PythonJson(R"(
text = open(sys.argv[1], encoding='utf-8').read()
ordered = True
def hook(pairs):
    global ordered
    keys = [k for k, _ in pairs]
    ordered = ordered and keys == sorted(keys)
    return dict(pairs)
doc = json.loads(text, object_pairs_hook=hook)
indents = set(len(l) - len(l.lstrip(' ')) for l in text.splitlines() if l.strip())
print(json.dumps({'doc': doc, 'sorted': ordered, 'indent3': all(i % 3 == 0 for i in indents),
                  'newline': text.endswith('\n')}))
)",
                          {Index()});
    }

    void WriteIndex(const std::string& json) const { OrvTest::WriteFile(Index(), json); }

    std::string m_data;
    std::string m_outside;
};
} // namespace PresentationTest
