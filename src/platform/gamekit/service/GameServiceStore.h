// The game service's records in a SQL database: accounts, sign-in tokens,
// matches with their players, events, scores, achievements, friends, and the
// configuration of each game (its achievements and leaderboards). One
// schema for SQLite and PostgreSQL. The rules (GameServiceCore) run every call
// in one transaction and use a Records object inside it.
//
// Any thread; a Records object lives only inside its transaction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamekit/service/GameServiceTypes.h"
#include "platform/gamekit/service/SqlDatabase.h"

namespace platform::gamekit {

struct StoredAccount {
    ServiceAccount account;
    std::string secretHash;  // empty: an account of the embedded service, without secret
    int64_t failures = 0;
    double lockedUntil = 0;
};

class GameServiceRecords {
public:
    explicit GameServiceRecords(SqlTransaction& tx) : tx_(tx) {}

    // The account of the name as written, else of a name that is one with it
    // (another case, say: GameServiceNames.h).
    std::optional<StoredAccount> accountByName(const std::string& name);
    std::optional<StoredAccount> accountByID(const std::string& playerID);
    void insertAccount(const StoredAccount& account, double now);
    // Whether an account's name looks like this one to a person.
    bool hasLookAlikeOf(const std::string& name);
    void updateAccountSecurity(const std::string& playerID, int64_t failures, double lockedUntil);

    // Wrong secrets for a name from one address: how many in the current
    // series, how many series so far, and until when the address is held off.
    struct AddressFailures {
        int64_t failures = 0;
        int64_t series = 0;
        double lockedUntil = 0;
    };
    AddressFailures addressFailures(const std::string& name, const std::string& address);
    void putAddressFailures(const std::string& name, const std::string& address, const AddressFailures& failures,
                            double now);
    void clearAddressFailures(const std::string& name, const std::string& address);
    // Addresses from which the player has signed in.
    bool isKnownAddress(const std::string& playerID, const std::string& address);
    void addKnownAddress(const std::string& playerID, const std::string& address, double now);

    void insertToken(const std::string& tokenHash, const std::string& playerID, double now);
    // Whether the player was ever given the token (expired or not).
    bool isTokenOf(const std::string& tokenHash, const std::string& playerID);
    std::optional<std::string> playerForToken(const std::string& tokenHash, double notBefore);

    std::optional<ServiceMatch> match(const std::string& matchID, bool withData);
    // A new match (version 1) or a changed one (its version grows by one);
    // `call` is the fingerprint of the call that changed it.
    void insertMatch(const ServiceMatch& match);
    void updateMatch(ServiceMatch& match, const std::string& call = "");
    // The fingerprint of the call that made the match's current version ("" when unknown).
    std::string lastCall(const std::string& matchID);
    void deleteMatch(const std::string& matchID);
    // The matches a player takes part in and has not removed, oldest first.
    std::vector<std::string> matchIDsForPlayer(const std::string& playerID);
    void addMatchPlayer(const std::string& matchID, const std::string& playerID);
    void removeMatchPlayer(const std::string& matchID, const std::string& playerID);
    // The players who list the match: in it, and have neither removed it nor
    // withdrawn from it.
    std::vector<std::string> playersListing(const std::string& matchID);
    void markRemoved(const std::string& matchID, const std::string& playerID);
    bool hasRemoved(const std::string& matchID, const std::string& playerID);
    // Whether nobody lists the match any more (each removed it or withdrew from it).
    bool allPlayersRemoved(const std::string& matchID);
    // The match a player's find-match request under the client's key found or
    // made ("" once the request was withdrawn); keys are kept for a day.
    std::optional<std::string> matchForRequest(const std::string& playerID, const std::string& requestKey);
    void putMatchRequest(const std::string& playerID, const std::string& requestKey, const std::string& matchID,
                         double now);
    void markMatchRequestWithdrawn(const std::string& playerID, const std::string& requestKey);
    // The player's requests withdrawn since `since`: how many, and when the
    // row of the oldest was made (`since` when there is none).
    struct WithdrawnRequests {
        int64_t count = 0;
        double oldest = 0;
    };
    WithdrawnRequests withdrawnMatchRequests(const std::string& playerID, double since);
    // Matches with a seat open for auto-match, oldest first.
    std::vector<std::string> joinableMatchIDs(int maxPlayers, const std::string& excludingPlayerID);

