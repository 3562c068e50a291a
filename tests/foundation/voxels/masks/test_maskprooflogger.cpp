// The proofreading log with a clock the test moves: its rows, read back as
// text and by python's datetime, the totals, pauses, and the refusals that
// keep an earlier log whole.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/testsupport.h"
#include "foundation/voxels/masks/maskproofing/maskprooflogger.h"
#include "qxframework/qxfilesystem/filesystem.h"

namespace stdfs = std::filesystem;

namespace
{
// 2025-03-01T14:05:09Z.
constexpr std::time_t k_start = 1740837909;

struct FakeClock
{
    std::time_t now = k_start;
    MaskProofLogger::Clock Clock()
    {
        return [this] { return now; };
    }
};

std::string LogPath(const std::string& name)
{
    return QX::FileSystem::GetWritePath(name + ".csv", QX::Location::Documents).string();
}

// The rows without their times.
std::vector<std::string> Rows(const std::string& path)
{
    std::vector<std::string> rows;
    for (const std::string& line : OrvTest::SplitLines(OrvTest::ReadFile(path)))
        if (!line.empty())
            rows.push_back(line.substr(line.find(',') + 1));
    return rows;
}
} // namespace

// A session of 2 minutes 5 seconds: begin and end rows, every merge and
// deletion (also while paused), the totals with additions = end - start +
// merges + deletions, and the duration without the pause. Every row starts
// with a UTC time that python's datetime reads.
TEST(MaskProofLogger, SessionRowsAndTotals)
{
    FakeClock clock;
    MaskProofLogger logger;
    logger.SetClock(clock.Clock());
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_NONE);
    ASSERT_TRUE(logger.BeginSession("MaskProofing_cells_2025-03-01_15-05-09", 10));
    const std::string path = LogPath("MaskProofing_cells_2025-03-01_15-05-09");
    EXPECT_EQ(logger.GetLogPath(), path);
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_RUNNING);
    clock.now += 30;
    EXPECT_TRUE(logger.LogMerge(11, 7));
    EXPECT_TRUE(logger.LogMerge(12, 7));
    EXPECT_DOUBLE_EQ(logger.GetSessionDuration(), 30.0);
    ASSERT_TRUE(logger.PauseSession());
    clock.now += 1000;
    EXPECT_TRUE(logger.LogMerge(65535, 1)) << "paused sessions still log";
    EXPECT_TRUE(logger.LogDelete(4));
    EXPECT_DOUBLE_EQ(logger.GetSessionDuration(), 30.0);
    ASSERT_TRUE(logger.UnpauseSession());
    clock.now += 95;
    EXPECT_DOUBLE_EQ(logger.GetSessionDuration(), 125.0);
    EXPECT_EQ(logger.GetMergeCount(), 3);
    EXPECT_EQ(logger.GetDeletionCount(), 1);
    ASSERT_TRUE(logger.EndSession(12));
    EXPECT_EQ(logger.GetTotalAdditions(), 6);
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_NONE);
    EXPECT_EQ(logger.GetSessionDuration(), 0.0);

    EXPECT_EQ(Rows(path), (std::vector<std::string>{"BEGIN,10", "MERGE,11,7", "MERGE,12,7", "MERGE,65535,1",
                                                    "DELETE,4", "END,12", "TOTAL MERGE,3", "TOTAL DELETE,1",
                                                    "TOTAL ADD,6", "TOTAL DURATION,125.000000"}));
    const std::string text = OrvTest::ReadFile(path);
    EXPECT_EQ(text.substr(0, 30), "2025-03-01T14:05:09Z,BEGIN,10\n");
    EXPECT_EQ(text.back(), '\n');
    const OrvTest::ProcessResult parsed = OrvTest::RunCommand(
        "/usr/bin/python3 -c \"import datetime, sys; "
        "t = [datetime.datetime.strptime(l.split(',')[0], '%Y-%m-%dT%H:%M:%SZ') for l in open(sys.argv[1])]; "
        "print(len(t), int((t[-1] - t[0]).total_seconds()))\" " +
        OrvTest::ShellQuote(path));
    EXPECT_EQ(parsed.output, "10 1125\n");
}

