// The rules of the game service, independent of storage (a SqlDatabase) and of
// transport (the in-process client or the HTTP front): accounts and sign-in,
// auto-match and invitations, whose turn it is, outcomes and the end of a
// match, removal per player, leaderboards, achievements, friends, and the
// events that tell players what changed.
//
// Each call checks every field and right first and then runs as one
// transaction: a refused call answers a GameServiceError and changes nothing
// (a wrong secret only counts towards the sign-in lockout). The caller's
// identity (`playerID`) is established by the transport.
//
// Any thread; calls may run side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamekit/service/GameServiceTypes.h"
#include "platform/gamekit/service/SqlDatabase.h"

namespace platform::gamekit {

class GameServiceRecords;

class GameServiceCore {
public:
    struct Options {
        int sessionLimit = 100;            // running matches per player
        // Match requests withdrawn before they came, each kept a day, per
        // player: past that a withdrawal is refused as asking too much.
        int withdrawalLimit = 100;
        int maxSecretFailures = 5;         // wrong secrets in a row before a lockout
        double lockoutSeconds = 300;       // how long a locked account refuses sign-in
        double tokenLifetimeSeconds = 30 * 86400.0;
        int pbkdf2Iterations = 60000;
        std::function<double()> clock;    // seconds since 1970; the system clock when empty
        // Called on the thread that is about to hash a secret, just before it
        // does: tests hold the hashing there to see who else gets through.
        std::function<void()> beforeHashing;
    };

    // Creates the tables when missing. Throws SqlError when the database fails.
    // A database that loses the tables later (PostgreSQL's database dropped
    // and made anew under the running service) gets them again as at the
    // start, with the games registered since, at the first call that misses
    // them; that call then runs, and the log says so once each time. When
    // they cannot be made (the role may no longer create tables there), the
    // log says so once until they are made, and for a moment after each try
    // (kRemakePauseSeconds on the service's clock) the calls that miss them
    // are refused as the storage's fault at once, without another try.
    static constexpr double kRemakePauseSeconds = 1.5;
    explicit GameServiceCore(std::shared_ptr<SqlDatabase> database);
    GameServiceCore(std::shared_ptr<SqlDatabase> database, Options options);

    SqlDatabase& database() { return *database_; }
    double now() const;

    // --- Accounts ---
    // The embedded service: the account of that name, made when missing. Its
    // trust is the machine's: whoever runs the app is that user.
    ServiceResult<ServiceAccount> signInLocal(const std::string& name);
    struct SignIn {
        ServiceAccount account;
        std::string token;
    };
    // The networked service: name and secret, from the caller's network
    // address; the first sign-in of a name makes its account, when
    // `mayCreateAccount` (if given) allows it then. Wrong secrets from one
    // address hold that address off the name for a while, longer with every
    // series; many wrong secrets from anywhere hold off every address that
    // has never signed in to the account, but never one that has. A device
    // that shows a token it got at an earlier sign-in of the account
    // (`deviceToken`, expired or not) is never held off: its secret is looked at.
    // A refusal for a wrong secret or a hold tells any other caller that the
    // name is taken (kGameServiceNameTakenCode underneath).
    ServiceResult<SignIn> signInWithSecret(const std::string& name, const std::string& secret,
                                           const std::string& address = "", const std::string& deviceToken = "",
                                           const std::function<bool()>& mayCreateAccount = {});
    ServiceResult<std::string> playerForToken(const std::string& token);
    // The player whose sign-in to the account `name` gave `deviceToken`
    // (expired or not): the device he signed in from before. "" for any
    // other name or token.
    ServiceResult<std::string> knownDevice(const std::string& name, const std::string& deviceToken);
    ServiceResult<std::vector<ServiceAccount>> loadPlayers(const std::vector<std::string>& playerIDs);

    // --- Friends ---
    // Asks to be friends; two players who asked each other are friends, so
    // asking back accepts a request. The other player hears of a new request,
    // and the one who asked first of the answer, yes or no (a friends event).
    // A request to a player who declined this one's is kept from him (no
    // pestering) and stands declined for the asker: it is not among his sent
    // requests, as after the first no; should the other player ask him in
    // turn, they are friends at once. Asking a player oneself declined takes
    // the decline back.
    ServiceResult<Done> requestFriend(const std::string& playerID, const std::string& otherID);
    // The same, naming the other player by his name; answers his account.
    ServiceResult<ServiceAccount> requestFriendNamed(const std::string& playerID, const std::string& name);
    // The requests the player received and has neither answered nor
    // declined: the players who asked, by name.
    ServiceResult<std::vector<ServiceAccount>> loadFriendRequests(const std::string& playerID);
    // The players this one asked who have not answered yet, by id: a player
    // he asked who is neither among them nor a friend declined.
    ServiceResult<std::vector<std::string>> loadSentFriendRequests(const std::string& playerID);
    // Declines the request of `fromID`: it goes, he hears of the answer, and
    // his requests stay away from now on. Declining what is not there is done
    // (and told to nobody).
    ServiceResult<Done> declineFriendRequest(const std::string& playerID, const std::string& fromID);
    ServiceResult<std::vector<std::string>> loadFriends(const std::string& playerID);

