// Dates as text and back, as the platform's date formatter does it for the
// locales the app speaks ("en", "en_US_POSIX", "de"), plus the time zones and
// the local calendar day that go with it. The app's English is British: "en"
// (and "en_GB") write the day first and a 24-hour clock; "en_US" keeps the
// American order.
//
// Styles: short date en "12/12/2026", en_US "12/12/26", de "12.12.26"; short
// time en "04:47", en_US "4:47 AM", de "04:47"; medium, long and full likewise.
// Patterns: runs of a letter (y yy yyyy, M MM MMM MMMM, d dd, E..EEE EEEE, a,
// h hh, H HH, k, K, m mm, s ss, S.., Z..ZZZZZ, X.., z..zzzz), text in single
// quotes ('' is a quote), everything else as written.
//
// A formatter may be read from any thread while nobody changes it.
#pragma once

#include <optional>
#include <string>

#include "platform/base/Value.h"

namespace platform {

// A date broken into the fields of the Gregorian calendar in some time zone.
struct DateComponents {
    long long year = 1970;
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;
    int second = 0;
    double fraction = 0;  // of the second, 0 <= fraction < 1
    int weekday = 5;      // 1 Sunday .. 7 Saturday
    int secondsFromGMT = 0;
};

class TimeZone {
public:
    // The zone of the system ($TZ or /etc/localtime), with its daylight saving.
    static TimeZone system();
    static TimeZone gmt() { return forSecondsFromGMT(0); }
    static TimeZone forSecondsFromGMT(int seconds);
    // The process's zone: the system's unless setDefaultTimeZone() chose another.
    // Any thread.
    static TimeZone defaultTimeZone();
    static void setDefaultTimeZone(std::optional<TimeZone> zone);  // nullopt: the system's

    bool isSystem() const { return system_; }
    int secondsFromGMT(Date date) const;
    DateComponents components(Date date) const;
    // The date of local components (the weekday is ignored). A local time that
    // daylight saving skips or repeats resolves to one of its neighbours.
    Date dateFromComponents(const DateComponents& components) const;
    // Whether both dates fall on the same calendar day in this zone.
    bool isSameDay(Date a, Date b) const;

    bool operator==(const TimeZone&) const = default;

private:
    TimeZone(bool system, int offset) : system_(system), offset_(offset) {}
    bool system_;
    int offset_;
};

class DateFormatter {
public:
    enum class Style { None, Short, Medium, Long, Full };

    DateFormatter() = default;
    DateFormatter(Style dateStyle, Style timeStyle) : dateStyle_(dateStyle), timeStyle_(timeStyle) {}

    // Setting a style drops a pattern set before, as on the platform.
    void setDateStyle(Style style);
    void setTimeStyle(Style style);
    Style dateStyle() const { return dateStyle_; }
    Style timeStyle() const { return timeStyle_; }
    void setDateFormat(std::string pattern) { pattern_ = std::move(pattern); }
    // The pattern in use: the one set, or the styles' pattern for the locale.
    std::string dateFormat() const;

    // A locale identifier ("de", "en_US_POSIX", ...); empty follows the main
    // bundle's first preferred localization.
    void setLocale(std::string localeIdentifier) { locale_ = std::move(localeIdentifier); }
    std::string locale() const;
    // nullopt follows the process's default zone.
    void setTimeZone(std::optional<TimeZone> zone) { timeZone_ = zone; }
    TimeZone timeZone() const;
    // With a date style (and no pattern), today, yesterday and tomorrow read as
    // words ("Today", "Gestern") in place of the date.
    void setDoesRelativeDateFormatting(bool relative) { relative_ = relative; }

    std::string stringFromDate(Date date) const;
    // The whole text must match the pattern; fields the pattern lacks are taken
    // from 1970-01-01 00:00:00. nullopt for text that does not match or names
    // no real date (a 30 February, an hour 25).
    std::optional<Date> dateFromString(const std::string& text) const;

    // The styles' patterns for a locale ("" for Style::None).
    static std::string datePattern(Style style, const std::string& localeIdentifier);
    static std::string timePattern(Style style, const std::string& localeIdentifier);

private:
    Style dateStyle_ = Style::None;
    Style timeStyle_ = Style::None;
    std::optional<std::string> pattern_;
    std::string locale_;
    std::optional<TimeZone> timeZone_;
    bool relative_ = false;
};

}  // namespace platform
