// One app instance's link to the game service: its connection, its local
// player, its turn-event handler, the worker queue the calls run on, the event
// pump that turns the service's events into turn events, and the test hooks.
// The app uses the shared session, configured from the environment; a test may
// make several, one per simulated player, and hand them to the calls.
//
// Environment: VNH_GAME_SERVICE is a SQLite file (default: "GameService.sqlite"
// beside the app's data in Documents) or an http:// or https:// URL;
// VNH_PLAYER_NAME the player's name (default: the user's login name);
// VNH_GAME_SERVICE_CA a certificate to trust for HTTPS.
//
// Completions: sign-in, turn events, friend lists and friend requests on the
// main thread; every other completion on a worker thread (callers hop to the
// main thread themselves). Any thread may start a call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <atomic>
#include <type_traits>

#include "platform/base/Dispatch.h"
#include "platform/base/Error.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameServiceConnection.h"

namespace platform::gamekit {

class LocalPlayer;
class TurnBasedEventHandler;

// A call's answer as the completions see it: a value, or a platform error.
template <class T>
struct CallResult {
    std::optional<T> value;
    std::optional<Error> error;
};

// The kinds of calls, for the test hooks.
enum class GameKitCall {
    SignIn,
    LoadPlayers,
    LoadPhoto,
    LoadFriends,
    RequestFriend,
    LoadFriendRequests,
    LoadSentFriendRequests,
    DeclineFriendRequest,
    FindMatch,
    LoadMatches,
    LoadMatch,
    LoadMatchData,
    EndTurn,
    QuitInTurn,
    QuitOutOfTurn,
    EndMatch,
    Remove,
    DeclineInvite,
    ReportScores,
    LoadScores,
    ReportAchievements,
    LoadAchievements,
    ResetAchievements,
    LoadAchievementDescriptions,
};

// Test hooks: make the next call (or the next `times` calls; 0: none any
// more) of a kind fail with a given error (without reaching the service),
// hold back the completions of a kind for some seconds of the run loop's
// clock, and make the next end-matches raise.
class GameKitTestHooks {
public:
    void failNext(GameKitCall call, Error error, int times = 1);
    void delayCompletions(GameKitCall call, double seconds);  // 0: no delay
    void setEndMatchRaises(int times);  // how many of the next end-matches raise

    std::optional<Error> takeFailure(GameKitCall call);
    double delayFor(GameKitCall call);
    bool takeEndMatchRaise();

private:
    std::mutex mutex_;
    std::map<GameKitCall, std::pair<Error, int>> failures_;  // the error, and how many calls more
    std::map<GameKitCall, double> delays_;
    int endMatchRaises_ = 0;
};

class GameKitSession : public std::enable_shared_from_this<GameKitSession> {
public:
    struct Configuration {
        std::string service;     // SQLite path or http(s):// URL
        std::string playerName;
        std::string secretFile;  // over HTTP: where the secret is kept
        std::string caFile;      // over HTTPS: a certificate to trust
    };
    static Configuration configurationFromEnvironment();

    // A session on its own connection. Throws SqlError when an embedded
    // service file cannot be opened.
    static std::shared_ptr<GameKitSession> make(const Configuration& configuration);
    static std::shared_ptr<GameKitSession> make(std::shared_ptr<GameServiceConnection> connection);
    // The app's session, made from the environment on first use.
    static std::shared_ptr<GameKitSession> shared();
    // The app's session when it has been made, else null.
    static std::shared_ptr<GameKitSession> sharedIfMade();
    // Tests: replaces the shared session (nullptr: made anew on next use).
    static void setShared(std::shared_ptr<GameKitSession> session);
    // `session` when given, else the shared one.
    static std::shared_ptr<GameKitSession> orShared(const std::shared_ptr<GameKitSession>& session);

    ~GameKitSession();

    std::shared_ptr<LocalPlayer> localPlayer();
    std::shared_ptr<TurnBasedEventHandler> eventHandler();

    // The game this session plays (the app bundle's identifier unless a
    // registration named another): its achievements are asked for by it.
    std::string gameID() const;
    // Configures an embedded service for the game, as an operator would
    // configure a service: its achievements and leaderboards in every
    // language. Nothing is written when the service holds this configuration
    // already; a service over HTTP is configured by whoever runs it. Runs on
    // the worker queue ahead of the calls made after it; a failure is logged.
    void registerGame(std::shared_ptr<const ServiceGameDefinition> game);
    GameKitTestHooks& testHooks() { return hooks_; }
    // Whether the service answered the latest call or wait for events: false
    // from a call that could not reach it (isServiceUnreachableError) until
    // one that gets an answer. A change is posted on the main thread
    // (kGameServiceReachabilityDidChangeNotificationName). Any thread.
    bool isServiceReachable() const { return reachability_->reachable; }
    GameServiceConnection& connection() { return *connection_; }

    // The matches this player removed: the service knows them no more for him,
    // so a call about one is answered here as the service would answer it
    // ("no such match"; a removal again is done) instead of being sent, and an
    // event about one that came before the removal went through is passed
    // over. Any thread.
    class RemovedMatches {
    public:
        void note(const std::string& matchID);
        bool contains(const std::string& matchID) const;
        // The service's answer to a call about such a match.
        static GameServiceError noSuchMatch();
        // The match as the connection loads it; that answer for a removed one.
        ServiceResult<ServiceMatch> load(GameServiceConnection& connection, const std::string& matchID) const;

