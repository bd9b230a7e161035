/*
 * Scans text byte by byte in separate passes for links, dates and phone numbers, then merges the
 * results by position. A pass tries a candidate where a word starts, extends it as far as its form
 * allows and continues after a match. The order of the passes sets the priority: dates are checked
 * against the links found, and phone numbers against both. Candidates are bounded by the end of
 * the clipped range, but the test for a word start also looks at the byte before it. No state is
 * kept between calls.
 */
#include "platform/ui/DataDetector.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace platform::ui {

namespace {

// The cast matters for UTF-8: bytes above 127 may be negative as char, which the ctype functions
// do not accept.
bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Only the text is lowered, so the prefix must be given in lower case. Text that ends within the
// prefix does not match.
bool startsWithNoCase(const std::string& text, size_t at, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (at + i >= text.size() || std::tolower(static_cast<unsigned char>(text[at + i])) != prefix[i]) return false;
    return true;
}

// Characters a URL may hold (ASCII, no spaces or angle brackets or quotes).
bool isUrlChar(char c) {
    return isAlnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// The end of a URL that starts at `from`: its characters, less what ends a
// sentence and unbalanced closing parentheses.
size_t urlEnd(const std::string& text, size_t from, size_t limit) {
    size_t end = from;
    while (end < limit && isUrlChar(text[end])) ++end;
    while (end > from) {
        const char last = text[end - 1];
        if (std::string_view(".,;:!?'").find(last) != std::string_view::npos) {
            --end;
            continue;
        }
        if (last == ')') {
            const auto segment = std::string_view(text).substr(from, end - from);
            if (std::count(segment.begin(), segment.end(), '(') < std::count(segment.begin(), segment.end(), ')')) {
                --end;
                continue;
            }
        }
        break;
    }
    return end;
}

// An "@" before the position counts as part of the word, so the host of a rejected e-mail address
// is not tried as a link of its own.
bool wordStart(const std::string& text, size_t at) { return at == 0 || !(isAlnum(text[at - 1]) || text[at - 1] == '@'); }

bool isHost(std::string_view host) {
    // At least two labels, a last label of two letters or more.
    const size_t dot = host.rfind('.');
    // The last label needs two characters after the dot: "a.b" has its dot at 1 and 1 + 3 exceeds
    // its size of 3, while "a.co" just passes.
    if (dot == std::string_view::npos || dot == 0 || dot + 3 > host.size()) return false;
    for (char c : host.substr(dot + 1))
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    for (char c : host)
        if (!isAlnum(c) && c != '-' && c != '.') return false;
    return host.find("..") == std::string_view::npos;
}

void findLinks(const std::string& text, CharRange range, std::vector<TextCheckingResult>& out) {
    const size_t limit = range.end();
    for (size_t i = range.location; i < limit;) {
        if (!wordStart(text, i)) {
            ++i;
            continue;
        }
        size_t end = 0;
        std::string url;
        for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"})
            if (startsWithNoCase(text, i, scheme)) {
                end = urlEnd(text, i, limit);
                // A scheme with nothing after it is no link. This also rejects a scheme that the
                // range cuts short, since the prefix test looks at the whole text and not at
                // limit.
                if (end <= i + std::char_traits<char>::length(scheme)) end = 0;
                url = text.substr(i, end - i);
                break;
            }
        if (!end && startsWithNoCase(text, i, "www.")) {
            end = urlEnd(text, i, limit);
            const std::string_view candidate(text.data() + i, end - i);
            if (!isHost(candidate.substr(0, candidate.find_first_of("/?#:")))) end = 0;
            else url = "http://" + std::string(candidate);
        }
        if (!end) {
            // An e-mail address: local part, "@", host.
            size_t at = i;
            while (at < limit && (isAlnum(text[at]) || std::string_view("._%+-").find(text[at]) != std::string_view::npos))
                ++at;
            if (at > i && at < limit && text[at] == '@') {
                size_t hostEnd = at + 1;
                while (hostEnd < limit && (isAlnum(text[hostEnd]) || text[hostEnd] == '-' || text[hostEnd] == '.'))
                    ++hostEnd;
                while (hostEnd > at + 1 && text[hostEnd - 1] == '.') --hostEnd;
                if (isHost(std::string_view(text).substr(at + 1, hostEnd - at - 1))) {
                    end = hostEnd;
                    url = "mailto:" + text.substr(i, end - i);
                }
            }
        }
        if (end > i) {
            out.push_back({.type = TextCheckingType::Link, .range = {i, end - i}, .url = url});
            i = end;
        } else {
            ++i;
        }
    }
}

// Ranges are half-open, so neighbours that merely touch, such as 0 to 5 and 5 to 9, do not
// overlap.
bool overlapsAny(const std::vector<TextCheckingResult>& found, CharRange range) {
    for (const auto& r : found)
        if (range.location < r.range.end() && r.range.location < range.end()) return true;
    return false;
}

// Reads exactly count digits without passing limit. The value is meaningful only when the answer
// is true, as a failure may leave a partial number in it.
bool digitsAt(const std::string& text, size_t at, size_t count, size_t limit, int& value) {
    if (at + count > limit) return false;
    value = 0;
    for (size_t k = 0; k < count; ++k) {
        if (!isDigit(text[at + k])) return false;
        value = value * 10 + (text[at + k] - '0');
    }
    return true;
}

void findPhoneNumbers(const std::string& text, CharRange range, const std::vector<TextCheckingResult>& taken,
                      std::vector<TextCheckingResult>& out) {
    const size_t limit = range.end();
    for (size_t i = range.location; i < limit; ++i) {
        const char c = text[i];
        if (!(isDigit(c) || c == '+' || c == '(') || !wordStart(text, i)) continue;
        // end runs ahead over separators while lastDigitEnd stays just past the last digit, so
        // trailing spaces and dashes are left out of the match.
        size_t end = i, digits = 0, lastDigitEnd = i;
        if (text[end] == '+') ++end;
        // A closing parenthesis may be followed by another separator; the others need a digit or
        // "(" next. "(555) 123-4567" is thus read through as 10 digits, while "555 - 1234" stops
        // after its first group.
        for (; end < limit; ++end) {
            const char d = text[end];
            if (isDigit(d)) {
                ++digits;
                lastDigitEnd = end + 1;
            } else if (!(d == ' ' || d == '-' || d == '.' || d == '(' || d == ')')) {
                break;
            } else if (end + 1 < limit && !isDigit(text[end + 1]) && text[end + 1] != '(' && d != ')') {
                break;  // separators stand between digits, one at a time
            }
        }
        // A number glued to letters is part of a word, not a phone number.
        if (lastDigitEnd < limit && std::isalpha(static_cast<unsigned char>(text[lastDigitEnd]))) {
            i = lastDigitEnd;
            continue;
        }
        const CharRange found{i, lastDigitEnd - i};
        // Something written as a date is not a number to call.
        int ignored;
        // Applies even to days that do not exist and when dates were not asked for: "2023-02-30"
        // has 8 digits and would otherwise pass as a phone number.
        const bool dateShaped = digitsAt(text, i, 4, limit, ignored) && i + 4 < limit && text[i + 4] == '-' &&
                                digitsAt(text, i + 5, 2, limit, ignored) && i + 7 < limit && text[i + 7] == '-';
        if (!dateShaped && digits >= 7 && digits <= 15 && !overlapsAny(taken, found)) {
            std::string number = text.substr(i, lastDigitEnd - i);
            out.push_back({.type = TextCheckingType::PhoneNumber, .range = found, .phoneNumber = number});
        }
        // The loop's own increment then lands just past the last digit, so the tail of a rejected
        // number is not tried again.
        if (lastDigitEnd > i) i = lastDigitEnd - 1;
    }
}

void findDates(const std::string& text, CharRange range, const std::vector<TextCheckingResult>& taken,
               std::vector<TextCheckingResult>& out) {
    const size_t limit = range.end();
    // The 10 bytes of "YYYY-MM-DD" must fit, which keeps the fixed offsets below within the text.
    for (size_t i = range.location; i + 10 <= limit; ++i) {
        int year, month, day;
        if (!wordStart(text, i) || !digitsAt(text, i, 4, limit, year) || text[i + 4] != '-' ||
            !digitsAt(text, i + 5, 2, limit, month) || text[i + 7] != '-' || !digitsAt(text, i + 8, 2, limit, day))
            continue;
        size_t end = i + 10;
        if (end < limit && isDigit(text[end])) continue;
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        int hour = 0, minute = 0;
        // A bad time does not spoil the date: "2024-05-01 25:00" gives a range of 10 bytes and
        // midnight, since tm and end change only when the whole time is valid.
        if (end + 6 <= limit && text[end] == ' ' && digitsAt(text, end + 1, 2, limit, hour) && text[end + 3] == ':' &&
            digitsAt(text, end + 4, 2, limit, minute) && hour < 24 && minute < 60 &&
            (end + 6 == limit || !isDigit(text[end + 6]))) {
            tm.tm_hour = hour;
            tm.tm_min = minute;
            end += 6;
        }
        // timegm rewrites its argument, so it works on a copy that can be compared with the day
        // and month as written.
        std::tm check = tm;
        const time_t seconds = timegm(&check);
        // timegm normalises a 31st of April into May: such a day does not exist.
        if (month < 1 || month > 12 || check.tm_mday != day || check.tm_mon != month - 1) continue;
        const CharRange found{i, end - i};
        if (overlapsAny(taken, found)) continue;
        TextCheckingResult result{.type = TextCheckingType::Date, .range = found};
        result.date = Date{double(seconds)};
        out.push_back(result);
        i = end - 1;
    }
}

}  // namespace

std::vector<TextCheckingResult> DataDetector::matches(const std::string& text, CharRange range) const {
    const size_t start = std::min(range.location, text.size());
    // A range past the text becomes empty: location 20 in a text of 10 bytes gives start 10 and
    // length 0. An end below the start, as an overflowing sum gives, is read as the end of the
    // text.
    const CharRange clipped{start, std::min(range.end() < start ? text.size() : range.end(), text.size()) - start};
    std::vector<TextCheckingResult> links, others;
    if (types_ & uint64_t(TextCheckingType::Link)) findLinks(text, clipped, links);
    if (types_ & uint64_t(TextCheckingType::Date)) findDates(text, clipped, links, others);
    std::vector<TextCheckingResult> taken = links;
    taken.insert(taken.end(), others.begin(), others.end());
    if (types_ & uint64_t(TextCheckingType::PhoneNumber)) findPhoneNumbers(text, clipped, taken, others);
    links.insert(links.end(), others.begin(), others.end());
    // The ranges are neither empty nor overlapping, so no two share a location and the unstable
    // sort has no ties to disturb.
    std::sort(links.begin(), links.end(),
              [](const TextCheckingResult& a, const TextCheckingResult& b) { return a.range.location < b.range.location; });
    return links;
}

}  // namespace platform::ui
