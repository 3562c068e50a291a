/*
 * Checks the profiler's thread bookkeeping and the saving of its log. Every test works on the one
 * shared Profiler instance, so thread states, groups and log text outlive the test that made them.
 * The tests therefore use their own thread numbers and clear the log before relying on its
 * content. The log test prints through the global logging function, dumps to disk and decodes the
 * result outside the program.
 */
#include <gtest/gtest.h>

#include <set>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/testsupport.h"
#include "logging/logging.h"
#include "logging/profilerlog.h"
#include "orvbuildsettings.h"
#include "profiler/profiler.h"
#include "qxframework/qxfilesystem/diskfile.h"
#include "qxframework/qxfilesystem/filehandle.h"

TEST(Profiler, RegisteringAGroupAgainReplacesItsThreadsAndResetsThemToWaiting)
{
    Profiler* profiler = Profiler::GetInstance();
    profiler->SetThreadState(11, Profiler::THREAD_WORKING);
    profiler->SetThreadState(12, Profiler::THREAD_THROTTLED);
    profiler->RegisterThreadGroup("Pool", {11, 12});
    EXPECT_EQ(profiler->GetThreadStates().at(11), Profiler::THREAD_WAITING);
    EXPECT_EQ(profiler->GetThreadStates().at(12), Profiler::THREAD_WAITING);

    profiler->SetThreadState(13, Profiler::THREAD_WORKING);
    profiler->RegisterThreadGroup("Pool", {13});
    // The second registration replaces the list, so 11 and 12 are gone and not merged with 13.
    EXPECT_EQ(profiler->GetThreadGroups().at("Pool"), std::vector<uint32_t>{13});
    EXPECT_EQ(profiler->GetThreadStates().at(13), Profiler::THREAD_WAITING);
    // A thread outside every group keeps its recorded state.
    profiler->SetThreadState(99, Profiler::THREAD_THROTTLED);
    EXPECT_EQ(profiler->GetThreadStates().at(99), Profiler::THREAD_THROTTLED);
}

TEST(Profiler, ThreadIdsDifferBetweenThreads)
{
    // Threads stay alive until all have recorded their id: the kernel reuses
    // ids only of threads that have ended.
    std::set<uint32_t> ids;
    std::mutex mutex;
    std::condition_variable allIn;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> lock(mutex);
            ids.insert(Profiler::CurrentThreadId());
            allIn.notify_all();
            // Waiting releases the mutex, which lets the other threads add their ids; each thread
            // leaves once four different ids are in.
            allIn.wait(lock, [&] { return ids.size() == 4; });
        });
    for (auto& t : threads)
        t.join();
    ids.insert(Profiler::CurrentThreadId());
    EXPECT_EQ(ids.size(), 5u);
}

// The saved log is the log text scrambled with the log key; the python
// scrambler turns it back.
TEST(Profiler, DumpLogWritesTheScrambledLog)
{
    // Routes Print into the profiler's log, which is then emptied so that the exact comparison
    // below holds.
    LoggingFunc = &ProfilerLogPrint;
    ProfilerClearLog();
    Print(PRINT_INFO, "first line %d", 1);
    Print(PRINT_ERROR, "second line with \xc3\xa9");
    const std::string expected = "I: first line 1\nE: second line with \xc3\xa9\n";
    ASSERT_EQ(ProfilerLog::GetInstance().GetText(), expected);

    const std::string path = OrvTest::MakeScratchDir("dump") + "/log.txt";
    // Filler longer than the log: the 39 bytes of text must replace the first 39 characters and
    // leave the other 161.
    OrvTest::WriteFile(path, std::string(200, '#'));
    QX::FileHandle file(new QX::DiskFile(path, QX::IFile::FILE_READ_UPDATE), path);
    ASSERT_TRUE(Profiler::GetInstance()->DumpLog(file));
    // Closed before reading back, so that buffered bytes reach the disk.
    file.Close();
    const std::string dumped = OrvTest::ReadFile(path);
    EXPECT_NE(dumped.substr(0, expected.size()), expected);
    EXPECT_EQ(dumped.substr(expected.size()), std::string(200 - expected.size(), '#'))
        << "written from position 0, nothing else touched";

    EXPECT_EQ(OrvTest::UnscrambleWithPython(path, ORV_PROFILER_LOG_KEY, expected.size()), expected);
    EXPECT_EQ(std::string(ORV_PROFILER_LOG_KEY).size(), 64u);

    // An empty log writes nothing.
    ProfilerClearLog();
    const std::string emptyPath = OrvTest::MakeScratchDir("empty-dump") + "/log.txt";
    EXPECT_TRUE(Profiler::GetInstance()->DumpLog(
        QX::FileHandle(new QX::DiskFile(emptyPath, QX::IFile::FILE_WRITE), emptyPath)));
    EXPECT_EQ(OrvTest::ReadFile(emptyPath), "");
    // A handle without a file is an error even though the log is empty and there is nothing to
    // write.
    EXPECT_FALSE(Profiler::GetInstance()->DumpLog(QX::FileHandle()));
}
