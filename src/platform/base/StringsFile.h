// Reader of ".strings" tables, the localized string tables of the bundle:
//
//     /* A comment */
//     "GAMES_SINGULAR" = "%@ game";   // another comment
//     KEY = "unquoted keys and values are allowed";
//     "SHORTCUT";                      // means "SHORTCUT" = "SHORTCUT";
//
// Quoted strings know the escapes \" \' \\ \n \t \r \a \b \f \v, octal \ooo and
// \Uxxxx (a UTF-16 unit; a surrogate pair makes one character); any other
// escaped character stands for itself. Text is UTF-8 (a byte-order mark is
// skipped); files that start with a UTF-16 byte-order mark are converted first.
// A later entry with the same key replaces an earlier one.
//
// The parser is meant for untrusted bytes: it never reads past its input, and
// every fault (bad UTF-8, an unterminated string or comment, a missing "=" or
// ";", a bad \U escape) fails the whole table with an error that names the line.
//
// Any thread; no shared state.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"

namespace platform {

class StringsFile {
public:
    using Table = std::map<std::string, std::string>;

    // The platform's error for an unreadable property list: the description says
    // "line N: what", and the user info's "line" holds N.
    static constexpr const char* kErrorDomain = "NSCocoaErrorDomain";
    static constexpr long kErrorCodeCorrupt = 3840;
    static constexpr long kErrorCodeUnreadable = 260;  // the file cannot be read

    static std::optional<Table> parse(std::string_view text, Error* error = nullptr);
    static std::optional<Table> readFile(const std::string& path, Error* error = nullptr);
};

}  // namespace platform
