// The date formatter's small pattern engine and the calendar arithmetic under
// it. Calendar days are counted from 1970-01-01 with the proleptic Gregorian
// rules (days_from_civil / civil_from_days), so no C library time function is
// needed except localtime_r for the system zone's offset.
#include "platform/base/DateFormatter.h"

#include <cmath>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/NumberFormatter.h"
#include "platform/base/RunLoop.h"

namespace platform {

namespace {

// --- Calendar arithmetic ---

long long floorDiv(long long a, long long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Years are counted from March, so the leap day comes last and shifts no other month; January and
// February belong to the year before. An era is 400 years or 146097 days, and 719468 puts day 0 at
// 1970-01-01. For that date y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 * 146097
// + 135080 - 719468 is 0.
long long daysFromCivil(long long y, int m, int d) {
    y -= m <= 2;
    // Rounding down keeps yoe within 0 to 399 for negative years too: y = -1 gives era -1 and yoe
    // 399.
    long long era = floorDiv(y, 400);
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, again with years starting in March. Day 0 becomes 719468, so era
// is 4 and doe 135080; yoe is 369, doy 306 and mp 10, which is January, day 1, of the March year
// 1969.
void civilFromDays(long long z, long long& y, int& m, int& d) {
    z += 719468;
    long long era = floorDiv(z, 146097);
    long long doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365; without that, the last days of a year
    // would slip into the next one.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March year, so the calendar year is one higher.
    y += m <= 2;
}

bool isLeapYear(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table unchecked.
int daysInMonth(long long y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// Rounds down rather than towards zero, so the fraction and the time of day are never negative
// before 1970. With offset 0, -0.5 gives whole -1, fraction 0.5, day -1 and second 86399, which is
// 23:59:59.5 on 1969-12-31.
DateComponents componentsAtOffset(double seconds, int offset) {
    DateComponents c;
    double whole = std::floor(seconds);
    c.fraction = seconds - whole;
    long long t = (long long)whole + offset;
    long long days = floorDiv(t, 86400);
    long long secondOfDay = t - days * 86400;
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = int(secondOfDay / 3600);
    c.minute = int(secondOfDay / 60 % 60);
    c.second = int(secondOfDay % 60);
    // 1 is Sunday and 7 Saturday. Day 0 gives 4 + 1 = 5, Thursday; day -1 gives 4, Wednesday. The
    // floor division keeps the result in range for negative days.
    c.weekday = int((days + 4) - floorDiv(days + 4, 7) * 7) + 1;  // 1970-01-01 was a Thursday
    c.secondsFromGMT = offset;
    return c;
}

// The mutex and the override below are allocated once and never freed, so code that still formats
// dates during exit finds them alive.
std::mutex& defaultZoneMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::optional<TimeZone>& defaultZoneOverride() {
    static auto* zone = new std::optional<TimeZone>();
    return *zone;
}

// --- Locale texts ---

bool german(const std::string& locale) { return isGermanLocale(locale); }
// Only a locale that names the US counts. Plain "en", which the bundle reports by default for a
// locale that is not German, gets the British patterns and the 24-hour clock.
bool american(const std::string& locale) { return locale.rfind("en_US", 0) == 0 || locale.rfind("en-US", 0) == 0; }

// The weekday tables start with Sunday and the month tables with January, to match weekday - 1 and
// month - 1 as the index.
const char* const kWeekdaysEn[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kWeekdaysShortEn[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekdaysDe[] = {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};
const char* const kWeekdaysShortDe[] = {"So.", "Mo.", "Di.", "Mi.", "Do.", "Fr.", "Sa."};
const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsShortEn[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsDe[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                 "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
const char* const kMonthsShortDe[] = {"Jan.", "Feb.", "März", "Apr.", "Mai",  "Juni",
                                      "Juli", "Aug.", "Sept.", "Okt.", "Nov.", "Dez."};
const char* const kAmPm[] = {"AM", "PM"};

// count is the number of pattern letters: four or more choose the full names, fewer the short
// ones. The parser passes 4 or 3 just to pick a table.
const char* const* weekdayNames(const std::string& locale, int count) {
    if (german(locale)) return count >= 4 ? kWeekdaysDe : kWeekdaysShortDe;
    return count >= 4 ? kWeekdaysEn : kWeekdaysShortEn;
}
const char* const* monthNames(const std::string& locale, int count) {
    if (german(locale)) return count >= 4 ? kMonthsDe : kMonthsShortDe;
    return count >= 4 ? kMonthsEn : kMonthsShortEn;
}

// --- Patterns ---

struct Token {
    char letter = 0;  // 0: literal text
    int count = 0;
    std::string text;
};

bool isPatternLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits a pattern into runs of one letter and literal text. Text in single quotes is literal, a
// doubled quote stands for one quote inside or outside them, and an unclosed quote runs to the
// end. "HH 'o''clock'" gives H with count 2 and the literal " o'clock".
std::vector<Token> tokenize(const std::string& pattern) {
    std::vector<Token> tokens;
    // Neighbouring literals are merged, so the space before a quoted word and the word itself form
    // one token.
    auto literal = [&](const std::string& s) {
        if (!tokens.empty() && tokens.back().letter == 0) tokens.back().text += s;
        else tokens.push_back(Token{0, 0, s});
    };
    size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        if (c == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal("'");
                i += 2;
                continue;
            }
            std::string text;
            ++i;
            while (i < pattern.size()) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += pattern[i++];
            }
            literal(text);
        } else if (isPatternLetter(c)) {
            size_t j = i;
            while (j < pattern.size() && pattern[j] == c) ++j;
            tokens.push_back(Token{c, int(j - i), ""});
            i = j;
        } else {
            literal(std::string(1, c));
            ++i;
        }
    }
    return tokens;
}

// The width counts digits without the sign, and longer numbers are not cut: -5 at width 4 gives
// "-0005", 2024 at width 1 gives "2024".
std::string padded(long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    if (value < 0) out += '-';
    if (int(digits.size()) < width) out.append(size_t(width) - digits.size(), '0');
    return out + digits;
}

// Works on the magnitude so that hours and minutes carry no sign of their own: -12600 gives
// "-0330", or "-03:30" with the colon. Seconds of the offset are dropped.
std::string offsetText(int offset, bool colon, bool withMinutes = true) {
    int magnitude = offset < 0 ? -offset : offset;
    std::string text(1, offset < 0 ? '-' : '+');
    text += padded(magnitude / 3600, 2);
    if (withMinutes) {
        if (colon) text += ':';
        text += padded(magnitude / 60 % 60, 2);
    }
    return text;
}

// 19800 gives "GMT+05:30" in the long form and "GMT+5:30" in the short one; 3600 gives "GMT+1" in
// the short form, without minutes. Zero is plain "GMT" in both.
std::string gmtText(int offset, bool longForm) {
    if (offset == 0) return "GMT";
    if (longForm) return "GMT" + offsetText(offset, true);
    int magnitude = offset < 0 ? -offset : offset;
    std::string text = offset < 0 ? "GMT-" : "GMT+";
    text += std::to_string(magnitude / 3600);
    if (magnitude / 60 % 60) {
        text += ':';
        text += padded(magnitude / 60 % 60, 2);
    }
    return text;
}

std::string formatField(const Token& t, const DateComponents& c, const std::string& locale, Date date,
                        const TimeZone& zone) {
    // Midnight and noon both show as 12, and 13 as 1.
    int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
    switch (t.letter) {
        case 'y':
        case 'Y':
        case 'u':
            // Only exactly two letters shorten the year: 2024 gives "24". The added 100 keeps the
            // result positive for negative years, so -1 gives "99".
            if (t.count == 2) return padded(((c.year % 100) + 100) % 100, 2);
            return padded(c.year, t.count);
        case 'M':
        case 'L':
            if (t.count >= 3) return monthNames(locale, t.count)[c.month - 1];
            return padded(c.month, t.count);
        case 'd': return padded(c.day, t.count);
        case 'E':
        case 'c':
        case 'e':
            if ((t.letter != 'E') && t.count <= 2) return padded(c.weekday, t.count);
            return weekdayNames(locale, t.count)[c.weekday - 1];
        case 'a': return kAmPm[c.hour < 12 ? 0 : 1];
        case 'h': return padded(hour12, t.count);
        case 'H': return padded(c.hour, t.count);
        case 'k': return padded(c.hour == 0 ? 24 : c.hour, t.count);
        case 'K': return padded(c.hour % 12, t.count);
        case 'm': return padded(c.minute, t.count);
        case 's': return padded(c.second, t.count);
        case 'S': {
            // Truncated, not rounded: 59.9996 s never shows as 60.
            std::string digits = padded((long long)(c.fraction * 1e9), 9);
            if (t.count <= 9) return digits.substr(0, size_t(t.count));
            return digits + std::string(size_t(t.count - 9), '0');
        }
        case 'Z':
            // For an offset of 19800, one to three letters give "+0530", four "GMT+05:30" and more
            // "+05:30"; in the last form zero is "Z".
            if (t.count <= 3) return offsetText(c.secondsFromGMT, false);
            if (t.count == 4) return gmtText(c.secondsFromGMT, true);
            return c.secondsFromGMT == 0 ? "Z" : offsetText(c.secondsFromGMT, true);
        case 'X':
        case 'x':
            // Only the capital letter writes zero as "Z"; the small one gives "+00" for a single
            // letter. A single letter also drops the minutes of a whole hour: 7200 gives "+02",
            // but 19800 still gives "+0530".
            if (t.letter == 'X' && c.secondsFromGMT == 0) return "Z";
            if (t.count == 1) return offsetText(c.secondsFromGMT, false, c.secondsFromGMT % 3600 != 0);
            return offsetText(c.secondsFromGMT, t.count == 3 || t.count == 5);
        case 'z':
            if (t.count <= 3 && zone.isSystem()) {
                // The system's own abbreviation (CET, CEST, ...) when it has one.
                std::time_t seconds = std::time_t(std::floor(date.boundedSeconds()));
                std::tm tm{};
                // Zones without letters for a name report a signed number such as "+03"; those
                // fall through to the GMT form, here "GMT+3".
                if (localtime_r(&seconds, &tm) && tm.tm_zone && tm.tm_zone[0] && tm.tm_zone[0] != '+' &&
                    tm.tm_zone[0] != '-')
                    return tm.tm_zone;
            }
            return gmtText(c.secondsFromGMT, t.count >= 4);
        default:
            // Letters this engine does not know stand for themselves.
            return std::string(size_t(t.count), t.letter);
    }
}

// Tells the parser which neighbouring fields have no text between them to mark where one number
// ends. Months of three or more letters are names and so do not count.
bool isNumericField(const Token& t) {
    switch (t.letter) {
        case 'y': case 'Y': case 'u': case 'd': case 'h': case 'H': case 'k': case 'K': case 'm': case 's':
        case 'S':
            return true;
        case 'M': case 'L': return t.count <= 2;
        default: return false;
    }
}

// Keeps a word from being read as pattern letters: in an unquoted "Today" the d, a and y would
// turn into the day, AM or PM and the year.
std::string quotedLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The result is still a pattern, so the joining word is quoted. The long styles give "d MMMM y
// 'at' HH:mm", the others a comma; if one part is empty the other stands alone.
std::string joinDateAndTime(const std::string& datePart, const std::string& timePart, DateFormatter::Style dateStyle,
                            const std::string& locale) {
    if (datePart.empty()) return timePart;
    if (timePart.empty()) return datePart;
    bool longForm = dateStyle == DateFormatter::Style::Long || dateStyle == DateFormatter::Style::Full;
    std::string separator = longForm ? (german(locale) ? " 'um' " : " 'at' ") : ", ";
    return datePart + separator + timePart;
}

// --- Parsing ---

class DateParser {
public:
    // Keeps references only, so the text and the locale must outlive the parser; dateFromString
    // holds both for the whole parse.
    DateParser(const std::string& text, const std::string& locale) : text_(text), locale_(locale) {}

    // Walks the tokens once, without going back. The whole text must be used up, so trailing
    // characters fail. After a failure c may be partly filled and must not be used.
    bool parse(const std::vector<Token>& tokens) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.letter == 0) {
                if (text_.compare(pos_, t.text.size(), t.text) != 0) return false;
                pos_ += t.text.size();
                continue;
            }
            // A numeric field right before another numeric field takes exactly
            // its width ("yyyyMMdd"); otherwise as many digits as stand there.
            bool abutting = i + 1 < tokens.size() && isNumericField(tokens[i + 1]) && isNumericField(t);
            if (!field(t, abutting)) return false;
        }
        return pos_ == text_.size();
    }

    DateComponents c;
    // Stays empty when the pattern has no zone field; the formatter's own zone then applies.
    std::optional<int> offset;

private:
    // Reads at most maxCount digits and no sign. With fewer than minCount it fails and leaves pos_
    // where it was.
    bool digits(int minCount, int maxCount, long long& value, size_t& used) {
        value = 0;
        used = 0;
        while (pos_ + used < text_.size() && int(used) < maxCount && text_[pos_ + used] >= '0' &&
               text_[pos_ + used] <= '9') {
            value = value * 10 + (text_[pos_ + used] - '0');
            ++used;
        }
        if (int(used) < minCount) return false;
        pos_ += used;
        return true;
    }

    bool number(const Token& t, bool abutting, long long& value, size_t* used = nullptr) {
        size_t n = 0;
        // The limit of ten digits keeps the value well within a long long.
        bool ok = abutting ? digits(t.count, t.count, value, n) : digits(1, 10, value, n);
        if (used) *used = n;
        return ok;
    }

    // Case-insensitive match of the longest of the names; its index or -1.
    int name(const char* const* names, int count) {
        int best = -1;
        size_t bestLength = 0;
        for (int i = 0; i < count; ++i) {
            std::string n = names[i];
            // Skips names no longer than the best match so far, and those that would run past the
            // end of the text.
            if (n.size() <= bestLength || pos_ + n.size() > text_.size()) continue;
            bool same = true;
            for (size_t k = 0; k < n.size() && same; ++k) {
                char a = text_[pos_ + k], b = n[k];
                // Only A to Z are folded. The bytes of the "ä" in "März" must match exactly, so
                // "märz" is found but "MÄRZ" is not.
                if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
                if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
                same = a == b;
            }
            if (same) {
                best = i;
                bestLength = n.size();
            }
        }
        if (best >= 0) pos_ += bestLength;
        return best;
    }

    // Accepts "Z" (if allowed), "GMT", and a signed offset with or without "GMT" before it.
    // "+0530", "+05:30" and "GMT+5:30" all give 19800, and "+02" gives 7200. Other text fails.
    bool zoneOffset(bool allowZ) {
        if (allowZ && pos_ < text_.size() && text_[pos_] == 'Z') {
            ++pos_;
            offset = 0;
            return true;
        }
        if (text_.compare(pos_, 3, "GMT") == 0) {
            pos_ += 3;
            if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) {
                offset = 0;
                return true;
            }
        }
        if (pos_ >= text_.size() || (text_[pos_] != '+' && text_[pos_] != '-')) return false;
        int sign = text_[pos_] == '-' ? -1 : 1;
        ++pos_;
        long long hours = 0, minutes = 0;
        size_t used = 0;
        if (!digits(1, 2, hours, used)) return false;
        if (pos_ < text_.size() && text_[pos_] == ':') ++pos_;
        // Minutes may be left out, but once a digit follows there must be two.
        if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && !digits(2, 2, minutes, used))
            return false;
        if (hours > 23 || minutes > 59) return false;
        offset = sign * int(hours * 3600 + minutes * 60);
        return true;
    }

    bool field(const Token& t, bool abutting) {
        long long v = 0;
        size_t used = 0;
        switch (t.letter) {
            case 'y':
            case 'Y':
            case 'u':
                if (!number(t, abutting, v, &used)) return false;
                if (t.count == 2 && used == 2) {
                    // Two-digit years fall in the century around now.
                    long long thisYear = TimeZone::gmt().components(currentDate()).year;
                    v += thisYear / 100 * 100;
                    // Moves the year into the hundred years from 79 before this year to 20 after
                    // it. If this year is 2024, "44" stays 2044, while "45" becomes 2045 and then
                    // 1945. Years typed with four digits skip this.
                    if (v > thisYear + 20) v -= 100;
                    else if (v <= thisYear - 80) v += 100;
                }
                c.year = v;
                return true;
            case 'M':
            case 'L':
                if (t.count >= 3) {
                    // Full names are tried first: the short "Jan" would also match the start of
                    // "January" and leave "uary" behind. Either form is accepted, whatever the
                    // pattern asks for.
                    int i = name(monthNames(locale_, 4), 12);
                    if (i < 0) i = name(monthNames(locale_, 3), 12);
                    if (i < 0) return false;
                    c.month = i + 1;
                    return true;
                }
                if (!number(t, abutting, v)) return false;
                if (v < 1 || v > 12) return false;
                c.month = int(v);
                return true;
            case 'd':
                // Only the outer range is checked, as the month and year may come later in the
                // text; dateFromString checks the month's length.
                if (!number(t, abutting, v) || v < 1 || v > 31) return false;
                c.day = int(v);
                return true;
            case 'E': {
                int i = name(weekdayNames(locale_, 4), 7);
                if (i < 0) i = name(weekdayNames(locale_, 3), 7);
                return i >= 0;  // the date's own weekday decides; the text only has to be one
            }
            case 'a': {
                int i = name(kAmPm, 2);
                if (i < 0) return false;
                pm_ = i == 1;
                return true;
            }
            case 'h':
            case 'K':
                if (!number(t, abutting, v)) return false;
                if (t.letter == 'h' ? (v < 1 || v > 12) : (v > 11)) return false;
                // 12 becomes 0, so that adding 12 for PM gives 12 at noon, and midnight stays 0.
                hour12_ = int(v % 12);
                return true;
            case 'H':
            case 'k':
                if (!number(t, abutting, v)) return false;
                if (t.letter == 'H' ? v > 23 : (v < 1 || v > 24)) return false;
                // 24, which only 'k' admits, becomes hour 0 of the same day.
                c.hour = int(v % 24);
                return true;
            case 'm':
                if (!number(t, abutting, v) || v > 59) return false;
                c.minute = int(v);
                return true;
            case 's':
                if (!number(t, abutting, v) || v > 59) return false;
                c.second = int(v);
                return true;
            case 'S':
                if (!number(t, abutting, v, &used)) return false;
                // Divides by the number of digits read, so leading zeros count: "5" is 0.5 and
                // "05" is 0.05.
                c.fraction = double(v) / std::pow(10.0, double(used));
                return true;
            case 'Z':
            case 'X':
            case 'x':
            case 'z':
                return zoneOffset(t.letter != 'x');
            default: {
                // Mirrors formatField: an unknown letter must stand in the text as itself,
                // repeated as often as in the pattern.
                std::string same(size_t(t.count), t.letter);
                if (text_.compare(pos_, same.size(), same) != 0) return false;
                pos_ += same.size();
                return true;
            }
        }
    }

public:
    // 0 to 11, and empty without an 'h' or 'K' field. It is kept apart from c.hour because AM or
    // PM may come before or after the hour; dateFromString joins the two.
    std::optional<int> hour12_;
    bool pm_ = false;

private:
    const std::string& text_;
    const std::string& locale_;
    // Never passes the end of the text, which the compare calls rely on: they throw for a start
    // beyond it.
    size_t pos_ = 0;
};

}  // namespace

// --- TimeZone ---

TimeZone TimeZone::system() { return TimeZone(true, 0); }
TimeZone TimeZone::forSecondsFromGMT(int seconds) { return TimeZone(false, seconds); }

TimeZone TimeZone::defaultTimeZone() {
    std::lock_guard<std::mutex> lock(defaultZoneMutex());
    return defaultZoneOverride().value_or(system());
}

// An empty value returns to the system zone. Formatters without a zone of their own follow at
// their next call, since timeZone() asks each time.
void TimeZone::setDefaultTimeZone(std::optional<TimeZone> zone) {
    std::lock_guard<std::mutex> lock(defaultZoneMutex());
    defaultZoneOverride() = zone;
}

int TimeZone::secondsFromGMT(Date date) const {
    if (!system_) return offset_;
    // Rounds down first, because the conversion to time_t cuts towards zero and would move -0.5 to
    // second 0 instead of -1.
    std::time_t seconds = std::time_t(std::floor(date.boundedSeconds()));
    std::tm tm{};
    if (!localtime_r(&seconds, &tm)) return 0;
    // The offset in force at that instant, daylight saving included, so it can differ between two
    // dates in the same zone.
    return int(tm.tm_gmtoff);
}

DateComponents TimeZone::components(Date date) const {
    double seconds = date.boundedSeconds();
    // The same bounded value serves both the offset lookup and the split, so the two cannot
    // disagree.
    return componentsAtOffset(seconds, secondsFromGMT(Date{seconds}));
}

// Uses the date and time fields only; the weekday and secondsFromGMT in c are ignored.
Date TimeZone::dateFromComponents(const DateComponents& c) const {
    double local = double(daysFromCivil(c.year, c.month, c.day)) * 86400 + c.hour * 3600 + c.minute * 60 +
                   c.second + c.fraction;
    if (!system_) return Date{local - offset_};
    // The offset at the guessed instant, corrected once for a change of offset
    // between the guess and the result.
    int first = secondsFromGMT(Date{local});
    // Suppose the clocks go from +1 h to +2 h at 01:00 UTC. Local 01:30 is first looked up as
    // 01:30 UTC (+2 h), then as 23:30 UTC (+1 h), and gives 00:30 UTC. Local 02:30, which that day
    // skips, gives 01:30 UTC and so shows as 03:30.
    int second = secondsFromGMT(Date{local - first});
    return Date{local - second};
}

bool TimeZone::isSameDay(Date a, Date b) const {
    DateComponents ca = components(a), cb = components(b);
    return ca.year == cb.year && ca.month == cb.month && ca.day == cb.day;
}

// --- DateFormatter ---

void DateFormatter::setDateStyle(Style style) {
    dateStyle_ = style;
    // Drops a pattern set explicitly, which would otherwise go on overriding the styles.
    pattern_.reset();
}

void DateFormatter::setTimeStyle(Style style) {
    timeStyle_ = style;
    pattern_.reset();
}

std::string DateFormatter::locale() const {
    // An unset locale is looked up on each call, so the formatter follows a change of the main
    // bundle's language.
    return locale_.empty() ? Bundle::main().firstPreferredLocalization() : locale_;
}

TimeZone DateFormatter::timeZone() const { return timeZone_.value_or(TimeZone::defaultTimeZone()); }

std::string DateFormatter::datePattern(Style style, const std::string& localeIdentifier) {
    // German, American, British.
    const int form = german(localeIdentifier) ? 0 : american(localeIdentifier) ? 1 : 2;
    const auto pick = [form](const char* de, const char* us, const char* gb) {
        return form == 0 ? de : form == 1 ? us : gb;
    };
    switch (style) {
        case Style::None: return "";
        case Style::Short: return pick("dd.MM.yy", "M/d/yy", "dd/MM/y");
        case Style::Medium: return pick("dd.MM.y", "MMM d, y", "d MMM y");
        case Style::Long: return pick("d. MMMM y", "MMMM d, y", "d MMMM y");
        case Style::Full: return pick("EEEE, d. MMMM y", "EEEE, MMMM d, y", "EEEE d MMMM y");
    }
    return "";
}

std::string DateFormatter::timePattern(Style style, const std::string& localeIdentifier) {
    // A 24-hour clock everywhere but in American English.
    const bool twelveHours = american(localeIdentifier);
    switch (style) {
        case Style::None: return "";
        case Style::Short: return twelveHours ? "h:mm a" : "HH:mm";
        case Style::Medium: return twelveHours ? "h:mm:ss a" : "HH:mm:ss";
        case Style::Long: return twelveHours ? "h:mm:ss a z" : "HH:mm:ss z";
        case Style::Full: return twelveHours ? "h:mm:ss a zzzz" : "HH:mm:ss zzzz";
    }
    return "";
}

std::string DateFormatter::dateFormat() const {
    // An explicit pattern wins over both styles. The relative words are not part of this result,
    // so dateFromString reads calendar dates only.
    if (pattern_) return *pattern_;
    std::string loc = locale();
    return joinDateAndTime(datePattern(dateStyle_, loc), timePattern(timeStyle_, loc), dateStyle_, loc);
}

std::string DateFormatter::stringFromDate(Date date) const {
    std::string loc = locale();
    TimeZone zone = timeZone();
    std::string pattern;
    // The relative words apply only to a date style, not to an explicit pattern.
    if (!pattern_ && relative_ && dateStyle_ != Style::None) {
        long long day = [&](Date d) {
            DateComponents c = zone.components(d);
            return daysFromCivil(c.year, c.month, c.day);
        }(date);
        DateComponents today = zone.components(currentDate());
        // Counts calendar days in the formatter's zone, not spans of 24 hours: at 00:10, a time
        // twenty minutes earlier is already "Yesterday". The difference of -1 to 1, plus 1,
        // indexes the words.
        long long difference = day - daysFromCivil(today.year, today.month, today.day);
        static const char* const kEn[] = {"Yesterday", "Today", "Tomorrow"};
        static const char* const kDe[] = {"Gestern", "Heute", "Morgen"};
        if (difference >= -1 && difference <= 1) {
            std::string word = (german(loc) ? kDe : kEn)[difference + 1];
            pattern = joinDateAndTime(quotedLiteral(word), timePattern(timeStyle_, loc), dateStyle_, loc);
        }
    }
    // Also reached for dates further away than a day. With both styles None the pattern stays
    // empty, and so does the text.
    if (pattern.empty()) pattern = dateFormat();

    DateComponents c = zone.components(date);
    std::string out;
    for (const Token& t : tokenize(pattern)) out += t.letter == 0 ? t.text : formatField(t, c, loc, date, zone);
    return out;
}

std::optional<Date> DateFormatter::dateFromString(const std::string& text) const {
    std::string loc = locale();
    DateParser parser(text, loc);
    if (!parser.parse(tokenize(dateFormat()))) return std::nullopt;
    DateComponents c = parser.c;
    // "12:30 AM" gives hour 0, "12:30 PM" 12 and "3:05 PM" 15. A 12-hour field replaces any hour
    // read by 'H' or 'k'.
    if (parser.hour12_) c.hour = *parser.hour12_ + (parser.pm_ ? 12 : 0);
    // Refuses days the month does not have, such as 30 February, or the 29th outside a leap year,
    // instead of rolling into the next month.
    if (c.day > daysInMonth(c.year, c.month)) return std::nullopt;
    // An offset written in the text takes precedence over the formatter's zone.
    if (parser.offset) return TimeZone::forSecondsFromGMT(*parser.offset).dateFromComponents(c);
    return timeZone().dateFromComponents(c);
}

}  // namespace platform
