#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/crashdump/crashhandlers.h"

using namespace Platform::CrashHandlers;

namespace
{
void SetZone(const char* zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

// The crash path's local time against the C library's, field by field.
void ExpectLikeLocaltime(time_t when, const Detail::LocalTimeTable& table)
{
    struct tm expected;
    localtime_r(&when, &expected);
    const Detail::CivilTime local = Detail::ToLocal(when, table);
    EXPECT_EQ(local.year, expected.tm_year + 1900) << when;
    EXPECT_EQ(local.month, expected.tm_mon + 1) << when;
    EXPECT_EQ(local.day, expected.tm_mday) << when;
    EXPECT_EQ(local.hour, expected.tm_hour) << when;
    EXPECT_EQ(local.minute, expected.tm_min) << when;
    EXPECT_EQ(local.second, expected.tm_sec) << when;
}
} // namespace

// Fixed zones east and west of UTC, over leap days, centuries and the epoch.
TEST(CrashHandlers, LocalTimeMatchesTheCLibraryInFixedZones)
{
    std::mt19937_64 random(5);
    for (const char* zone : {"UTC0", "XYZ-5:45", "XYZ+9:30", "XYZ-14"})
    {
        SCOPED_TRACE(zone);
        SetZone(zone);
        const Detail::LocalTimeTable table = Detail::MakeLocalTimeTable(1700000000);
        EXPECT_EQ(table.offsetBefore, table.offsetAfter);
        // 2000-02-29, 2100-03-01 and the hours around the epoch.
        for (time_t when : {time_t(951782400), time_t(4107542400), time_t(0), time_t(-1), time_t(86399)})
            ExpectLikeLocaltime(when, table);
        for (int i = 0; i < 2000; ++i)
            ExpectLikeLocaltime(static_cast<time_t>(random() % 5000000000ull), table);
    }
}

// A change of offset found ahead of time applies from its first second.
TEST(CrashHandlers, LocalTimeFollowsTheNextChangeOfOffset)
{
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 30 March 2024 12:00 UTC; summer time starts 31 March 01:00 UTC.
    const Detail::LocalTimeTable table = Detail::MakeLocalTimeTable(1711800000);
    EXPECT_EQ(table.offsetBefore, 3600);
    EXPECT_EQ(table.offsetAfter, 7200);
    EXPECT_EQ(table.changeAt, 1711846800);
    for (time_t when : {time_t(1711800000), time_t(1711846799), time_t(1711846800), time_t(1711846800 + 86400 * 60)})
        ExpectLikeLocaltime(when, table);

    // From summer: the change back in October.
    const Detail::LocalTimeTable autumn = Detail::MakeLocalTimeTable(1720000000);
    EXPECT_EQ(autumn.offsetBefore, 7200);
    EXPECT_EQ(autumn.offsetAfter, 3600);
    EXPECT_EQ(autumn.changeAt, 1729990800); // 27 October 2024 01:00 UTC
    for (time_t when : {time_t(1729990799), time_t(1729990800)})
        ExpectLikeLocaltime(when, autumn);
}

TEST(CrashHandlers, StemNamesFolderTimeBuildAndRevision)
{
    SetZone("UTC0");
    const time_t when = 1709647620; // 5 March 2024 14:07 UTC
    SetIdentification("5120", "main-4f2a");
    SetFolder("/dumps");
    EXPECT_EQ(ComposeStem(when), "/dumps/2024-03-05-(14-07)-5120-main-4f2a");
    // Without a folder the stem stays relative (the working folder), never
    // the file system's root.
    SetFolder("");
    EXPECT_EQ(ComposeStem(when), "2024-03-05-(14-07)-5120-main-4f2a");
    EXPECT_EQ(LastStem(), "");
}
