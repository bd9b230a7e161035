/*
 * Packs the service's own errors into platform errors and reads such errors back into the answers
 * callers act on. The packing keeps the service's code and message on the outer error and puts a
 * second, finer code beneath it in the user info; the tests that follow judge by domain, outer
 * code and that inner error. Nothing here keeps state.
 */
#include "platform/gamekit/GameKitError.h"

namespace platform::gamekit {

Error gameKitError(long code, const std::string& description) {
    return Error(kGameKitErrorDomain, code, Value(Dictionary{{kLocalizedDescriptionKey, Value(description)}}));
}

Error gameKitError(const GameServiceError& error) {
    Dictionary info{{kLocalizedDescriptionKey, Value(error.message)}};
    // Zero means no finer reason was given, so no inner error is attached;
    // isServiceUnreachableError reads that absence as an outage.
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
    const auto underlying = underlyingError(error);
    // An inner error of another domain counts as code 0, which matches no case below.
    const long code = underlying && underlying->domain == kGameKitServerErrorDomain ? underlying->code : 0;
    if (error.code == GameServiceErrorInvalidParameter || error.code == GameServiceErrorInvalidPlayer) {
        switch (code) {
        case kGameServiceNameTooLongCode: return SignInRefusal::NameTooLong;
        case kGameServiceNameInvisibleCode: return SignInRefusal::NameInvisible;
        case kGameServiceNameLookAlikeCode: return SignInRefusal::NameLookAlike;
        default: return SignInRefusal::None;
        }
    }
    if (error.code != GameServiceErrorInvalidCredentials && error.code != GameServiceErrorUserDenied)
        return SignInRefusal::None;
    switch (code) {
    case kGameServiceNameTakenCode: return SignInRefusal::NameTaken;
    case kSecretFileUnusableCode: return SignInRefusal::SecretFileUnusable;
    case kSecretFileUnreadableCode: return SignInRefusal::SecretFileUnreadable;
    default: break;
    }
    // With InvalidCredentials, code 5170 has already returned SecretFileUnusable, while 0 or an
    // unlisted code ends here as SecretRefused; UserDenied with the same code gives None.
    return error.code == GameServiceErrorInvalidCredentials ? SignInRefusal::SecretRefused : SignInRefusal::None;
}

std::optional<Error> underlyingError(const Error& error) {
    auto held = error.userInfo[kUnderlyingErrorKey].objectAs<Error>();
    if (!held) return std::nullopt;
    return *held;
}

}  // namespace platform::gamekit
