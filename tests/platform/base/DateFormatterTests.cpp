/*
 * Checks the conversion between points in time and text, in both directions, across locales,
 * styles, patterns and time zones. Dates are seconds since 1970 in UTC, and most tests fix both
 * locale and zone so that the machine's settings cannot change the outcome. The formatter tests
 * cover output first, then parsing, then which setting wins when styles, patterns, the bundle's
 * language or the default zone change. The time zone tests at the end check the calendar
 * arithmetic beneath. Tests that change the default zone, the main bundle's language or TZ alter
 * state shared by the whole process and reset it before they end.
 */
#include "platform/base/DateFormatter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "platform/base/Bundle.h"
#include "support/TestSupport.h"

using platform::Date;
using platform::DateFormatter;
using platform::TimeZone;
using Style = DateFormatter::Style;

namespace {

// Saturday, 12 December 2026, 04:47:05 UTC; and 16:05:00 the same day.
constexpr Date kMorning{1797050825};
// 40675 seconds after kMorning, that is 11:17:55 later on the same UTC day.
constexpr Date kAfternoon{1797091500};
// 3 February 1970: a day whose number differs from its month's.
constexpr Date kThirdOfFebruary{33 * 86400};

// Builds a formatter whose locale and zone are both explicit, so neither the bundle's language nor
// the process's default zone plays a part.
DateFormatter utcFormatter(const char* locale, Style dateStyle, Style timeStyle) {
    DateFormatter f(dateStyle, timeStyle);
    f.setLocale(locale);
    f.setTimeZone(TimeZone::gmt());
    return f;
}

// Each row pairs a date style with a time style. kMorning falls on 12/12 and cannot show whether
// day or month comes first, so kThirdOfFebruary does: "03/02/1970" in British English, "2/3/70" in
// American. With both styles at None the result is empty. One second before 1970 must read
// 31.12.69, so negative times round down to the earlier day.
TEST(DateFormatterTest, StylesPerLocale) {
    struct Case {
        const char* locale;
        Style date, time;
        Date when;
        std::string expected;
    };
    const Case cases[] = {
        // British English, the app's: day first, a 24-hour clock.
        {"en", Style::Short, Style::None, kMorning, "12/12/2026"},
        {"en", Style::Short, Style::None, kThirdOfFebruary, "03/02/1970"},
        {"en", Style::None, Style::Short, kMorning, "04:47"},
        {"en", Style::None, Style::Short, kAfternoon, "16:05"},
        {"en", Style::Short, Style::Short, kMorning, "12/12/2026, 04:47"},
        {"en", Style::Medium, Style::None, kMorning, "12 Dec 2026"},
        {"en", Style::Long, Style::None, kMorning, "12 December 2026"},
        {"en", Style::Full, Style::Short, kMorning, "Saturday 12 December 2026 at 04:47"},
        {"en", Style::None, Style::Long, kMorning, "04:47:05 GMT"},
        {"en_GB", Style::Short, Style::Short, kAfternoon, "12/12/2026, 16:05"},
        {"en", Style::None, Style::None, kMorning, ""},
        // American English: month first, a 12-hour clock.
        {"en_US", Style::Short, Style::None, kMorning, "12/12/26"},
        {"en_US", Style::Short, Style::None, kThirdOfFebruary, "2/3/70"},
        {"en_US", Style::None, Style::Short, kMorning, "4:47 AM"},
        {"en_US", Style::None, Style::Short, kAfternoon, "4:05 PM"},
        {"en_US", Style::Short, Style::Short, kMorning, "12/12/26, 4:47 AM"},
        {"en_US", Style::Medium, Style::None, kMorning, "Dec 12, 2026"},
        {"en_US", Style::Long, Style::None, kMorning, "December 12, 2026"},
        {"en_US", Style::Full, Style::Short, kMorning, "Saturday, December 12, 2026 at 4:47 AM"},
        {"en_US", Style::None, Style::Long, kMorning, "4:47:05 AM GMT"},
        {"en_US", Style::Short, Style::None, Date{0}, "1/1/70"},
        // German.
        {"de", Style::Short, Style::None, kMorning, "12.12.26"},
        {"de", Style::Short, Style::None, kThirdOfFebruary, "03.02.70"},
        {"de", Style::None, Style::Short, kMorning, "04:47"},
        {"de", Style::None, Style::Short, kAfternoon, "16:05"},
        {"de", Style::Short, Style::Short, kMorning, "12.12.26, 04:47"},
        {"de", Style::Medium, Style::Medium, kMorning, "12.12.2026, 04:47:05"},
        {"de", Style::Long, Style::None, kMorning, "12. Dezember 2026"},
        {"de", Style::Full, Style::Short, kMorning, "Samstag, 12. Dezember 2026 um 04:47"},
        {"de", Style::Short, Style::None, Date{-1}, "31.12.69"},
    };
    for (const auto& c : cases) {
        // The styles are printed as numbers, to tell apart rows that share a locale.
        EXPECT_EQ(utcFormatter(c.locale, c.date, c.time).stringFromDate(c.when), c.expected)
            << c.locale << " " << int(c.date) << "/" << int(c.time);
    }
}

// Quoted text is copied as it stands, and a doubled quote stands for one apostrophe both inside
// and outside quotes: "''HH''" gives '04'. On the 12-hour clock, hour 0 is 12 AM and hour 12 is 12
// PM. The German short month for March is the full "März", whereas the short weekday carries a
// dot, "Di.". The fraction 1.25 is exact in binary, so "01.250" involves no rounding.
TEST(DateFormatterTest, Patterns) {
    struct Case {
        const char* locale;
        const char* pattern;
        Date when;
        std::string expected;
    };
    const Case cases[] = {
        {"en", "EEEE", kMorning, "Saturday"},
        {"de", "EEEE", kMorning, "Samstag"},
        {"de", "EEE", Date{951782400}, "Di."},
        {"en", "EEEE h:mm a", kAfternoon, "Saturday 4:05 PM"},
        {"de", "EEEE HH:mm", kAfternoon, "Samstag 16:05"},
        {"en", "HH:mm", Date{0}, "00:00"},
        {"en", "h a", Date{0}, "12 AM"},
        {"en", "h a", Date{12 * 3600}, "12 PM"},
        {"en", "d.M.yy", Date{951782400}, "29.2.00"},
        {"en", "yyyy-MM-dd", Date{951782400}, "2000-02-29"},
        {"en", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", Date{1399360089}, "2014-05-06T07:08:09Z"},
        {"en", "yyyy-MM-dd'T'HH:mm:ssZ", Date{1399360089}, "2014-05-06T07:08:09+0000"},
        {"en", "MM/dd/yyyy", kMorning, "12/12/2026"},
        {"en", "'o''clock' hh 'it''s'", kMorning, "o'clock 04 it's"},
        {"en", "''HH''", kMorning, "'04'"},
        {"en", "ss.SSS", Date{1.25}, "01.250"},
        {"en", "MMM MMMM", Date{1774747800}, "Mar March"},
        {"de", "MMM MMMM", Date{1774747800}, "März März"},
        {"en", "yyyy-MM-dd", Date{-62135596800.0}, "0001-01-01"},
        {"en", "ZZZZ ZZZZZ", kMorning, "GMT Z"},
    };
    for (const auto& c : cases) {
        DateFormatter f;
        f.setLocale(c.locale);
        f.setTimeZone(TimeZone::gmt());
        // The formatter was made without styles, so this pattern alone decides the output.
        f.setDateFormat(c.pattern);
        EXPECT_EQ(f.stringFromDate(c.when), c.expected) << c.locale << " " << c.pattern;
    }
}

// One pattern prints the same offset in four notations. Z has no colon, ZZZZ adds GMT and a colon,
// ZZZZZ has the colon alone, and z drops the leading zero of the hours and omits minutes that are
// zero.
TEST(DateFormatterTest, TimeZonesShiftFieldsAndOffsets) {
    DateFormatter f;
    f.setLocale("en");
    f.setDateFormat("yyyy-MM-dd HH:mm Z ZZZZ ZZZZZ z");
    // The sum is negated as a whole, so the half hour counts westward too: 04:47 less 4:30 is
    // 00:17, still on the 12th.
    f.setTimeZone(TimeZone::forSecondsFromGMT(-(4 * 3600 + 30 * 60)));
    EXPECT_EQ(f.stringFromDate(kMorning), "2026-12-12 00:17 -0430 GMT-04:30 -04:30 GMT-4:30");
    // Half an hour further west the local time is 23:47, so the date has to fall back to the 11th
    // as well.
    f.setTimeZone(TimeZone::forSecondsFromGMT(-5 * 3600));
    EXPECT_EQ(f.stringFromDate(kMorning), "2026-12-11 23:47 -0500 GMT-05:00 -05:00 GMT-5");
    // In the other direction, 16:05 plus 14 hours is 06:05 on the 13th.
    f.setTimeZone(TimeZone::forSecondsFromGMT(14 * 3600));
    EXPECT_EQ(f.stringFromDate(kAfternoon), "2026-12-13 06:05 +1400 GMT+14:00 +14:00 GMT+14");
}

TEST(DateFormatterTest, DefaultTimeZoneIsTheProcesssUnlessSet) {
    DateFormatter f;
    f.setLocale("en");
    f.setDateFormat("HH:mm");
    // The default is changed after the formatter was made, yet the next call shows 05:47, so the
    // zone is looked up when formatting and not stored at construction.
    TimeZone::setDefaultTimeZone(TimeZone::forSecondsFromGMT(3600));
    EXPECT_EQ(f.stringFromDate(kMorning), "05:47");
    // A zone set on the formatter takes precedence over the default, which is still one hour ahead
    // here.
    f.setTimeZone(TimeZone::gmt());
    EXPECT_EQ(f.stringFromDate(kMorning), "04:47");
    // The default belongs to the whole process, so it is cleared to keep later tests from
    // inheriting it.
    TimeZone::setDefaultTimeZone(std::nullopt);
    EXPECT_TRUE(TimeZone::defaultTimeZone().isSystem());
}

// Fields missing from the pattern start at 1 January 1970, 00:00:00, so "01.250" alone parses to
// 1.25. An offset in the text is subtracted: 09:08:09+0200 is 07:08:09 UTC. In "yyyyMMddHHmmss"
// nothing separates the fields, so each may take only as many digits as it has letters. The year
// 26 is read as 2026, and "am" is accepted in lower case. Impossible values are refused rather
// than carried over, so 30 February does not become 2 March. Leftover text also fails.
TEST(DateFormatterTest, ParsesWhatItWrites) {
    struct Case {
        const char* locale;
        const char* pattern;
        std::string text;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"en", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", "2014-05-06T07:08:09Z", Date{1399360089}},
        {"en", "yyyy-MM-dd'T'HH:mm:ssZ", "2014-05-06T09:08:09+0200", Date{1399360089}},
        {"en", "yyyy-MM-dd'T'HH:mm:ssZ", "2014-05-06T07:08:09Z", Date{1399360089}},
        {"en", "yyyy-MM-dd'T'HH:mm:ssZ", "2014-05-06T02:08:09-05:00", Date{1399360089}},
        {"en", "yyyyMMddHHmmss", "20140506070809", Date{1399360089}},
        {"en", "MM/dd/yyyy", "02/29/2000", Date{951782400}},
        {"en", "M/d/yy, h:mm a", "12/12/26, 4:47 PM", Date{1797050820 + 12 * 3600}},
        {"en", "M/d/yy, h:mm a", "12/12/26, 12:05 am", Date{1797091500 - 16 * 3600}},
        {"de", "EEEE, d. MMMM y", "Samstag, 12. Dezember 2026", Date{1797050825 - (4 * 3600 + 47 * 60 + 5)}},
        {"en", "ss.SSS", "01.250", Date{1.25}},
        // Text that does not match, or names no real date.
        {"en", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", "2014-05-06 07:08:09Z", std::nullopt},
        {"en", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", "2014-05-06T07:08:09", std::nullopt},
        {"en", "yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'", "2014-05-06T07:08:09Z trailing", std::nullopt},
        {"en", "yyyy-MM-dd", "2014-02-30", std::nullopt},
        {"en", "yyyy-MM-dd", "2013-02-29", std::nullopt},
        {"en", "yyyy-MM-dd", "2014-13-01", std::nullopt},
        {"en", "HH:mm", "24:00", std::nullopt},
        {"en", "HH:mm", "12:60", std::nullopt},
        {"en", "h a", "13 PM", std::nullopt},
        {"en", "yyyy", "", std::nullopt},
        {"en", "MMMM", "Dezember", std::nullopt},
    };
    for (const auto& c : cases) {
        DateFormatter f;
        f.setLocale(c.locale);
        // Applies to the texts that name no zone; where the pattern reads an offset, that offset
        // decides instead.
        f.setTimeZone(TimeZone::gmt());
        f.setDateFormat(c.pattern);
        EXPECT_EQ(f.dateFromString(c.text), c.expected) << c.pattern << " " << c.text;
    }
}

// 06:47 in a zone two hours ahead is 04:47 UTC. The expected value is five seconds below kMorning
// because the pattern has no seconds, and they count as zero.
TEST(DateFormatterTest, ParsingUsesTheFormattersZoneWhenTheTextHasNone) {
    DateFormatter f;
    f.setLocale("en");
    f.setDateFormat("yyyy-MM-dd HH:mm");
    f.setTimeZone(TimeZone::forSecondsFromGMT(2 * 3600));
    EXPECT_EQ(f.dateFromString("2026-12-12 06:47"), Date{1797050820});
}

// The last call wins. After setTimeStyle the pattern reads "HH:mm", derived from the German short
// time style, and nothing of "yyyy" remains.
TEST(DateFormatterTest, SettingAStyleDropsThePattern) {
    DateFormatter f = utcFormatter("de", Style::None, Style::None);
    f.setDateFormat("yyyy");
    EXPECT_EQ(f.dateFormat(), "yyyy");
    f.setTimeStyle(Style::Short);
    EXPECT_EQ(f.dateFormat(), "HH:mm");
    EXPECT_EQ(f.stringFromDate(kMorning), "04:47");
}

TEST(DateFormatterTest, LocaleFollowsTheBundleUnlessSet) {
    platform::Bundle& bundle = platform::Bundle::main();
    // No locale is set on purpose. The same formatter then has to follow two language changes, so
    // it must ask the bundle each time it formats.
    DateFormatter f(Style::Short, Style::None);
    f.setTimeZone(TimeZone::gmt());
    bundle.setPreferredLocalizations({"de"});
    EXPECT_EQ(f.stringFromDate(kMorning), "12.12.26");
    bundle.setPreferredLocalizations({"en"});
    EXPECT_EQ(f.stringFromDate(kMorning), "12/12/2026");
    // The main bundle is shared with other tests, so the language choice is withdrawn again.
    bundle.setPreferredLocalizations({});
}

// Relative words depend on the current time, so these tests run on a clock they set themselves.
class RelativeDateFormatterTest : public testsupport::VirtualClockTest {};

TEST_F(RelativeDateFormatterTest, TodayYesterdayAndTomorrowReadAsWords) {
    // Fixes "now" at 04:47:05 UTC on 12 December 2026; the expectations below count from that day.
    loop().useVirtualClock(kMorning);
    struct Case {
        const char* locale;
        Date when;
        std::string expected;
    };
    // Calendar days decide, not elapsed hours. Five hours before now is 23:47 on the 11th and
    // reads "Gestern", while kAfternoon, more than eleven hours ahead, is still "Today". Two days
    // back there is no word any more and the usual short date returns. Only the date part is
    // replaced; the time keeps the locale's style.
    const Case cases[] = {
        {"en", kAfternoon, "Today, 16:05"},
        {"de", kAfternoon, "Heute, 16:05"},
        {"en_US", Date{kMorning.secondsSince1970 - 86400}, "Yesterday, 4:47 AM"},
        {"de", Date{kMorning.secondsSince1970 - 5 * 3600}, "Gestern, 23:47"},
        {"de", Date{kMorning.secondsSince1970 + 86400}, "Morgen, 04:47"},
        {"en", Date{kMorning.secondsSince1970 - 2 * 86400}, "10/12/2026, 04:47"},
    };
    for (const auto& c : cases) {
        DateFormatter f = utcFormatter(c.locale, Style::Short, Style::Short);
        f.setDoesRelativeDateFormatting(true);
        EXPECT_EQ(f.stringFromDate(c.when), c.expected) << c.locale << " " << c.when.secondsSince1970;
    }
}

// Splits a time into calendar fields and joins them again. Weekdays count from Sunday as 1, so the
// Thursday of 1 January 1970 is 5 and a Saturday is 7. The second before 1970 has to be 23:59:59
// on the day before, which division rounding toward zero would get wrong.
TEST(TimeZoneTest, ComponentsAndBackAgree) {
    struct Case {
        Date when;
        int offset;
        long long year;
        int month, day, hour, minute, second, weekday;
    };
    const Case cases[] = {
        {Date{0}, 0, 1970, 1, 1, 0, 0, 0, 5},
        {Date{-1}, 0, 1969, 12, 31, 23, 59, 59, 4},
        {Date{951782400}, 0, 2000, 2, 29, 0, 0, 0, 3},
        {kMorning, 0, 2026, 12, 12, 4, 47, 5, 7},
        {kMorning, -5 * 3600, 2026, 12, 11, 23, 47, 5, 6},
        {Date{-62135596800.0}, 0, 1, 1, 1, 0, 0, 0, 2},  // 1 January of the year 1, a Monday
    };
    for (const auto& c : cases) {
        TimeZone zone = TimeZone::forSecondsFromGMT(c.offset);
        platform::DateComponents k = zone.components(c.when);
        EXPECT_EQ(k.year, c.year) << c.when.secondsSince1970;
        EXPECT_EQ(k.month, c.month) << c.when.secondsSince1970;
        EXPECT_EQ(k.day, c.day) << c.when.secondsSince1970;
        EXPECT_EQ(k.hour, c.hour) << c.when.secondsSince1970;
        EXPECT_EQ(k.minute, c.minute) << c.when.secondsSince1970;
        EXPECT_EQ(k.second, c.second) << c.when.secondsSince1970;
        EXPECT_EQ(k.weekday, c.weekday) << c.when.secondsSince1970;
        EXPECT_EQ(k.secondsFromGMT, c.offset);
        // The way back needs the offset too: 23:47:05 on the 11th at five hours west must return
        // to kMorning.
        EXPECT_EQ(zone.dateFromComponents(k), c.when) << c.when.secondsSince1970;
    }
}

// Two times share a day only with respect to a zone. One hour east of UTC, lateEvening becomes
// 00:47:04 on the 12th and joins kMorning. Eight hours east, kAfternoon becomes 00:05 on the 13th
// and parts from it.
TEST(TimeZoneTest, SameDayDependsOnTheZone) {
    Date lateEvening{kMorning.secondsSince1970 - 5 * 3600 - 1};  // 23:47:04 on the 11th, UTC
    EXPECT_FALSE(TimeZone::gmt().isSameDay(lateEvening, kMorning));
    EXPECT_TRUE(TimeZone::forSecondsFromGMT(3600).isSameDay(lateEvening, kMorning));
    EXPECT_TRUE(TimeZone::gmt().isSameDay(kMorning, kAfternoon));
    EXPECT_FALSE(TimeZone::forSecondsFromGMT(8 * 3600).isSameDay(kMorning, kAfternoon));
}

TEST(TimeZoneTest, SystemZoneFollowsDaylightSaving) {
    // The system zone as the C library sees it, switched for this test.
    if (!std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) GTEST_SKIP() << "no time zone data";
    const char* saved = std::getenv("TZ");
    // The text is copied because setenv may invalidate the pointer that getenv returned. From here
    // on saved only tells whether TZ was set at all.
    std::string previous = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library take up the new TZ before the zone is used.
    tzset();
    TimeZone zone = TimeZone::system();
    EXPECT_EQ(zone.secondsFromGMT(kMorning), 3600);                 // winter
    EXPECT_EQ(zone.secondsFromGMT(Date{1399360089}), 7200);         // summer
    platform::DateComponents k = zone.components(Date{1399360089});
    // 07:08:09 UTC plus the two hours of summer time.
    EXPECT_EQ(k.hour, 9);
    EXPECT_EQ(zone.dateFromComponents(k), Date{1399360089});
    DateFormatter f;
    f.setLocale("en");
    f.setTimeZone(zone);
    f.setDateFormat("HH:mm z");
    // The system zone prints its own abbreviation, whereas the fixed offsets tested above print
    // forms such as GMT-5.
    EXPECT_EQ(f.stringFromDate(Date{1399360089}), "09:08 CEST");
    // The checks above are EXPECTs, which carry on after a failure, so a failed check does not
    // skip this restore. An unset TZ is unset again, since an empty value would mean something
    // different.
    if (saved) setenv("TZ", previous.c_str(), 1);
    else unsetenv("TZ");
    // Needed a second time, so that the C library does not stay on Berlin time for later tests.
    tzset();
}

}  // namespace
