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

bool isRefusalOfTheCall(const Error& error) {
    return error.domain == kGameKitErrorDomain && error.code != GameServiceErrorCommunicationsFailure &&
           error.code != GameServiceErrorNotAuthenticated;
}

SignInRefusal signInRefusalOf(const Error& error) {
    if (error.domain != kGameKitErrorDomain) return SignInRefusal::None;
    if (error.code != GameServiceErrorInvalidCredentials && error.code != GameServiceErrorUserDenied)
        return SignInRefusal::None;
    const auto underlying = underlyingError(error);
    if (underlying && underlying->domain == kGameKitServerErrorDomain && underlying->code == kGameServiceNameTakenCode)
        return SignInRefusal::NameTaken;
    if (underlying && underlying->domain == kGameKitServerErrorDomain && underlying->code == kSecretFileUnusableCode)
        return SignInRefusal::SecretFileUnusable;
    return error.code == GameServiceErrorInvalidCredentials ? SignInRefusal::SecretRefused : SignInRefusal::None;
}

std::optional<Error> underlyingError(const Error& error) {
    auto held = error.userInfo[kUnderlyingErrorKey].objectAs<Error>();
    if (!held) return std::nullopt;
    return *held;
}

}  // namespace platform::gamekit
