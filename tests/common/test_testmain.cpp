// The test main as the sanitizer runs see it.
#include <gtest/gtest.h>
#include "common/sanitizers.h"

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testsupport.h"

namespace
{
// Run in a child: many threads hold dynamic TLS blocks of a library opened
// at run time while the process exits, as llvmpipe's threads do.
TEST(TestMainChild, ThreadsHoldDynamicTlsBlocksThroughExit)
{
    if (!std::getenv("ORV_TLS_PROBE_CHILD"))
        GTEST_SKIP() << "run by TestMain.TheLeakCheckSurvivesDynamicTlsBlocks";
    void* library = dlopen(ORV_TLS_PROBE, RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto touch = reinterpret_cast<char* (*)()>(dlsym(library, "orv_tls_probe_touch"));
    ASSERT_NE(touch, nullptr);
    static std::mutex mutex;
    static std::condition_variable touched;
    static int count = 0;
    constexpr int kThreads = 300;
    for (int i = 0; i < kThreads; ++i)
        std::thread([touch] {
            touch();
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++count;
            }
            touched.notify_all();
            // Never ends: the process exits around it.
            std::mutex never;
            std::unique_lock<std::mutex> hold(never);
            std::condition_variable().wait(hold, [] { return false; });
        }).detach();
    std::unique_lock<std::mutex> lock(mutex);
    touched.wait(lock, [] { return count == kThreads; });
}

// Under AddressSanitizer the leak check at exit must survive such blocks;
// GCC 12's runtime crashed in it ("Tracer caught signal 11") unless the test
// main turns its __tls_get_addr interception off.
TEST(TestMain, TheLeakCheckSurvivesDynamicTlsBlocks)
{
#if !defined(ORV_ADDRESS_SANITIZER)
    GTEST_SKIP() << "only meaningful under AddressSanitizer";
#endif
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(length, 0);
    self[length] = 0;
    const OrvTest::ProcessResult child = OrvTest::RunCommand(
        "ORV_TLS_PROBE_CHILD=1 " + OrvTest::ShellQuote(self) +
        " --gtest_filter=TestMainChild.ThreadsHoldDynamicTlsBlocksThroughExit 2>&1");
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output.find("Tracer caught"), std::string::npos) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}
} // namespace
