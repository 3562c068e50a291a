#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "common/testsupport.h"
#include "misc/systeminfo.h"

TEST(SystemInfo, WorkingDirectoryFollowsChdir)
{
    const std::string dir = std::filesystem::canonical(OrvTest::MakeScratchDir("cwd")).string();
    const std::string before = GetWorkingDirectory();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(GetWorkingDirectory(), dir);
    ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(SystemInfo, MemoryStatusAgreesWithSysconf)
{
    MemoryStatus status = GetSystemMemoryStatus();
    const uint64_t pages = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES));
    const uint64_t pageSize = static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE));
    EXPECT_NEAR(static_cast<double>(status.totalPhys), static_cast<double>(pages * pageSize), 64.0 * 1024 * 1024);
    EXPECT_GT(status.availPhys, 0u);
    EXPECT_LE(status.availPhys, status.totalPhys);
    EXPECT_LE(status.memoryLoad, 100u);
    EXPECT_GT(status.totalVirtual, 0u);
    EXPECT_LE(status.availVirtual, status.totalVirtual);
}

TEST(SystemInfo, WorkingSetGrowsWithTouchedMemory)
{
    const uint64_t before = GetProcessWorkingSetSize();
    EXPECT_GT(before, 0u);
    constexpr size_t kBytes = 256u << 20;
    std::unique_ptr<char[]> block(new char[kBytes]);
    std::memset(block.get(), 1, kBytes);
    const uint64_t after = GetProcessWorkingSetSize();
    EXPECT_GE(after, before + kBytes / 2);
    EXPECT_EQ(block[kBytes - 1], 1);
}
