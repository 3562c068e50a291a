// `orvane narrations list` over narration files written by Python from the
// file layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

// Two narrations of one name in two folders are two lines, each by its path;
// a learning module is not a narration; a file cut short is listed as
// damaged, never with a length it does not hold.
TEST(NarrationsCommand, ListsEachNarrationByItsPathWithLengthAndVersion)
{
    const std::string data = OrvTest::MakeScratchDir("narrationslist");
    // The narrations as the file layout's own writer makes them.
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_NARRATION_SCRIPTS, R"(
import os
import narrationfiles as nf
top = os.path.join(sys.argv[1], 'Orvane', 'ProgramData', 'narration')
os.makedirs(os.path.join(top, 'Sub'))
def narration(version, seconds):
    model = nf.narration_model(version)
    model['duration'] = seconds
    return nf.s_narration(model)
open(os.path.join(top, 'a.ovn'), 'wb').write(narration(1, 65))
open(os.path.join(top, 'Sub', 'a.ovn'), 'wb').write(narration(5, 3723))
open(os.path.join(top, 'cut.ovn'), 'wb').write(narration(1, 10)[:9])
open(os.path.join(top, 'lesson.ova'), 'wb').write(b'not a narration')
)"),
                                                           {data});
    ASSERT_EQ(made.exitCode, 0) << made.output;

    const OrvTest::ProcessResult list = OrvTest::RunCommand("env -u ORVANE_PROGRAM_DATA XDG_DATA_HOME=" + Q(data) + " " +
                                                            Q(ORV_HOST_PATH) + " narrations list 2>&1 </dev/null");
    ASSERT_EQ(list.exitCode, 0) << list.output;
    std::vector<std::string> lines = OrvTest::SplitLines(list.output);
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {
        "narration/Sub/a.ovn\t1:02:03\t5",
        "narration/a.ovn\t1:05\t1",
        "narration/cut.ovn\tdamaged\t?",
    };
    EXPECT_EQ(lines, expected) << list.output;

    EXPECT_EQ(HostTest::Orvane("narrations list more").exitCode, 2);
    EXPECT_EQ(HostTest::Orvane("narrations play").exitCode, 2);
}
