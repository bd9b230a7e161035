// DataDetector: finds links, phone numbers and dates in plain text, the way
// attributed labels make tappable links of them. What it knows:
//   links: "http://", "https://", "ftp://" and "mailto:" URLs, host names that
//     begin with "www." (given "http://"), and e-mail addresses (as "mailto:");
//   phone numbers: 7 to 15 digits with an optional leading "+", written with
//     spaces, dashes, dots and parentheses between them;
//   dates: "YYYY-MM-DD" with an optional " HH:MM" (UTC), days that exist only.
// Addresses are not detected. Punctuation that ends a sentence is not part of a
// link. Results come in text order and never overlap; links win over numbers.
//
// Ranges are byte offsets into the UTF-8 text. Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/AttributedString.h"

namespace platform::ui {

// The phone's checking type numbers.
enum class TextCheckingType : uint64_t { Date = 8, Address = 16, Link = 32, PhoneNumber = 2048 };

struct TextCheckingResult {
    TextCheckingType type = TextCheckingType::Link;
    CharRange range{};
    std::string url{};                                 // Link
    std::string phoneNumber{};                         // PhoneNumber
    std::map<std::string, std::string> components{};  // Address
    std::optional<Date> date{};                        // Date
    std::optional<std::string> timeZone{};             // Date: a zone name, when the text gave one
    double duration = 0;                               // Date
};

class DataDetector {
public:
    // Types: an or of TextCheckingType values; other bits are ignored.
    explicit DataDetector(uint64_t types) : types_(types) {}
    uint64_t types() const { return types_; }
    std::vector<TextCheckingResult> matches(const std::string& text, CharRange range) const;

private:
    uint64_t types_;
};

}  // namespace platform::ui
