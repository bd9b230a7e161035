#include "platform/net/URLRequest.h"

#include <algorithm>
#include <strings.h>

namespace platform::net {

std::optional<std::string> headerValue(const HeaderFields& fields, const std::string& name) {
    for (const auto& [key, value] : fields)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

void URLRequest::setValueForHTTPHeaderField(std::optional<std::string> value, const std::string& name) {
    auto same = [&](const auto& field) { return strcasecmp(field.first.c_str(), name.c_str()) == 0; };
    auto it = std::find_if(headerFields.begin(), headerFields.end(), same);
    if (!value) {
        headerFields.erase(std::remove_if(headerFields.begin(), headerFields.end(), same), headerFields.end());
        return;
    }
    if (it != headerFields.end()) it->second = std::move(*value);
    else headerFields.emplace_back(name, std::move(*value));
}

}  // namespace platform::net
