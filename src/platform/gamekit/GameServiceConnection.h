// How the client layer reaches the game service: in-process on a shared SQLite
// file (the embedded default), or over HTTP(S) to a `game-service` process.
// Both offer the same calls for the signed-in player; the session runs them on
// its worker queue, never on the main thread, except the cheap change check.
//
// Threads: calls from the session's worker queue; events() from the session's
// event pump; hasExternalChanges() on the main thread; close() any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gamekit/service/GameServiceTypes.h"

namespace platform::gamekit {

class GameServiceConnection {
public:
    virtual ~GameServiceConnection() = default;

    // Signs in with the identity the connection was made with.
    virtual ServiceResult<ServiceAccount> signIn() = 0;
    // The name it signs in as (any thread).
    virtual std::string playerName() const = 0;
    // The file that keeps the player's secret (over HTTP; none in-process).
    virtual std::string secretFile() const { return {}; }
    // Where the service is, as the app was pointed at it: its URL over HTTP,
    // its file in-process (":memory:" for one in memory). An account id
    // means something only at the service that gave it.
    virtual std::string serviceAddress() const = 0;
    virtual ServiceResult<std::vector<ServiceAccount>> loadPlayers(const std::vector<std::string>& playerIDs) = 0;
    virtual ServiceResult<std::vector<std::string>> loadFriends() = 0;
    virtual ServiceResult<Done> requestFriend(const std::string& playerID) = 0;
    // A request to the player of that name; his account.
    virtual ServiceResult<ServiceAccount> requestFriendNamed(const std::string& name) = 0;
    // The requests received and not yet answered or declined.
    virtual ServiceResult<std::vector<ServiceAccount>> loadFriendRequests() = 0;
    // The players asked by this one who have not answered yet, by id.
    virtual ServiceResult<std::vector<std::string>> loadSentFriendRequests() = 0;
    virtual ServiceResult<Done> declineFriendRequest(const std::string& playerID) = 0;

    virtual ServiceResult<ServiceMatch> findMatch(const ServiceMatchRequest& request) = 0;
    virtual ServiceResult<std::vector<ServiceMatch>> loadMatches() = 0;
    virtual ServiceResult<ServiceMatch> loadMatch(const std::string& matchID) = 0;
    // The calls that change a match name it with the version they were made against.
    virtual ServiceResult<ServiceMatch> endTurn(const MatchRef& match, const std::vector<int>& next,
                                                const std::string& message, const Bytes& data) = 0;
    virtual ServiceResult<ServiceMatch> quitInTurn(const MatchRef& match, int outcome, const std::vector<int>& next,
                                                   const std::string& message, const Bytes& data) = 0;
    virtual ServiceResult<ServiceMatch> quitOutOfTurn(const MatchRef& match, int outcome) = 0;
    virtual ServiceResult<ServiceMatch> endMatchInTurn(const MatchRef& match, const std::vector<int>& outcomes,
                                                       const std::string& message, const Bytes& data) = 0;
    virtual ServiceResult<Done> removeMatch(const std::string& matchID) = 0;
    virtual ServiceResult<ServiceMatch> declineInvite(const MatchRef& match) = 0;

    virtual ServiceResult<Done> reportScores(const std::vector<ServiceScore>& scores) = 0;
    virtual ServiceResult<std::vector<ServiceScore>> loadScores(const ServiceScoreQuery& query) = 0;
    virtual ServiceResult<Done> reportAchievements(const std::vector<ServiceAchievement>& achievements) = 0;
    virtual ServiceResult<std::vector<ServiceAchievement>> loadAchievements() = 0;
    virtual ServiceResult<Done> resetAchievements() = 0;
    // The game's achievements, with their texts in the language.
    virtual ServiceResult<std::vector<ServiceAchievementDescription>> loadAchievementDescriptions(
        const std::string& gameID, const std::string& language) = 0;
    // Configures the service for the game, as its operator would: the embedded
    // service takes the game's achievements and leaderboards in (nothing is
    // written when they are registered already); a service over HTTP is
    // configured by whoever runs it, and this changes nothing there (false).
    virtual ServiceResult<bool> registerGame(const ServiceGameDefinition& /*game*/) { return false; }

    virtual ServiceResult<int64_t> lastEventSeq() = 0;
    // Events after `after`. Over HTTP it waits up to `wait` seconds for one;
    // in-process it answers at once.
    virtual ServiceResult<std::vector<ServiceEvent>> events(int64_t after, double wait) = 0;
    // True when events come by long poll (a thread waits in events()); false
    // when the run loop looks for changes with hasExternalChanges().
    virtual bool pushesByLongPoll() const = 0;
    // A cheap look whether anyone else committed since the last look.
    virtual bool hasExternalChanges() { return true; }
    // Ends a waiting events() call and refuses further calls (shutdown).
    virtual void close() {}
};

// The embedded service on the SQLite file at `path`; `playerName` is the
// identity it signs in as. Throws SqlError when the file cannot be opened.
std::shared_ptr<GameServiceConnection> makeEmbeddedConnection(const std::string& path, const std::string& playerName);
// The service at an http:// or https:// URL, signing in with the name and the
// secret kept in `secretFile` (made, mode 0600, when missing). The token of
// the last sign-in is kept beside it (`secretFile` + ".token", mode 0600) and
// shown at the next one: it marks a device the player has used before, which
// a lockout after wrong secrets from elsewhere does not hold off. `caFile`,
// when given, is the certificate to trust for HTTPS.
std::shared_ptr<GameServiceConnection> makeHttpConnection(const std::string& url, const std::string& playerName,
                                                          const std::string& secretFile,
                                                          const std::string& caFile = "");

}  // namespace platform::gamekit
