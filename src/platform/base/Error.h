// An error as the platform reports it: a domain, a code and user info.
#pragma once

#include <string>

#include "platform/base/Value.h"

namespace platform {

// The user-info key of an error's readable description.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";

struct Error {
    std::string domain;
    long code = 0;
    Value userInfo;

    Error() = default;
    Error(std::string d, long c, Value info = Value()) : domain(std::move(d)), code(c), userInfo(std::move(info)) {}
    // Shorthand for an error whose user info holds only a description.
    static Error withDescription(std::string domain, long code, std::string description);

    // The description in the user info, else "The operation couldn't be completed. (<domain> error <code>.)".
    std::string localizedDescription() const;
    // "Error Domain=<domain> Code=<code> \"<description>\"", as diagnostic lines print errors.
    std::string description() const;
    bool operator==(const Error&) const = default;
};

}  // namespace platform
