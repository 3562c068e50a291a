// The UTC stamps of label keys, projects, exports and logs, against date(1).

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <string>

#include "common/testsupport.h"
#include "misc/timestamp.h"

TEST(Timestamp, UtcTimesAsDateWritesThem)
{
    for (std::time_t time : {std::time_t(0), std::time_t(951782400), std::time_t(1709647629), std::time_t(4102444799)})
    {
        SCOPED_TRACE(time);
        const OrvTest::ProcessResult date =
            OrvTest::RunCommand("TZ=Asia/Tokyo date -u -d @" + std::to_string(time) + " +%Y-%m-%dT%H:%M:%SZ");
        ASSERT_EQ(date.exitCode, 0) << date.output;
        EXPECT_EQ(FormatTimestamp(time) + "\n", date.output);
    }
    // A time without a calendar year is no stamp.
    EXPECT_EQ(FormatTimestamp(std::numeric_limits<std::time_t>::max()), "");

    const std::string now = GetCurrentTimestamp();
    ASSERT_EQ(now.size(), 20u) << now;
    EXPECT_EQ(now.back(), 'Z');
}
