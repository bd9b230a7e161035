// JSON text <-> Value. Objects become dictionaries, arrays arrays, integers
// Integer (those beyond 64 bits Real), other numbers Real, true/false Bool and
// null a null Value. Malformed input is an answer (nullopt plus an Error), never
// an exception. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

// The error domain of JSON failures; codes are kJsonError*.
inline constexpr const char* kJsonErrorDomain = "VNHJSONErrorDomain";
inline constexpr long kJsonErrorSyntax = 1;
inline constexpr long kJsonErrorTooDeep = 2;
inline constexpr long kJsonErrorUnsupportedValue = 3;

// Nesting beyond this is refused, so that hostile input cannot exhaust the stack.
inline constexpr size_t kJsonMaxDepth = 512;

// Parses a whole text (any top-level value; trailing garbage is an error).
std::optional<Value> parseJson(std::string_view text, Error* error = nullptr);
std::optional<Value> parseJson(const Bytes& utf8, Error* error = nullptr);

// Compact JSON text (keys in sorted order), or pretty-printed with four-space
// indents. Dates, data, objects and non-finite reals cannot be written: nullopt.
std::optional<std::string> writeJson(const Value& value, bool pretty = false, Error* error = nullptr);

}  // namespace platform
