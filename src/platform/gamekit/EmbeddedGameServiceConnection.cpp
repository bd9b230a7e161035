// The embedded service: the core runs in this process on a SQLite file that
// other app instances on the machine may share. Their turns show up as a new
// PRAGMA data_version, which the run loop looks at about once a second.
#include <atomic>
#include <mutex>

#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/SqliteDatabase.h"

namespace platform::gamekit {

namespace {

// Every refusal before sign-in returns this error, which converts to whatever ServiceResult the
// method answers with.
GameServiceError notSignedIn() { return {GameServiceErrorNotAuthenticated, "not signed in", 0}; }

// Passes each request of the connection interface to the core, putting the signed-in player's ID
// in front of the arguments. The ID comes from signIn, and requests made for a player are refused
// until that has succeeded. withMe and as carry this pattern, so a new player request should go
// through one of them.
class EmbeddedGameServiceConnection : public GameServiceConnection {
public:
    EmbeddedGameServiceConnection(const std::string& path, std::string playerName)
        : database_(std::make_shared<SqliteDatabase>(path)), core_(database_), path_(path),
          playerName_(std::move(playerName)) {
        // Takes the present version as the starting point, so that hasExternalChanges reports only
        // what happens after the file was opened.
        lastDataVersion_ = database_->dataVersion();
    }

    ServiceResult<ServiceAccount> signIn() override {
        auto result = core_.signInLocal(playerName_);
        // The ID is stored only on success, so a failed attempt leaves an earlier sign-in in
        // force. The core runs before the lock is taken, which keeps other calls from waiting on
        // the database for it.
        if (result.ok()) {
            std::lock_guard<std::mutex> lock(mutex_);
            playerID_ = result.value->playerID;
        }
        return result;
    }
    std::string playerName() const override { return playerName_; }
    std::string serviceAddress() const override { return path_; }