// Pausing twice, ending while paused, and calls without a session: each
// refusal says why and keeps the state.
TEST(MaskProofLogger, PausesAndRefusals)
{
    FakeClock clock;
    MaskProofLogger logger;
    logger.SetClock(clock.Clock());
    OrvTest::LogCapture log;
    EXPECT_FALSE(logger.LogMerge(1, 2));
    EXPECT_FALSE(logger.LogDelete(1));
    EXPECT_FALSE(logger.PauseSession());
    EXPECT_FALSE(logger.UnpauseSession());
    EXPECT_FALSE(logger.EndSession(1));
    const std::string text = log.Text();
    for (const char* message : {"Could not log MERGE; no session is currently running.",
                                "Could not log DELETE; no session is currently running.",
                                "Could not pause MaskProofLogger session; no session is currently running.",
                                "Could not unpause MaskProofLogger session; no session is currently paused.",
                                "Could not end MaskProofLogger session; no session is currently running."})
        EXPECT_NE(text.find(message), std::string::npos) << message;

    ASSERT_TRUE(logger.BeginSession("paused", 3));
    clock.now += 10;
    ASSERT_TRUE(logger.PauseSession());
    clock.now += 10;
    EXPECT_FALSE(logger.PauseSession()) << "a second pause";
    ASSERT_TRUE(logger.UnpauseSession());
    EXPECT_FALSE(logger.UnpauseSession()) << "a second unpause";
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_RUNNING);
    clock.now += 5;
    ASSERT_TRUE(logger.PauseSession());
    clock.now += 100;
    ASSERT_TRUE(logger.EndSession(3)) << "a paused session ends";
    EXPECT_EQ(Rows(LogPath("paused")).back(), "TOTAL DURATION,15.000000");
}

// An open log is never touched by a second begin, an earlier log of the
// same name is never emptied, and a name that is not one file name is
// refused.
TEST(MaskProofLogger, EarlierLogsStayWhole)
{
    FakeClock clock;
    MaskProofLogger logger;
    logger.SetClock(clock.Clock());
    ASSERT_TRUE(logger.BeginSession("first", 5));
    ASSERT_TRUE(logger.LogDelete(2));
    const std::string first = OrvTest::ReadFile(LogPath("first"));
    OrvTest::LogCapture log;
    EXPECT_FALSE(logger.BeginSession("second", 6));
    EXPECT_NE(log.Text().find("Could not begin MaskProofLogger session; another session is already running."),
              std::string::npos);
    EXPECT_FALSE(stdfs::exists(LogPath("second")));
    EXPECT_EQ(OrvTest::ReadFile(LogPath("first")), first);
    ASSERT_TRUE(logger.EndSession(4));

    // The same name again: refused, the earlier log kept.
    const std::string ended = OrvTest::ReadFile(LogPath("first"));
    log.Clear();
    EXPECT_FALSE(logger.BeginSession("first", 4));
    EXPECT_NE(log.Text().find("Could not open log file with name first"), std::string::npos);
    EXPECT_EQ(OrvTest::ReadFile(LogPath("first")), ended);
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_NONE);

    for (const std::string& name : {std::string("../escape"), std::string("a/b"), std::string("")})
    {
        EXPECT_FALSE(logger.BeginSession(name, 1)) << name;
        EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_NONE);
    }
    EXPECT_FALSE(stdfs::exists(stdfs::path(LogPath("first")).parent_path().parent_path() / "escape.csv"));
}

// A row the disk refuses (the file size limit) makes the call false with a
// message; the count is not raised and no part of the row is written.
TEST(MaskProofLogger, FailedRowIsReported)
{
    FakeClock clock;
    MaskProofLogger logger;
    logger.SetClock(clock.Clock());
    ASSERT_TRUE(logger.BeginSession("full", 1));
    const auto size = static_cast<rlim_t>(stdfs::file_size(LogPath("full")));
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limit = saved;
    limit.rlim_cur = size;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    OrvTest::LogCapture log;
    const bool merged = logger.LogMerge(3, 4);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(merged);
    EXPECT_EQ(logger.GetMergeCount(), 0);
    EXPECT_NE(log.Text().find("Could not write to the mask proofreading log"), std::string::npos) << log.Text();
    // The log lost a row: its end is refused too, and the session ends.
    EXPECT_FALSE(logger.EndSession(1));
    EXPECT_EQ(logger.GetSessionState(), MaskProofLogger::SESSION_NONE);
    EXPECT_EQ(OrvTest::SplitLines(OrvTest::ReadFile(LogPath("full")))[0].substr(20), ",BEGIN,1");
}
