// Dates as the game lists show them: a short date and time, or how long ago
// ("5 minutes ago", "vor einer Stunde und 40 Minuten", "Tuesday, 16:47").
// "Now" is the main run loop's date, so tests move it with the virtual clock;
// days are those of the process's default time zone.
//
// Any thread.
#pragma once

#include <string>

#include "platform/base/Value.h"

// The date in the short date style and short time style of the current locale
// ("12/12/2026, 04:47", "12.12.26, 04:47").
std::string shortLocalizedDateString(platform::Date date);

// For a date earlier today: "DURATION_JUST_NOW" within the same second, else
// seconds (under a minute) or minutes, with hours from the 60th minute on (a
// whole hour without "0 minutes"), in the localized "DURATION_AGO_FORMAT_STRING". For a
// date of another day within the last six days: weekday and time. Older:
// shortLocalizedDateString().
std::string localizedTimeIntervalSinceNow(platform::Date date);