    // Events are written by finish(), at the end of the transaction.
    void appendEvent(const std::string& playerID, const ServiceEvent& event, double now);
    // Those of a match only while the player lists it.
    std::vector<ServiceEvent> eventsAfter(const std::string& playerID, int64_t afterSeq, int limit);
    int64_t lastEventSeq(const std::string& playerID);
    void pruneEvents(const std::string& playerID, double before);

    // A player's score on a board: kept as his latest, and as his best when
    // it beats the best so far (an equal one keeps the earlier).
    void putScore(const ServiceScore& score);
    // The scores of a board that count within a scope: per player his best
    // when it was reported since `since`, else his latest when that was;
    // only the player named in `friendsOf` and his friends, when one is named.
    struct ScoreScope {
        std::string board;
        double since = -1e300;
        std::string friendsOf;
    };
    // Ranked best first (then earlier first, then by player id), from the
    // `offset`-th on, at most `limit`; each with its rank.
    std::vector<ServiceScore> rankedScores(const ScoreScope& scope, int64_t offset, int64_t limit);
    std::optional<ServiceScore> scoreOf(const ScoreScope& scope, const std::string& playerID);
    // How many scores of the scope rank before `score`.
    int64_t countRankedAhead(const ScoreScope& scope, const ServiceScore& score);
    // Whether some registered game has the board, or the achievement.
    bool isRegisteredBoard(const std::string& board);
    bool isRegisteredAchievement(const std::string& identifier);

    std::optional<ServiceAchievement> achievement(const std::string& playerID, const std::string& identifier);
    void putAchievement(const std::string& playerID, const ServiceAchievement& achievement);
    std::vector<ServiceAchievement> achievements(const std::string& playerID);
    void deleteAchievements(const std::string& playerID);
    // A game's configuration: its digest (none before the first registration),
    // all of it replaced at once, and read back in the game's order.
    std::optional<std::string> gameDigest(const std::string& gameID);
    void replaceGame(const ServiceGameDefinition& game, const std::string& digest, double now);
    std::optional<ServiceGameDefinition> game(const std::string& gameID);

    // Friend requests: a row (from, to); two rows in both directions make friends.
    void putFriendRequest(const std::string& from, const std::string& to);
    bool hasFriendRequest(const std::string& from, const std::string& to);
    void deleteFriendRequest(const std::string& from, const std::string& to);
    std::vector<std::string> friends(const std::string& playerID);
    // The players who asked `playerID` and whom he has neither asked back nor
    // declined, by name.
    std::vector<ServiceAccount> friendRequestsTo(const std::string& playerID);
    // The players this one asked who have neither asked back nor declined
    // him, by id.
    std::vector<std::string> friendRequestsFrom(const std::string& playerID);
    // Declines: `decliner` keeps `requester`'s requests away.
    void putFriendDecline(const std::string& decliner, const std::string& requester);
    bool hasFriendDecline(const std::string& decliner, const std::string& requester);
    void deleteFriendDecline(const std::string& decliner, const std::string& requester);

    // Makes this transaction and any other that calls it for the player at
    // the same time run as one after the other (the later one is tried again
    // and sees what the first wrote), so that what they count of his is exact.
    void oneAtATimeFor(const std::string& playerID);

    SqlTransaction& transaction() { return tx_; }
    // Writes what was kept for the end of the transaction. A player's events
    // are numbered under a lock on that player held until the commit, so
    // they become visible in the order of their numbers: a reader who moves
    // on to the highest number it has seen misses none committed later.
    void finish();

private:
    struct PendingEvent {
        std::string playerID;
        ServiceEvent event;
        double now;
    };
    SqlTransaction& tx_;
    std::vector<PendingEvent> pendingEvents_;
};

// Creates the tables when missing. Throws SqlError.
void createGameServiceSchema(SqlDatabase& database);

}  // namespace platform::gamekit
