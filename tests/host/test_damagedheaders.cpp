// `orvane info` on image files whose headers are damaged: each is refused in
// one line that names the file and what is wrong with it, never with the
// words of a library's exception, and nothing is described.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

TEST(DamagedHeaders, EachIsRefusedWithWhatIsWrong)
{
    const std::string folder = OrvTest::MakeScratchDir("damaged");
    const OrvTest::ProcessResult made =
        OrvTest::RunPythonFile(std::string(ORV_TEST_SOURCE_DIR) + "/damagedheaders.py", {folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Json::Value cases;
    std::istringstream in(OrvTest::ReadFile(folder + "/cases.json"));
    std::string errors;
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &cases, &errors)) << errors;
    ASSERT_GT(cases.size(), 0u);
    for (const Json::Value& c : cases)
    {
        const std::string file = c["file"].asString();
        SCOPED_TRACE(file);
        const OrvTest::ProcessResult r = HostTest::Orvane("info " + Q(file));
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output.find("Size:"), std::string::npos) << r.output;
        const std::vector<std::string> lines = HostTest::ErrorLines(r.output);
        ASSERT_EQ(lines.size(), 1u) << r.output;
        const std::string said = "orvane: cannot read " + file + " as an image stack: The " + c["format"].asString() +
                                 " file " + file + " cannot be read: " + c["why"].asString();
        // The log beside the file may be named after the reason.
        EXPECT_TRUE(lines[0] == said || lines[0].rfind(said + " (details in ", 0) == 0) << lines[0] << "\n" << said;
    }
}
