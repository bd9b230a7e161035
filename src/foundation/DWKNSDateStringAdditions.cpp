#include "foundation/DWKNSDateStringAdditions.h"

#include <cmath>

#include "foundation/DWKNSStringAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr double kSixDays = 518400;

using platform::localized;

}  // namespace

std::string shortLocalizedDateString(platform::Date date) {
    // Locale and zone are looked up when it formats, so one formatter serves all.
    static const platform::DateFormatter formatter(platform::DateFormatter::Style::Short,
                                                   platform::DateFormatter::Style::Short);
    return formatter.stringFromDate(date);
}

std::string localizedTimeIntervalSinceNow(platform::Date date) {
    platform::Date now = platform::currentDate();
    double t = date.secondsSince1970 - now.secondsSince1970;  // negative for the past

    if (platform::TimeZone::defaultTimeZone().isSameDay(now, date)) {
        // The counts go into DURATION_AGO_FORMAT_STRING, whose German "vor" takes
        // the dative: "vor einer Minute".
        std::string text;
        if (t > -60) {
            const int64_t seconds = int64_t(-t);
            // Less than a second ago (or a clock a little ahead) is no count of seconds.
            if (seconds <= 0) return localized("DURATION_JUST_NOW");
            text = pluralizedStringForInteger(seconds, "TIME_DURATION_SECOND", DWKGrammaticalCase::Dative);
        } else {
            // Whole minutes, halves away from zero (90 s are 2 minutes).
            int64_t minutes = std::llround(-t / 60);
            text = pluralizedStringForInteger(minutes % 60, "TIME_DURATION_MINUTE", DWKGrammaticalCase::Dative);
            // From 3570 s on the minutes round to 60; that is shown as the hour
            // it is ("1 hour ago"), not as "0 minutes"; a whole hour names no minutes.
            if (minutes >= 60) {
                const std::string hours =
                    pluralizedStringForInteger(minutes / 60, "TIME_DURATION_HOUR", DWKGrammaticalCase::Dative);
                text = minutes % 60 == 0
                           ? hours
                           : platform::format(localized("DURATION_COMBINE_HOURS_AND_MINUTES_FORMAT_STRING"), hours, text);
            }
        }
        return platform::format(localized("DURATION_AGO_FORMAT_STRING"), text);
    }
    if (t > -kSixDays) {
        // Weekday and time joined as the short date joins its date and time:
        // "Monday, 14:30", "Montag, 14:30".
        platform::DateFormatter weekday;
        weekday.setDateFormat("EEEE, " +
                              platform::DateFormatter::timePattern(platform::DateFormatter::Style::Short,
                                                                   weekday.locale()));
        return weekday.stringFromDate(date);
    }
    return shortLocalizedDateString(date);
}