    private:
        mutable std::mutex mutex_;
        std::set<std::string> ids_;
    };
    const std::shared_ptr<RemovedMatches>& removedMatches() const { return removedMatches_; }

    // The newest version of each match that any answer or load brought this
    // session, whichever match object took it in: a call made on an object
    // that has not seen it yet is made on a version the app knows is old.
    // Any thread.
    class KnownVersions {
    public:
        void note(const ServiceMatch& match);
        void note(const std::vector<ServiceMatch>& matches) {
            for (const auto& m : matches) note(m);
        }
        int64_t newest(const std::string& matchID) const;

    private:
        mutable std::mutex mutex_;
        std::map<std::string, int64_t> versions_;
    };
    const std::shared_ptr<KnownVersions>& knownVersions() const { return knownVersions_; }

    // Runs `work` on the worker queue and hands its result to `deliver`, on the
    // main thread when `onMain`, else on a worker thread; applies the hooks.
    template <class T>
    void perform(GameKitCall kind, bool onMain, std::function<ServiceResult<T>(GameServiceConnection&)> work,
                 std::function<void(CallResult<T>)> deliver);
    // Hands a finished result over where it belongs, after the hooks' delay.
    void deliver(GameKitCall kind, bool onMain, std::function<void()> completion);
    // The same with a delay in seconds of the run loop's clock (0: none).
    static void deliverAfter(double delay, bool onMain, std::function<void()> completion);

    // Starts listening for the service's events (after a sign-in), from `afterSeq` on.
    void startEvents(int64_t afterSeq);
    // Looks for events now (the run loop's check does this about once a second).
    void checkForEvents();
    // Stops listening and ends the connection's waits (also done by the destructor).
    void shutdown();

private:
    // Kept apart from the session, so that the worker queue's blocks may hold it.
    struct Reachability {
        std::atomic<bool> reachable{true};
        const void* sender = nullptr;  // the session, as the notification's object
        void note(bool answered);
    };

    explicit GameKitSession(std::shared_ptr<GameServiceConnection> connection);
    // A call or wait for events (not a sign-in) refused because the service
    // does not know the sign-in it was made with (its data replaced, say):
    // the local player's sign-in has lapsed, which the main thread hears of.
    // The session is held weakly and only locked there (never freed on its
    // queue's thread).
    static void noteSignInLapse(const std::weak_ptr<GameKitSession>& session, GameKitCall kind, const Error& error);
    void handleEvents(const std::vector<ServiceEvent>& events);
    void deliverEvent(const ServiceEvent& event, const std::optional<ServiceMatch>& match);

    std::shared_ptr<GameServiceConnection> connection_;
    std::shared_ptr<Reachability> reachability_ = std::make_shared<Reachability>();
    std::shared_ptr<RemovedMatches> removedMatches_ = std::make_shared<RemovedMatches>();
    std::shared_ptr<KnownVersions> knownVersions_ = std::make_shared<KnownVersions>();
    std::unique_ptr<dispatch::SerialQueue> queue_;
    GameKitTestHooks hooks_;
    mutable std::mutex mutex_;
    std::shared_ptr<LocalPlayer> localPlayer_;
    std::shared_ptr<TurnBasedEventHandler> eventHandler_;
    std::string gameID_;  // empty: the bundle's identifier
    int64_t lastSeq_ = 0;
    bool listening_ = false;
    TimerRef timer_;
    std::thread poller_;
    std::atomic<bool> stopping_{false};
};

template <class T>
void GameKitSession::perform(GameKitCall kind, bool onMain,
                             std::function<ServiceResult<T>(GameServiceConnection&)> work,
                             std::function<void(CallResult<T>)> deliverResult) {
    // The block holds the connection, not the session: a session must never
    // be freed on its own queue's thread.
    auto failure = hooks_.takeFailure(kind);
    double delay = hooks_.delayFor(kind);
    queue_->async([connection = connection_, reachability = reachability_, onMain, delay, failure, work = std::move(work),
                   deliverResult = std::move(deliverResult), kind, weak = weak_from_this(), versions = knownVersions_] {
        auto result = std::make_shared<CallResult<T>>();
        if (failure) {
            result->error = *failure;
        } else {
            auto answer = work(*connection);
            if constexpr (std::is_same_v<T, ServiceMatch> || std::is_same_v<T, std::vector<ServiceMatch>>)
                if (answer.ok()) versions->note(*answer.value);
            if (answer.ok())
                result->value = std::move(*answer.value);
            else
                result->error = gameKitError(*answer.error);
        }
        reachability->note(!result->error || !isServiceUnreachableError(*result->error));
        // Told before the result: its completion finds the sign-in lapsed.
        if (result->error) noteSignInLapse(weak, kind, *result->error);
        deliverAfter(delay, onMain, [deliverResult, result] { deliverResult(std::move(*result)); });
    });
}

}  // namespace platform::gamekit
