// The game service's errors as the platform reports them: domain
// "GKErrorDomain" with the service's codes; a session-limit refusal carries an
// underlying error of domain "GKServerErrorDomain", code 5068, in the user
// info under "NSUnderlyingError". Any thread.
#pragma once

#include <string>

#include "platform/base/Error.h"
#include "platform/gamekit/service/GameServiceTypes.h"

namespace platform::gamekit {

inline constexpr const char* kGameKitErrorDomain = "GKErrorDomain";
inline constexpr const char* kGameKitServerErrorDomain = "GKServerErrorDomain";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

// Posted (object: the local player) whenever the local player's sign-in state
// or identity changes, on the main thread, before the sign-in handler runs.
inline constexpr const char* kPlayerAuthenticationDidChangeNotificationName =
    "GKPlayerAuthenticationDidChangeNotificationName";

// Posted (object: the local player) on the main thread when another player
// asked the local player to be friends or answered his request (accepted or
// declined it): the friend list and the requests received may have changed.
// The user info names those players (kFriendsChangedPlayerIDsKey: an array
// of player ids).
inline constexpr const char* kLocalPlayerFriendsDidChangeNotificationName = "GKLocalPlayerFriendsDidChangeNotification";
inline constexpr const char* kFriendsChangedPlayerIDsKey = "playerIDs";

// Posted (object: the session) on the main thread when the game service could
// not be reached by a call after it answered the one before, or answers
// again after it could not be reached (GameKitSession::isServiceReachable).
inline constexpr const char* kGameServiceReachabilityDidChangeNotificationName =
    "GKGameServiceReachabilityDidChangeNotification";

// A refusal because the match was not as the call took it to be (changed
// since, another's turn, a participant gone): HTTP 409 on the wire.
inline bool isMatchConflictCode(long code) {
    return code == GameServiceErrorInvalidState || code == GameServiceErrorInvalidTurn ||
           code == GameServiceErrorInvalidParticipant;
}

// The call did not reach the service, or the service could not serve it (its
// storage away): a communications failure that names no limit.
bool isServiceUnreachableError(const Error& error);
// The service judged the call and refused what it asked. Not so a call that
// did not reach it or that it could not serve now (a communications failure,
// a limit that says to try again later included), nor one made with a
// sign-in it no longer knows (the app signs in anew): those are asked again
// later, and count for nothing where refusals are counted.
bool isRefusalOfTheCall(const Error& error);

// Why the service refused a sign-in, as far as it says: the name is an
// account this device never signed in to (kGameServiceNameTakenCode
// underneath a refusal), or the account knows the device but not its secret
// (a refusal for credentials with nothing underneath); the name can be no
// account's (too long, characters a person cannot see, like another's: the
// service's codes underneath an invalid parameter). None for any other
// failure, the service's hold after wrong secrets included when it names no
// reason.
// Or the sign-in was not asked for at all: the file that keeps the player's
// secret on this computer holds none and none can be made in it
// (kSecretFileUnusableCode underneath), or it cannot be read
// (kSecretFileUnreadableCode).
enum class SignInRefusal {
    None,
    NameTaken,
    SecretRefused,
    SecretFileUnusable,
    SecretFileUnreadable,
    NameTooLong,
    NameInvisible,
    NameLookAlike,
};
SignInRefusal signInRefusalOf(const Error& error);
// Under a refusal for credentials that the client gives itself, before it
// asks the service: the secret file cannot be used (the error's description
// names the file and why).
inline constexpr long kSecretFileUnusableCode = 5170;
inline constexpr long kSecretFileUnreadableCode = 5171;

Error gameKitError(long code, const std::string& description);
Error gameKitError(const GameServiceError& error);
// The underlying error of an error's user info, when there is one.
std::optional<Error> underlyingError(const Error& error);

}  // namespace platform::gamekit
