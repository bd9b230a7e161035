/*
 * Checks how a date is worded in English and German: as time elapsed if it lies earlier on the
 * same local day, otherwise as a weekday or a short date. The wording depends on three settings
 * outside the arguments: the current time, the default time zone and the preferred language. The
 * fixture fixes the zone and puts the clock under the test's control, so a test sets the time and
 * language before it asks for a text.
 */
#include "foundation/DWKNSDateStringAdditions.h"

#include <gtest/gtest.h>

#include "platform/base/Bundle.h"
#include "platform/base/DateFormatter.h"
#include "support/TestSupport.h"

using platform::Date;
using platform::TimeZone;

namespace {

// Saturday, 12 December 2026: 04:47:05 and 16:05:00 UTC.
constexpr double kMorning = 1797050825;
// Late enough that 15 hours and 55 minutes earlier, 00:10, is still the same day.
constexpr double kAfternoon = 1797091500;

// "Now" on the virtual clock, the zone fixed, the language chosen per case.
class DateStringAdditionsTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        TimeZone::setDefaultTimeZone(TimeZone::gmt());
    }
    // The default zone and the main bundle's languages outlive the fixture, so they are reset
    // here; otherwise a later test in the same process would inherit them.
    void TearDown() override {
        TimeZone::setDefaultTimeZone(std::nullopt);
        platform::Bundle::main().setPreferredLocalizations({});
        VirtualClockTest::TearDown();
    }
    void setNow(double secondsSince1970) { loop().useVirtualClock(Date{secondsSince1970}); }
    void setLanguage(const std::string& language) { platform::Bundle::main().setPreferredLocalizations({language}); }
};

TEST_F(DateStringAdditionsTest, EarlierTodayReadsAsSecondsMinutesAndHoursAgo) {
    setNow(kAfternoon);
    struct Case {
        const char* language;
        double secondsAgo;
        std::string expected;
    };
    // Below a minute the seconds are cut off; from there on minutes are rounded, halves upwards,
    // and only then split into hours. So 3569 seconds, 59.48 minutes, stay at 59, while 3570 are
    // 59.5 and become 60, which reads as one hour. A minute part of zero is left out, as in 2
    // hours and 29 seconds.
    const Case cases[] = {
        {"en", 0, "just now"},
        {"en", 0.5, "just now"},                         // under a second
        {"en", 1, "1 second ago"},
        {"en", 59, "59 seconds ago"},
        {"en", 59.9, "59 seconds ago"},                  // whole seconds, cut off
        {"en", 60, "1 minute ago"},
        {"en", 89, "1 minute ago"},
        {"en", 90, "2 minutes ago"},                     // 1.5 minutes round up
        {"en", 150, "3 minutes ago"},                    // halves away from zero, not to even
        {"en", 3569, "59 minutes ago"},
        {"en", 3570, "1 hour ago"},                      // rounds to 60 minutes: the hour, not "0 minutes"
        {"en", 3600, "1 hour ago"},
        {"en", 3601, "1 hour ago"},
        {"en", 61 * 60, "1 hour and 1 minute ago"},
        {"en", 100 * 60, "1 hour and 40 minutes ago"},
        {"en", 2 * 3600 + 29, "2 hours ago"},
        {"en", 15 * 3600 + 55 * 60, "15 hours and 55 minutes ago"},  // just after midnight
        // German counts one with the article, in the dative that "vor" takes.
        {"de", 0, "gerade eben"},
        {"de", 1, "vor einer Sekunde"},
        {"de", 2, "vor 2 Sekunden"},
        {"de", 59, "vor 59 Sekunden"},
        {"de", 60, "vor einer Minute"},
        {"de", 90, "vor 2 Minuten"},
        {"de", 3570, "vor einer Stunde"},
        {"de", 61 * 60, "vor einer Stunde und einer Minute"},
        {"de", 100 * 60, "vor einer Stunde und 40 Minuten"},
        {"de", 2 * 3600 + 60, "vor 2 Stunden und einer Minute"},
        {"de", 15 * 3600 + 55 * 60, "vor 15 Stunden und 55 Minuten"},
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(localizedTimeIntervalSinceNow(Date{kAfternoon - c.secondsAgo}), c.expected)
            << c.language << " " << c.secondsAgo;
    }
}

TEST_F(DateStringAdditionsTest, OtherDaysReadAsWeekdayOrDate) {
    setNow(kMorning);  // Saturday morning
    // Taking off the time of day, 4:47:05, gives Saturday's midnight, and 3.5 hours more give
    // Friday 20:30. That is little more than eight hours before now, yet it reads as a weekday,
    // because the calendar day decides and not the time elapsed.
    const double yesterdayEvening = kMorning - (4 * 3600 + 47 * 60 + 5) - 3.5 * 3600;  // Friday 20:30
    struct Case {
        const char* language;
        double when;
        std::string expected;
    };
    // The weekday form ends at exactly 6 * 86400 = 518400 seconds back. Tomorrow takes the weekday
    // form too, so it reads the same as the moment one second short of six days ago.
    const Case cases[] = {
        {"en", yesterdayEvening, "Friday, 20:30"},           // weekday and time, joined like the date's
        {"de", yesterdayEvening, "Freitag, 20:30"},
        {"en", kMorning - 5 * 86400 - 3600, "Monday, 03:47"},
        {"de", kMorning - 5 * 86400 - 3600, "Montag, 03:47"},
        {"en", kMorning - 518399, "Sunday, 04:47"},          // just under six days
        {"en", kMorning - 518400, "06/12/2026, 04:47"},      // six days: the date, day first
        {"en", kMorning - 8 * 86400, "04/12/2026, 04:47"},
        {"de", kMorning - 8 * 86400, "04.12.26, 04:47"},
        {"en", kMorning + 86400, "Sunday, 04:47"},           // tomorrow
    };
    for (const auto& c : cases) {
        setLanguage(c.language);
        EXPECT_EQ(localizedTimeIntervalSinceNow(Date{c.when}), c.expected) << c.language << " " << c.when;
    }
}

TEST_F(DateStringAdditionsTest, TheDayIsTheLocalOne) {
    setNow(kMorning);  // 04:47 UTC, 05:47 an hour east
    setLanguage("en");
    // 5 hours and 17 minutes are 317 minutes, the figure the second expectation splits up again.
    const Date lateFriday{kMorning - 5 * 3600 - 17 * 60};  // 23:30 UTC on Friday
    EXPECT_EQ(localizedTimeIntervalSinceNow(lateFriday), "Friday, 23:30");
    // Neither the clock nor the date changes, only the zone: both moments now fall on Saturday, at
    // 05:47 and 00:30, so the same date switches from weekday to elapsed time.
    TimeZone::setDefaultTimeZone(TimeZone::forSecondsFromGMT(3600));  // 00:30 on Saturday there
    EXPECT_EQ(localizedTimeIntervalSinceNow(lateFriday), "5 hours and 17 minutes ago");
}

TEST_F(DateStringAdditionsTest, ShortDateAndTime) {
    setLanguage("en");
    EXPECT_EQ(shortLocalizedDateString(Date{kAfternoon}), "12/12/2026, 16:05");
    setLanguage("de");
    EXPECT_EQ(shortLocalizedDateString(Date{kAfternoon}), "12.12.26, 16:05");
    // Nine hours on from 16:05 is 01:05 the next day, so the zone must shift the date as well as
    // the time.
    TimeZone::setDefaultTimeZone(TimeZone::forSecondsFromGMT(9 * 3600));
    EXPECT_EQ(shortLocalizedDateString(Date{kAfternoon}), "13.12.26, 01:05");
}

}  // namespace
