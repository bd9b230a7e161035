#include "platform/base/Error.h"

namespace platform {

Error Error::withDescription(std::string domain, long code, std::string description) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = Value(std::move(description));
    return Error(std::move(domain), code, Value(std::move(info)));
}

std::string Error::localizedDescription() const {
    if (const std::string* text = userInfo[kLocalizedDescriptionKey].asString()) return *text;
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

std::string Error::description() const {
    return "Error Domain=" + domain + " Code=" + std::to_string(code) + " \"" + localizedDescription() + "\"";
}

}  // namespace platform
