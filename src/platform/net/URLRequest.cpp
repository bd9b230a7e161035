/*
 * Looks up, fills and edits header lists, which are plain vectors of name and value pairs kept in
 * the order they were added. Lookup and editing ignore the case of names, while the line parser
 * appends each field as it comes, so a repeated name gives several entries and lookup returns the
 * first.
 */
#include "platform/net/URLRequest.h"

#include <algorithm>
#include <strings.h>

namespace platform::net {

std::optional<std::string> headerValue(const HeaderFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

namespace {

std::string trimmed(std::string_view s) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

void applyResponseHeadLine(std::string_view line, HeaderFields& fields) {
    if (line.substr(0, 5) == "HTTP/") {
        fields.clear();
        return;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = trimmed(line.substr(0, colon));
    if (name.empty()) return;
    // The split is at the first colon, so "Host: a:80" gives "Host" and "a:80".
    fields.emplace_back(std::move(name), trimmed(line.substr(colon + 1)));
}

void URLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& name) {
    auto same = [&](const auto& field) { return strcasecmp(field.first.c_str(), name.c_str()) == 0; };
    auto it = std::find_if(headerFields.begin(), headerFields.end(), same);
    if (!value) {
        // Removal takes out every field of that name, whereas setting a value overwrites just the
        // first.
        headerFields.erase(std::remove_if(headerFields.begin(), headerFields.end(), same), headerFields.end());
        return;
    }
    if (it != headerFields.end()) it->second = std::move(*value);
    else headerFields.emplace_back(name, std::move(*value));
}

}  // namespace platform::net
