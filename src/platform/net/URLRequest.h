// A URL request and the HTTP response head that answers it, as plain values.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/Value.h"

namespace platform::net {

// Values as the phone platform numbers them. The stand-in keeps no HTTP cache,
// so the policy is carried but changes nothing.
enum class URLRequestCachePolicy {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3
};

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The value of a header field, its name compared without regard to case.
std::optional<std::string> headerValue(const HeaderFields& fields, const std::string& name);

// One line of a response head as the server sent it: a status line starts a
// new response (its fields are dropped), "Name: value" adds a field (both
// trimmed), anything else is ignored.
void applyResponseHeadLine(std::string_view line, HeaderFields& fields);

struct URLRequest {
    static constexpr double kDefaultTimeoutInterval = 60.0;

    std::string url;
    std::string httpMethod = "GET";
    HeaderFields headerFields;
    std::optional<Bytes> httpBody;
    URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    // The longest the connection may stand idle (no byte moving either way)
    // before it fails with "timed out"; not a limit on the whole transfer.
    double timeoutInterval = kDefaultTimeoutInterval;
    // False: a redirect is not followed but is the answer itself (its status,
    // head and body), as when the platform's delegate refuses to follow one.
    bool followsRedirects = true;

    URLRequest() = default;
    explicit URLRequest(std::string u) : url(std::move(u)) {}
    URLRequest(std::string u, URLRequestCachePolicy policy, double timeout)
        : url(std::move(u)), cachePolicy(policy), timeoutInterval(timeout) {}

    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const {
        return headerValue(headerFields, name);
    }
    // Replaces the field (case-insensitive name); an empty optional removes it.
    void setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& name);
};

struct HTTPURLResponse {
    // The URL that answered (after redirects).
    std::string url;
    long statusCode = 0;
    HeaderFields headerFields;

    std::optional<std::string> valueForHTTPHeaderField(const std::string& name) const {
        return headerValue(headerFields, name);
    }
};

}  // namespace platform::net
