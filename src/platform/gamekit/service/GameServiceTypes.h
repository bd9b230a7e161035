// The records and errors of the game service, shared by its rules, its storage,
// its HTTP front and the client layer. Plain values; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/base/Value.h"

namespace platform::gamekit {

// Error codes, the same numbers the client layer reports in "GKErrorDomain".
enum GameServiceErrorCode : long {
    GameServiceErrorUnknown = 1,
    GameServiceErrorCancelled = 2,
    GameServiceErrorCommunicationsFailure = 3,
    GameServiceErrorUserDenied = 4,
    GameServiceErrorInvalidCredentials = 5,
    GameServiceErrorNotAuthenticated = 6,
    GameServiceErrorAuthenticationInProgress = 7,
    GameServiceErrorInvalidPlayer = 8,
    GameServiceErrorMatchRequestInvalid = 13,
    GameServiceErrorInvalidParameter = 17,
    GameServiceErrorMatchDataTooLarge = 20,
    GameServiceErrorTooManySessions = 21,
    GameServiceErrorInvalidParticipant = 22,
    GameServiceErrorInvalidTurn = 23,
    GameServiceErrorInvalidState = 24,
    // An invitation to a player who is not the inviter's friend.
    GameServiceErrorInvitationsDisabled = 25,
};

// The server-side code under a communications failure when a player has too
// many matches running.
inline constexpr long kGameServiceSessionLimitCode = 5068;
// The same when an address or a player asked for more than its share
// (sign-ins, new accounts, withdrawn match requests).
inline constexpr long kGameServiceRateLimitCode = 5069;
// Under a refused sign-in (wrong secret, or held off after wrong secrets): the
// name belongs to an account the caller has never signed in to, as far as the
// service can tell (it showed no token of that account), so the name is taken.
// A refusal without it comes to a device the account knows: its secret changed.
inline constexpr long kGameServiceNameTakenCode = 5070;
// Under a refusal of a name as a parameter (a sign-in under it, a friend
// asked for by it): why no account can have it. Longer than the 64 bytes a
// name may have; holding characters a person cannot see or tell from others
// (controls, zero-width and direction marks, spaces other than the plain one,
// a space at either end, characters Unicode does not assign); or, for a name
// nobody has, looking like another account's name (the same letters from
// another script, say).
inline constexpr long kGameServiceNameTooLongCode = 5071;
inline constexpr long kGameServiceNameInvisibleCode = 5072;
inline constexpr long kGameServiceNameLookAlikeCode = 5073;
// Under the refusal (an invalid parameter) of a call on a match the player
// has no such match: it is not there (it went once nobody listed it), or not
// his (he never was in it, or removed it).
inline constexpr long kGameServiceNoSuchMatchCode = 5074;

struct GameServiceError {
    long code = GameServiceErrorUnknown;
    std::string message;
    long underlyingCode = 0;  // 0: none
    // A refusal for asking too much: in how many seconds asking again may
    // be allowed (0: not said).
    double retryAfterSeconds = 0;
    bool operator==(const GameServiceError&) const = default;
};

// The refusal says the player has no such match (kGameServiceNoSuchMatchCode).
inline bool isNoSuchMatch(const GameServiceError& error) {
    return error.code == GameServiceErrorInvalidParameter && error.underlyingCode == kGameServiceNoSuchMatchCode;
}

// An answer or a refusal.
template <class T>
struct ServiceResult {
    std::optional<T> value;
    std::optional<GameServiceError> error;
    ServiceResult(T v) : value(std::move(v)) {}
    ServiceResult(GameServiceError e) : error(std::move(e)) {}
    bool ok() const { return value.has_value(); }
};
struct Done {};

// Match and participant values, by number as the client layer shows them.
enum ServiceMatchStatus : int { MatchStatusUnknown = 0, MatchStatusOpen = 1, MatchStatusEnded = 2, MatchStatusMatching = 3 };
enum ServiceParticipantStatus : int {
    ParticipantStatusUnknown = 0,
    ParticipantStatusInvited = 1,
    ParticipantStatusDeclined = 2,
    ParticipantStatusMatching = 3,
    ParticipantStatusActive = 4,
    ParticipantStatusDone = 5,
};
enum ServiceMatchOutcome : int {
    MatchOutcomeNone = 0,
    MatchOutcomeQuit = 1,
    MatchOutcomeWon = 2,
    MatchOutcomeLost = 3,
    MatchOutcomeTied = 4,
    MatchOutcomeTimeExpired = 5,
    MatchOutcomeFirst = 6,
};

inline constexpr size_t kMaxMatchDataSize = 64 * 1024;
inline constexpr size_t kMaxMessageSize = 1024;
inline constexpr int kMaxPlayersPerMatch = 16;

struct ServiceAccount {
    std::string playerID;  // "G:" and 16 hex digits
    std::string name;
    std::string alias;
};

struct ServiceParticipant {
    std::string playerID;  // empty: a seat not yet filled by auto-match
    int status = ParticipantStatusUnknown;
    int outcome = MatchOutcomeNone;
    std::optional<double> lastTurnDate;  // seconds since 1970
    bool operator==(const ServiceParticipant&) const = default;
};

struct ServiceMatch {
    std::string matchID;
    int status = MatchStatusUnknown;
    double creationDate = 0;
    std::string message;
    Bytes data;
    bool hasData = false;  // lists carry no data
    int currentIndex = -1;  // -1: nobody (an ended match)
    std::vector<ServiceParticipant> participants;
    int minPlayers = 2, maxPlayers = 2;
    int64_t version = 0;  // grows with every change
};

// A match as a call that changes it names it: its id and the version the
// caller last saw. The service refuses a call made against an older version,
// and knows the call that made the current version when it comes again.
struct MatchRef {
    std::string matchID;
    int64_t version = 0;
};

struct ServiceMatchRequest {
    int minPlayers = 2;
    int maxPlayers = 2;
    std::vector<std::string> playersToInvite;
    // The client's key for this request (empty: none). The same key again
    // from the same player is answered with the match the first one found,
    // so a request sent twice (its answer was lost) makes no second match.
    std::string requestKey;
};

struct ServiceScore {
    std::string board;
    std::string playerID;
    int64_t value = 0;
    uint64_t context = 0;
    double date = 0;
    int64_t rank = 0;  // 1 and up in loaded scores
};

enum ServiceTimeScope : int { TimeScopeToday = 0, TimeScopeWeek = 1, TimeScopeAllTime = 2 };
enum ServicePlayerScope : int { PlayerScopeGlobal = 0, PlayerScopeFriendsOnly = 1 };

struct ServiceScoreQuery {
    std::string board;
    int timeScope = TimeScopeAllTime;
    int playerScope = PlayerScopeGlobal;
    std::vector<std::string> playerIDs;  // when given, only these players
    int rangeStart = 1;
    int rangeLength = 25;
};

struct ServiceAchievement {
    std::string identifier;
    double percentComplete = 0;
    double lastReportedDate = 0;
};

struct ServiceAchievementDescription {
    std::string identifier;
    std::string title;
    std::string achievedDescription;
    std::string unachievedDescription;
    int64_t maximumPoints = 0;
    bool hidden = false;
};

// A game's configuration on the service, as whoever runs it sets it up: its
// achievements and leaderboards, with their texts in each of the game's
// languages. Registered under the game's identifier (its bundle identifier).
struct ServiceAchievementTexts {
    std::string title, achievedDescription, unachievedDescription;
    bool operator==(const ServiceAchievementTexts&) const = default;
};
struct ServiceAchievementDefinition {
    std::string identifier;
    int64_t maximumPoints = 0;
    bool hidden = false;  // shown as hidden until the player has some progress on it
    std::map<std::string, ServiceAchievementTexts> texts;  // by language ("en", "de")
};
struct ServiceLeaderboardDefinition {
    std::string identifier;
    std::map<std::string, std::string> titles;  // by language
};
struct ServiceGameDefinition {
    std::string gameID;
    std::string defaultLanguage = "en";  // the texts used where a language has none
    std::vector<ServiceAchievementDefinition> achievements;  // in the order the game lists them
    std::vector<ServiceLeaderboardDefinition> leaderboards;
};
// A leaderboard of a game, titled in one language.
struct ServiceLeaderboard {
    std::string identifier;
    std::string title;
};

// Friends: a player asked this one to be friends, or answered his request
// (no match).
enum class ServiceEventKind { Turn, MatchEnded, Invitation, Friends };

// An event kind as the records and the wire name it, and back (an unknown
// name reads as a turn).
inline const char* eventKindName(ServiceEventKind kind) {
    switch (kind) {
    case ServiceEventKind::MatchEnded: return "ended";
    case ServiceEventKind::Invitation: return "invite";
    case ServiceEventKind::Friends: return "friends";
    case ServiceEventKind::Turn: break;
    }
    return "turn";
}
inline ServiceEventKind eventKindNamed(const std::string& name) {
    for (auto kind : {ServiceEventKind::MatchEnded, ServiceEventKind::Invitation, ServiceEventKind::Friends})
        if (name == eventKindName(kind)) return kind;
    return ServiceEventKind::Turn;
}

struct ServiceEvent {
    int64_t seq = 0;
    ServiceEventKind kind = ServiceEventKind::Turn;
    std::string matchID;
    std::vector<std::string> playerIDs;  // invitation: who invites; friends: who asked or answered
};

}  // namespace platform::gamekit