    ServiceResult<std::vector<ServiceAccount>> loadPlayers(const std::vector<std::string>& ids) override {
        // The core's call takes no player ID, so withMe does not fit and the sign-in is checked by
        // hand.
        if (me().empty()) return notSignedIn();
        return core_.loadPlayers(ids);
    }
    // The short form through as() serves core calls whose only argument is the player ID.
    ServiceResult<std::vector<std::string>> loadFriends() override { return as(&GameServiceCore::loadFriends); }
    ServiceResult<Done> requestFriend(const std::string& id) override {
        // Capturing by reference is fine here and in the methods below, because withMe runs the
        // function before it returns.
        return withMe([&](const std::string& p) { return core_.requestFriend(p, id); });
    }
    ServiceResult<ServiceAccount> requestFriendNamed(const std::string& name) override {
        return withMe([&](const std::string& p) { return core_.requestFriendNamed(p, name); });
    }
    ServiceResult<std::vector<ServiceAccount>> loadFriendRequests() override {
        return as(&GameServiceCore::loadFriendRequests);
    }
    ServiceResult<std::vector<std::string>> loadSentFriendRequests() override {
        return as(&GameServiceCore::loadSentFriendRequests);
    }
    ServiceResult<Done> declineFriendRequest(const std::string& id) override {
        return withMe([&](const std::string& p) { return core_.declineFriendRequest(p, id); });
    }
    ServiceResult<ServiceMatch> findMatch(const ServiceMatchRequest& request) override {
        return withMe([&](const std::string& p) { return core_.findMatch(p, request); });
    }
    ServiceResult<std::vector<ServiceMatch>> loadMatches() override { return as(&GameServiceCore::loadMatches); }
    ServiceResult<ServiceMatch> loadMatch(const std::string& id) override {
        return withMe([&](const std::string& p) { return core_.loadMatch(p, id); });
    }
    ServiceResult<ServiceMatch> endTurn(const MatchRef& m, const std::vector<int>& next, const std::string& message,
                                        const Bytes& data) override {
        return withMe([&](const std::string& p) { return core_.endTurn(p, m, next, message, data); });
    }
    ServiceResult<ServiceMatch> quitInTurn(const MatchRef& m, int outcome, const std::vector<int>& next,
                                           const std::string& message, const Bytes& data) override {
        return withMe([&](const std::string& p) { return core_.quitInTurn(p, m, outcome, next, message, data); });
    }
    ServiceResult<ServiceMatch> quitOutOfTurn(const MatchRef& m, int outcome) override {
        return withMe([&](const std::string& p) { return core_.quitOutOfTurn(p, m, outcome); });
    }
    ServiceResult<ServiceMatch> endMatchInTurn(const MatchRef& m, const std::vector<int>& outcomes,
                                               const std::string& message, const Bytes& data) override {
        return withMe([&](const std::string& p) { return core_.endMatchInTurn(p, m, outcomes, message, data); });
    }
    ServiceResult<Done> removeMatch(const std::string& id) override {
        return withMe([&](const std::string& p) { return core_.removeMatch(p, id); });
    }
    ServiceResult<ServiceMatch> declineInvite(const MatchRef& m) override {
        return withMe([&](const std::string& p) { return core_.declineInvite(p, m); });
    }
    ServiceResult<Done> reportScores(const std::vector<ServiceScore>& scores) override {
        return withMe([&](const std::string& p) { return core_.reportScores(p, scores); });
    }
    ServiceResult<std::vector<ServiceScore>> loadScores(const ServiceScoreQuery& query) override {
        return withMe([&](const std::string& p) { return core_.loadScores(p, query); });
    }
    ServiceResult<Done> reportAchievements(const std::vector<ServiceAchievement>& achievements) override {
        return withMe([&](const std::string& p) { return core_.reportAchievements(p, achievements); });
    }
    ServiceResult<std::vector<ServiceAchievement>> loadAchievements() override {
        return as(&GameServiceCore::loadAchievements);
    }
    ServiceResult<Done> resetAchievements() override { return as(&GameServiceCore::resetAchievements); }
    ServiceResult<std::vector<ServiceAchievementDescription>> loadAchievementDescriptions(
        const std::string& gameID, const std::string& language) override {
        // Descriptions belong to the game and not to a player, so the ID is only tested and not
        // passed on.
        if (me().empty()) return notSignedIn();
        return core_.loadAchievementDescriptions(gameID, language);
    }
    // The machine's user runs this service, so the game on it configures it.
    ServiceResult<bool> registerGame(const ServiceGameDefinition& game) override { return core_.registerGame(game); }
    ServiceResult<int64_t> lastEventSeq() override { return as(&GameServiceCore::lastEventSeq); }
    // The second argument is ignored: the call answers with what the core returns for events after
    // the given number. This goes with pushesByLongPoll being false.
    ServiceResult<std::vector<ServiceEvent>> events(int64_t after, double) override {
        return withMe([&](const std::string& p) { return core_.fetchEvents(p, after); });
    }
    bool pushesByLongPoll() const override { return false; }
    bool hasExternalChanges() override {
        int64_t version = database_->dataVersion();
        // exchange stores the new version and returns the old one in a single step, so a change is
        // reported once: with 5 stored and 6 read this gives true, and the next call, reading 6
        // again, gives false. SQLite moves data_version only for commits made by other
        // connections, so writes through this one do not count.
        bool changed = version != lastDataVersion_.exchange(version);
        return changed;
    }

private:
    // Returns a copy, so the lock is released before the core does any work. An empty ID means
    // that nobody has signed in.
    std::string me() {
        std::lock_guard<std::mutex> lock(mutex_);
        return playerID_;
    }
    // Runs a call as the signed-in player; refused before the sign-in.
    template <class F>
    auto withMe(F call) -> decltype(call(std::string())) {
        // Read once, so the whole call runs as one player even if a sign-in finishes meanwhile.
        auto p = me();
        if (p.empty()) return notSignedIn();
        return call(p);
    }
    template <class T>
    ServiceResult<T> as(ServiceResult<T> (GameServiceCore::*call)(const std::string&)) {
        // Adapts a pointer to a core member function to the form withMe expects, which keeps the
        // sign-in check in one place.
        return withMe([&](const std::string& p) { return (core_.*call)(p); });
    }

    // Must stay declared before core_: members are initialised in this order, and core_ is built
    // from the database.
    std::shared_ptr<SqliteDatabase> database_;
    GameServiceCore core_;
    std::string path_, playerName_;
    // Guards playerID_ alone. The path and the name are not changed after construction, and the
    // data version is atomic.
    std::mutex mutex_;
    std::string playerID_;
    std::atomic<int64_t> lastDataVersion_{0};
};

}  // namespace

// Opens the database but signs nobody in; the caller has to call signIn before making player
// requests. The class itself is local to this source, so callers work through the interface only.
std::shared_ptr<GameServiceConnection> makeEmbeddedConnection(const std::string& path, const std::string& playerName) {
    return std::make_shared<EmbeddedGameServiceConnection>(path, playerName);
}

}  // namespace platform::gamekit
