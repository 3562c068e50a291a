// What a new project shows first, as a user runs `orvane convert`: a DICOM
// series stores the window its files carry, as pydicom's values give it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testsupport.h"
#include "host/hostcommands.h"
#include "projectfileio/project/projectio.h"

namespace
{
const char* const kWindowKey = "default::renders::MultipurposeShader::u_select";

class FirstPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_folder = OrvTest::MakeScratchDir("firstpicture"); }

    // The stored text of the key, or "(none)".
    static std::string Stored(const std::string& project, const std::string& key)
    {
        ProjectIO::Project opened = ProjectIO::OpenProject(s_folder + "/" + project + ".orv");
        const std::string value = opened.GetDBAccessor().Get<std::string>(key, "(none)");
        opened.Close();
        return value;
    }

    static std::string s_folder;
};
std::string FirstPicture::s_folder;
} // namespace

// Two series of signed CT slices, one whose files carry a window and one
// whose files carry none: the first project stores the window text the
// reader gives (lower and upper bound, each ln(v / max (1 - e^-4) + e^-4)),
// which pydicom's values give in Python, with the absorption model; the
// second stores no window.
TEST_F(FirstPicture, ADicomSeriesStoresItsWindow)
{
    const OrvTest::ProcessResult made = OrvTest::RunPython(HostTest::PythonWithModules(ORV_DICOM_FIXTURES, R"(
import os
import numpy as np
import pydicom
from dicomfixtures import make_dataset, window_string
rng = np.random.default_rng(3)
for series, window in (('windowed', ('300', '1200')), ('plain', (None, None))):
    folder = os.path.join(sys.argv[1], series)
    os.makedirs(folder)
    for i in range(6):
        pixels = rng.integers(-1024, 2000, (1, 20, 24)).astype(np.int16)
        path = os.path.join(folder, 'slice%d.dcm' % i)
        make_dataset(pixels, signed=True, InstanceNumber=i + 1, WindowCenter=window[0], WindowWidth=window[1],
                     ImagePositionPatient=['-100', '-120', str(50 + 2 * i)]).save_as(path, write_like_original=False)
ds = pydicom.dcmread(os.path.join(sys.argv[1], 'windowed', 'slice0.dcm'))
print(window_string(ds, 16, 16, True))
)"),
                                                           {s_folder});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string window = OrvTest::SplitLines(made.output).at(0);
    for (const char* series : {"windowed", "plain"})
    {
        const OrvTest::ProcessResult converted =
            HostTest::RunHost("convert", OrvTest::ShellQuote(s_folder + "/" + series) + " -o " +
                                             OrvTest::ShellQuote(s_folder + "/" + series + ".orv"));
        ASSERT_EQ(converted.exitCode, 0) << converted.output;
    }
    const std::string lower = window.substr(0, window.find(' '));
    EXPECT_EQ(Stored("windowed", kWindowKey), window);
    EXPECT_EQ(Stored("windowed", "default::renders::MultipurposeShader::u_threshold"), lower + " 0.0");
    EXPECT_EQ(Stored("plain", kWindowKey), "(none)");
    for (const char* series : {"windowed", "plain"})
    {
        EXPECT_EQ(Stored(series, "default::renders::MultipurposeShader::enabledOptions"), "EMISSION ") << series;
        EXPECT_EQ(Stored(series, "default::renders::MultipurposeShader::u_opacity"), "0.693147") << series;
    }
}