    // --- Turn-based matches ---
    // A new match, a seat taken in one that waits for a player (auto-match),
    // or, asked for by a player invited into a running match against exactly
    // the players who invited him, that match (he answers their invitation).
    // A new match invites the inviter's friends only
    // (GameServiceErrorInvitationsDisabled otherwise, and nothing changes).
    ServiceResult<ServiceMatch> findMatch(const std::string& playerID, const ServiceMatchRequest& request);
    // Withdraws the request under the client's key that the client gave up
    // on (its answer never came): a seat it took goes back to matching, a
    // match it made and nobody else joined goes, one it made that another
    // player joined or was invited to stays his: its maker leaves it as one
    // who quits (the turn passes on, the others hear of it). The request,
    // should it arrive only now, makes nothing. Refused
    // (GameServiceErrorInvalidState) once the player has taken a turn in the
    // match, which he then knows; and, like an address's sign-ins past its
    // share, once the player has withdrawn `withdrawalLimit` requests within
    // a day.
    ServiceResult<Done> withdrawMatchRequest(const std::string& playerID, const std::string& requestKey);
    // The player's matches, without their data.
    ServiceResult<std::vector<ServiceMatch>> loadMatches(const std::string& playerID);
    ServiceResult<ServiceMatch> loadMatch(const std::string& playerID, const std::string& matchID);
    // The calls that change a match carry the version they were made against
    // (MatchRef). A stale one is refused (GameServiceErrorInvalidState); the
    // call that made the current version, sent again, is answered with the
    // match as it is, without being applied twice.
    ServiceResult<ServiceMatch> endTurn(const std::string& playerID, const MatchRef& match,
                                        const std::vector<int>& nextParticipants, const std::string& message,
                                        const Bytes& data);
    ServiceResult<ServiceMatch> quitInTurn(const std::string& playerID, const MatchRef& match, int outcome,
                                           const std::vector<int>& nextParticipants, const std::string& message,
                                           const Bytes& data);
    ServiceResult<ServiceMatch> quitOutOfTurn(const std::string& playerID, const MatchRef& match, int outcome);
    // `outcomes` holds one outcome per participant; outcomes of participants
    // who already left stay as they are. Refused while any stays undecided.
    ServiceResult<ServiceMatch> endMatchInTurn(const std::string& playerID, const MatchRef& match,
                                               const std::vector<int>& outcomes, const std::string& message,
                                               const Bytes& data);
    // Only a match the player is out of (it ended, or he left it) can be
    // removed, and that lasts: so removal needs no version, and removing
    // again is done at once.
    ServiceResult<Done> removeMatch(const std::string& playerID, const std::string& matchID);
    ServiceResult<ServiceMatch> declineInvite(const std::string& playerID, const MatchRef& match);

    // --- Leaderboards and achievements ---
    // Only boards and achievements some registered game has are taken. Per
    // board and player the service keeps the best score and the latest one:
    // a time scope ranks a player by his best score when it was reported
    // within the scope, else by his latest one when that was.
    ServiceResult<Done> reportScores(const std::string& playerID, const std::vector<ServiceScore>& scores);
    ServiceResult<std::vector<ServiceScore>> loadScores(const std::string& playerID, const ServiceScoreQuery& query);
    ServiceResult<Done> reportAchievements(const std::string& playerID,
                                           const std::vector<ServiceAchievement>& achievements);
    ServiceResult<std::vector<ServiceAchievement>> loadAchievements(const std::string& playerID);
    ServiceResult<Done> resetAchievements(const std::string& playerID);

    // --- A game's configuration ---
    // Registers the game's achievements and leaderboards, replacing what was
    // registered for it before. The same configuration again changes nothing
    // (true only when something was written), so every start may register.
    // Set up by whoever runs the service, never by a player's call.
    ServiceResult<bool> registerGame(const ServiceGameDefinition& game);
    // The game's achievements in its order, with the texts of the language
    // (else of the game's default language, else of any); none for a game
    // that was never registered.
    ServiceResult<std::vector<ServiceAchievementDescription>> loadAchievementDescriptions(const std::string& gameID,
                                                                                         const std::string& language);
    // The game's leaderboards, titled in the language likewise.
    ServiceResult<std::vector<ServiceLeaderboard>> loadLeaderboards(const std::string& gameID,
                                                                    const std::string& language);

    // --- Events ---
    // Events for the player after `afterSeq`, oldest first, at most `limit`.
    ServiceResult<std::vector<ServiceEvent>> fetchEvents(const std::string& playerID, int64_t afterSeq, int limit = 100);
    ServiceResult<int64_t> lastEventSeq(const std::string& playerID);

    // --- Field checks (shared with the transports) ---
    static bool isValidPlayerID(const std::string& id);
    static bool isValidName(const std::string& name);
    static bool isValidIdentifier(const std::string& id);  // boards, achievements
    static bool isValidUtf8(const std::string& text);
    static bool isValidLanguage(const std::string& language);  // "en", "de", "pt-BR"
    // UTF-8 without NUL: text both storages keep whole.
    static bool isValidText(const std::string& text);

private:
    // A turn passed on, or (with an outcome) a quit in turn.
    ServiceResult<ServiceMatch> passTurn(const std::string& playerID, const MatchRef& match, int quitOutcome,
                                         const std::vector<int>& next, const std::string& message, const Bytes& data);
    template <class T>
    ServiceResult<T> run(bool write, const std::function<ServiceResult<T>(GameServiceRecords&)>& body);
    // The tables made again, and the games registered again, after a call
    // found one missing (unless another call made them since
    // `tablesMadeBefore`); false (said in the log) when that failed too.
    bool remakeTables(const SqlError& missing, uint64_t tablesMadeBefore);
    std::shared_ptr<SqlDatabase> database_;
    Options options_;
    // What registerGame() was given, by game id: registered again with the tables.
    std::mutex registeredMutex_;
    std::map<std::string, ServiceGameDefinition> registered_;
    std::atomic<uint64_t> tablesMade_{0};  // how often the tables were made again
    // Under registeredMutex_: when making them again last failed (since the
    // last time they were made), and whether the log said so.
    std::optional<double> remakeFailedAt_;
    bool remakeFailureSaid_ = false;
};

}  // namespace platform::gamekit
