// Platform::OpenUrl with a stand-in xdg-open on the PATH that records the
// arguments it was started with: a web address goes as its one argument,
// shell words and all; other addresses never start it; without xdg-open
// the call fails; a recorder takes xdg-open's place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"
#include "platform/browser/browser.h"

namespace
{
// Arguments, each ended by a NUL; before them, the script's open
// descriptors as ls -l shows them.
const char* const kFakeXdgOpen = "#!/bin/sh\nls -l /proc/$$/fd > \"$FAKE_XDG_DIR/fds\"\n"
                                 "printf '%s\\0' \"$@\" > \"$FAKE_XDG_DIR/argv.tmp\"\n"
                                 "mv \"$FAKE_XDG_DIR/argv.tmp\" \"$FAKE_XDG_DIR/argv\"\n";

class OpenUrl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = OrvTest::MakeScratchDir("xdg");
        OrvTest::WriteFile(m_dir + "/xdg-open", kFakeXdgOpen);
        chmod((m_dir + "/xdg-open").c_str(), 0755);
        m_env.Set("FAKE_XDG_DIR", m_dir);
        m_env.Set("PATH", m_dir + ":/usr/bin:/bin");
    }
    // What the stand-in got, once it has run (or an empty list after 5 s).
    std::vector<std::string> Arguments(int milliseconds = 5000)
    {
        for (int waited = 0; waited < milliseconds; waited += 20)
        {
            const std::string all = OrvTest::ReadFile(m_dir + "/argv");
            if (!all.empty())
            {
                std::vector<std::string> args;
                size_t start = 0;
                for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
                    args.push_back(all.substr(start, end - start));
                return args;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    std::string m_dir;
    OrvTest::ScopedEnvs m_env;
};

TEST_F(OpenUrl, AWebAddressIsXdgOpensOneArgument)
{
    const std::string address = "https://example.org/help?a=1&b=$(id>$FAKE_XDG_DIR/pwned);`id`|x'\"";
    ASSERT_TRUE(Platform::OpenUrl(address));
    EXPECT_EQ(Arguments(), std::vector<std::string>{address});
    EXPECT_TRUE(OrvTest::ReadFile(m_dir + "/pwned").empty());
}

// The browser may outlive the engine: it gets none of the engine's own
// descriptors (a file, far up the table too, and a pipe's ends), each known
// here by what it leads to.
TEST_F(OpenUrl, TheBrowserGetsNoneOfOurDescriptors)
{
    const std::string marker = m_dir + "/marker";
    OrvTest::WriteFile(marker, "x");
    const int file = open(marker.c_str(), O_RDONLY);
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_GE(file, 0);
    ASSERT_EQ(dup2(file, 200), 200);
    struct stat piped = {};
    ASSERT_EQ(fstat(ends[0], &piped), 0);
    ASSERT_TRUE(Platform::OpenUrl("https://example.org/"));
    ASSERT_EQ(Arguments().size(), 1u);
    const std::string fds = OrvTest::ReadFile(m_dir + "/fds");
    EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
    EXPECT_EQ(fds.find(marker), std::string::npos) << fds;
    EXPECT_EQ(fds.find("pipe:[" + std::to_string(piped.st_ino) + "]"), std::string::npos) << fds;
    for (int fd : {file, ends[0], ends[1], 200})
        close(fd);
}

TEST_F(OpenUrl, OtherAddressesNeverStartIt)
{
    OrvTest::LogCapture log;
    for (const char* address : {"", "file:///etc/passwd", "/usr/share/applications/x.desktop", "--help",
                                "javascript:alert(1)", "https://", "http://host/a b", "https://host/\nline"})
        EXPECT_FALSE(Platform::OpenUrl(address)) << address;
    EXPECT_NE(log.Text().find("Only http:// and https:// addresses are opened"), std::string::npos);
    EXPECT_TRUE(Arguments(300).empty());
}

TEST_F(OpenUrl, WithoutXdgOpenItFailsAndARecorderTakesItsPlace)
{
    m_env.Set("PATH", m_dir + "/nowhere");
    OrvTest::LogCapture log;
    EXPECT_FALSE(Platform::OpenUrl("https://example.org/"));
    EXPECT_NE(log.Text().find("The browser could not be started"), std::string::npos) << log.Text();

    std::vector<std::string> opened;
    Platform::SetOpenUrlHandler([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    EXPECT_TRUE(Platform::OpenUrl("http://127.0.0.1:8/x"));
    EXPECT_FALSE(Platform::OpenUrl("ftp://example.org/"));
    Platform::SetOpenUrlHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"http://127.0.0.1:8/x"});
}
} // namespace
