// `orvane narrations list` over narration files written by Python from the
// file layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "hostcommands.h"

using HostTest::Q;

// Two narrations of one name in two folders are two lines, each by its path;
// a learning module is not a narration; a file cut short (in its header or in
// its recording) is listed as damaged, never with a length it does not hold;
// the length is the recording's, as the player plays it, not the whole
// seconds stored beside it; a file deleted on disk after the index listed it
// is missing, not damaged.
TEST(NarrationsCommand, ListsEachNarrationByItsPathWithLengthAndVersion)
{
    const std::string data = OrvTest::MakeScratchDir("narrationslist");
    // The narrations as the file layout's own writer makes them: records
    // every half second up to the last, stored with a second less.
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_NARRATION_SCRIPTS, R"(
import os
import narrationfiles as nf
top = os.path.join(sys.argv[1], 'Orvane', 'ProgramData', 'narration')
os.makedirs(os.path.join(top, 'Sub'))
def narration(version, last, stored):
    model = nf.narration_model(version)
    times = [k * 0.5 for k in range(int(last * 2) + 1)] + [last]
    model['recording'] = nf.recording([(t, nf.item_opacity(0.5)) for t in sorted(set(times))]).hex()
    model['duration'] = stored
    return nf.s_narration(model)
open(os.path.join(top, 'a.ovn'), 'wb').write(narration(1, 65.4, 64))
open(os.path.join(top, 'Sub', 'a.ovn'), 'wb').write(narration(5, 3723.0, 3722))
open(os.path.join(top, 'three.ovn'), 'wb').write(narration(5, 3.0, 2))
open(os.path.join(top, 'cut.ovn'), 'wb').write(narration(1, 10, 10)[:9])
open(os.path.join(top, 'cutrecording.ovn'), 'wb').write(narration(5, 10, 10)[:200])
open(os.path.join(top, 'gone.ovn'), 'wb').write(narration(5, 4, 4))
open(os.path.join(top, 'lesson.ova'), 'wb').write(b'not a narration')
)"),
                                                           {data});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string list = "env -u ORVANE_PROGRAM_DATA XDG_DATA_HOME=" + Q(data) + " " + Q(ORV_HOST_PATH) +
                             " narrations list 2>&1 </dev/null";
    // The first listing makes the index from the folder; then one file goes.
    const OrvTest::ProcessResult first = OrvTest::RunCommand(list);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    EXPECT_NE(first.output.find("narration/gone.ovn\t0:04\t5"), std::string::npos) << first.output;
    std::remove((data + "/Orvane/ProgramData/narration/gone.ovn").c_str());

    const OrvTest::ProcessResult listed = OrvTest::RunCommand(list);
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    std::vector<std::string> lines = OrvTest::SplitLines(listed.output);
    std::sort(lines.begin(), lines.end());
    const std::vector<std::string> expected = {
        "narration/Sub/a.ovn\t1:02:03\t5", "narration/a.ovn\t1:05\t1",        "narration/cut.ovn\tdamaged\t?",
        "narration/cutrecording.ovn\tdamaged\t?", "narration/gone.ovn\tmissing\t?", "narration/three.ovn\t0:03\t5",
    };
    EXPECT_EQ(lines, expected) << listed.output;

    EXPECT_EQ(HostTest::Orvane("narrations list more").exitCode, 2);
    EXPECT_EQ(HostTest::Orvane("narrations play").exitCode, 2);
}
