#include "Views/Workspaces/RelativeDate.hpp"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace quibo;

TEST(RelativeDate, NamesTheLargestWholeUnitThatHasPassed) {
    // Noon in mid-June, local time, so that no month or day boundary is near.
    const auto at = [](QDate date, QTime time) { return double(QDateTime(date, time).toSecsSinceEpoch()); };
    const double now = at(QDate(2026, 6, 15), QTime(12, 0));
    constexpr double minute = 60, hour = 3600, day = 86400;
    struct Case { double ago; const char* text; };
    const Case cases[] = {
        {0, "now"},
        {0.4, "now"},
        {1, "1 second ago"},
        {45, "45 seconds ago"},
        {minute, "1 minute ago"},
        {2 * minute + 30, "2 minutes ago"},
        {59 * minute, "59 minutes ago"},
        {hour, "1 hour ago"},
        {3 * hour + 59 * minute, "3 hours ago"},
        {23 * hour, "23 hours ago"},
        {25 * hour, "yesterday"},
        {day + 23 * hour, "yesterday"},
        {2 * day, "2 days ago"},
        {6 * day, "6 days ago"},
        {7 * day, "last week"},
        {20 * day, "2 weeks ago"},
        {now - at(QDate(2026, 5, 14), QTime(12, 0)), "last month"},
        {now - at(QDate(2026, 2, 1), QTime(9, 0)), "4 months ago"},
        {now - at(QDate(2025, 6, 15), QTime(11, 0)), "last year"},
        {now - at(QDate(2019, 1, 1), QTime(0, 0)), "7 years ago"},
        // A clock set back shows a date ahead.
        {-5 * minute, "in 5 minutes"},
        {-day - hour, "tomorrow"},
        {-3 * day, "in 3 days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(relativeDate(now - c.ago, now), QString::fromUtf8(c.text));
    }
}
