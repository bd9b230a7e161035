#include "platform/gamekit/GameKitError.h"

namespace platform::gamekit {

Error gameKitError(long code, const std::string& description) {
    return Error(kGameKitErrorDomain, code, Value(Dictionary{{kLocalizedDescriptionKey, Value(description)}}));
}

Error gameKitError(const GameServiceError& error) {
    Dictionary info{{kLocalizedDescriptionKey, Value(error.message)}};
    if (error.underlyingCode != 0) {
        auto underlying = std::make_shared<Error>(
            Error::withDescription(kGameKitServerErrorDomain, error.underlyingCode, error.message));
        info[kUnderlyingErrorKey] = Value::object(underlying);
    }
    return Error(kGameKitErrorDomain, error.code, Value(info));
}

bool isServiceUnreachableError(const Error& error) {
    return error.domain == kGameKitErrorDomain && error.code == GameServiceErrorCommunicationsFailure &&
           !underlyingError(error);
}

std::optional<Error> underlyingError(const Error& error) {
    auto held = error.userInfo[kUnderlyingErrorKey].objectAs<Error>();
    if (!held) return std::nullopt;
    return *held;
}

}  // namespace platform::gamekit
