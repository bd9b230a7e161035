/*
 * Sets up the link to the game service and carries the service's events to the main thread. Once
 * startEvents is called, events come from a thread that waits in long polls or from a repeating
 * timer, depending on the connection. Both feed handleEvents, which advances lastSeq_, loads the
 * matches concerned on the worker queue and posts each event to deliverEvent. Queue blocks hold
 * the connection and the small shared records, not the session, which they reach through a weak
 * reference. shutdown ends the listening, and the destructor relies on it to join the thread.
 */
#include "platform/gamekit/GameKitSession.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/ReleasingLock.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/Utf8.h"
#include "platform/gamekit/service/SqlDatabase.h"

namespace platform::gamekit {

namespace {

constexpr double kChangeCheckInterval = 1.0;
constexpr double kLongPollSeconds = 25.0;

std::mutex& sharedMutex() {
    // Allocated once and not deleted, so static destruction at exit cannot take the mutex from a
    // thread that still uses it. The slot below is kept the same way.
    static auto* mutex = new std::mutex();
    return *mutex;
}

std::shared_ptr<GameKitSession>& sharedSlot() {
    static auto* slot = new std::shared_ptr<GameKitSession>();
    return *slot;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isURL(const std::string& s) { return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0; }

}  // namespace

// --- Test hooks ---

void GameKitTestHooks::failNext(GameKitCall call, Error error, int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (times <= 0)
        failures_.erase(call);
    else
        failures_[call] = {std::move(error), times};
}

void GameKitTestHooks::delayCompletions(GameKitCall call, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_[call] = seconds;
}

void GameKitTestHooks::setEndMatchRaises(int times) {
    std::lock_guard<std::mutex> lock(mutex_);
    endMatchRaises_ = times;
}

std::optional<Error> GameKitTestHooks::takeFailure(GameKitCall call) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failures_.find(call);
    if (it == failures_.end()) return std::nullopt;
    // Copied before the count drops, because the erase destroys the stored error. With times = 2
    // the first call leaves 1, and the second reaches 0 and removes the entry.
    Error e = it->second.first;
    if (--it->second.second <= 0) failures_.erase(it);
    return e;
}

double GameKitTestHooks::delayFor(GameKitCall call) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = delays_.find(call);
    return it == delays_.end() ? 0 : it->second;
}

bool GameKitTestHooks::takeEndMatchRaise() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (endMatchRaises_ <= 0) return false;
    --endMatchRaises_;
    return true;
}

// --- Session ---

GameKitSession::Configuration GameKitSession::configurationFromEnvironment() {
    Configuration c;
    c.service = environment("VNH_GAME_SERVICE");
    if (c.service.empty()) c.service = documentsDirectory() + "/GameService.sqlite";
    const char* source = "VNH_PLAYER_NAME";
    c.playerName = environment(source);
    if (c.playerName.empty()) {
        source = "the login name";
        if (passwd* pw = getpwuid(getuid()); pw && pw->pw_name) c.playerName = pw->pw_name;
    }
    // The assignment inside the argument keeps `source` in step with the name being tried, so the
    // log message below names the right origin.
    if (c.playerName.empty()) c.playerName = environment(source = "USER");
    if (c.playerName.empty()) c.playerName = "Player";
    // The name goes to the service as JSON text and onto the screen: bytes
    // that are no UTF-8 are read as replacement characters, the same each
    // start, so the player keeps one name.
    if (!isValidUtf8(c.playerName)) {
        c.playerName = validUtf8(c.playerName);
        logf("GameKitSession: the player's name in %s is not UTF-8; playing as \"%@\"", source, c.playerName);
    }
    c.secretFile = appHomeDirectory() + "/game-service-secret";
    c.caFile = environment("VNH_GAME_SERVICE_CA");
    return c;
}

std::shared_ptr<GameKitSession> GameKitSession::make(const Configuration& c) {
    if (isURL(c.service)) return make(makeHttpConnection(c.service, c.playerName, c.secretFile, c.caFile));
    return make(makeEmbeddedConnection(c.service, c.playerName));
}

std::shared_ptr<GameKitSession> GameKitSession::make(std::shared_ptr<GameServiceConnection> connection) {
    return std::shared_ptr<GameKitSession>(new GameKitSession(std::move(connection)));
}

std::shared_ptr<GameKitSession> GameKitSession::shared() {
    // Held while the session is made, so two first callers cannot open two connections. Nothing
    // called from make() may therefore ask for the shared session.
    std::lock_guard<std::mutex> lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        auto configuration = configurationFromEnvironment();
        try {
            slot = make(configuration);
        } catch (const SqlError& e) {
            // Without its file the service still lets this instance play alone.
            logf("GameKitSession: game service %s unavailable (%s); using one in memory", configuration.service,
                 e.what());
            // SQLite keeps ":memory:" in RAM alone: what is played in this session is gone when
            // its connection closes.
            slot = make(makeEmbeddedConnection(":memory:", configuration.playerName));
        }
    }
    return slot;
}

std::shared_ptr<GameKitSession> GameKitSession::sharedIfMade() {
    std::lock_guard<std::mutex> lock(sharedMutex());
    return sharedSlot();
}

void GameKitSession::setShared(std::shared_ptr<GameKitSession> session) {
    // The previous session shuts down outside the lock: that may take a moment.
    ReleasingLock lock(sharedMutex());
    lock.release(std::exchange(sharedSlot(), std::move(session)));
}

std::shared_ptr<GameKitSession> GameKitSession::orShared(const std::shared_ptr<GameKitSession>& session) {
    return session ? session : shared();
}

GameKitSession::GameKitSession(std::shared_ptr<GameServiceConnection> connection)
    : connection_(std::move(connection)), queue_(std::make_unique<dispatch::SerialQueue>("game service")) {
    // A bare address that serves as the notification's object. A posted block can outlive the
    // session, so it must not be dereferenced on the strength of being set.
    reachability_->sender = this;
}

void GameKitSession::Reachability::note(bool answered) {
    // exchange returns the previous state, so only a change is posted, even with several threads
    // noting at once. The state starts as true: a first success posts nothing, a first failure
    // does.
    if (reachable.exchange(answered) == answered) return;
    // Observers ask isServiceReachable(), which has the latest word by then.
    RunLoop::main().post([sender = sender] {
        NotificationCenter::defaultCenter().post(kGameServiceReachabilityDidChangeNotificationName, sender);
    });
}

GameKitSession::~GameKitSession() { shutdown(); }

std::string GameKitSession::gameID() const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!gameID_.empty()) return gameID_;
    }
    return Bundle::main().bundleIdentifier();
}

void GameKitSession::registerGame(std::shared_ptr<const ServiceGameDefinition> game) {
    if (!game) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the queued registration runs, so gameID() gives this id at once, and also
        // when the service then refuses the registration.
        gameID_ = game->gameID;
    }
    queue_->async([connection = connection_, game] {
        auto registered = connection->registerGame(*game);
        if (!registered.ok())
            logf("GameKitSession: could not register %s with the game service: %s", game->gameID,
                 registered.error->message);
    });
}

void GameKitSession::deliver(GameKitCall kind, bool onMain, std::function<void()> completion) {
    deliverAfter(hooks_.delayFor(kind), onMain, std::move(completion));
}

void GameKitSession::deliverAfter(double delay, bool onMain, std::function<void()> completion) {
    auto run = [onMain, completion = std::move(completion)] {
        if (onMain)
            RunLoop::main().post(completion);
        else
            dispatch::asyncGlobal(completion);
    };
    // A delay is counted on the main run loop even for worker completions: `run` fires there and
    // then hops to a worker thread. Without a delay `run` posts directly from the calling thread.
    if (delay > 0)
        RunLoop::main().postAfter(delay, run);
    else
        run();
}

void GameKitSession::startEvents(int64_t afterSeq) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set on every call, even when already listening, so a later sign-in moves the position
    // without starting a second poller or timer.
    lastSeq_ = afterSeq;
    if (listening_) return;
    listening_ = true;
    if (connection_->pushesByLongPoll()) {
        // The new thread needs mutex_ for its first read of lastSeq_, so it waits there until this
        // method lets go of the lock.
        poller_ = platform::startThread([this] {
            // Owns nothing: the destructor ends the wait and joins.
            // After a failure the service is asked for an answer at once, so
            // that its return is known as soon as it is back.
            double wait = kLongPollSeconds;
            while (!stopping_) {
                int64_t after;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    after = lastSeq_;
                }
                auto events = connection_->events(after, wait);
                // shutdown closes the connection to end the wait; what that wait returns must not
                // be noted as an outage.
                if (stopping_) break;
                // A refusal still counts as an answer: the service was reached, whatever it said.
                reachability_->note(events.ok() || !isServiceUnreachableError(gameKitError(*events.error)));
                wait = events.ok() ? kLongPollSeconds : 0;
                if (!events.ok()) {
                    // LoadMatch stands for a wait for events, which has no kind of its own;
                    // noteSignInLapse treats every kind but SignIn alike.
                    noteSignInLapse(weak_from_this(), GameKitCall::LoadMatch, gameKitError(*events.error));
                    // About one second between tries, slept in ten slices of 100 ms so that
                    // shutdown is not kept waiting for the whole pause.
                    for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    continue;
                }
                handleEvents(*events.value);
            }
        });
    } else {
        // Held weakly, so the repeating timer does not keep the session alive.
        std::weak_ptr<GameKitSession> weak = weak_from_this();
        timer_ = RunLoop::main().scheduleTimer(kChangeCheckInterval, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->checkForEvents();
        });
    }
}

void GameKitSession::checkForEvents() {
    if (stopping_ || !connection_->hasExternalChanges()) return;
    int64_t after;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        after = lastSeq_;
    }
    // A wait of 0 asks for what is there now; the timer calls this on the main thread, which a
    // long poll would block.
    auto events = connection_->events(after, 0);
    if (events.ok()) handleEvents(*events.value);
}

void GameKitSession::handleEvents(const std::vector<ServiceEvent>& events) {
    if (events.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The position never moves back here: from 7, events 5 and 9 leave it at 9. It advances
        // before the matches load, so the next look does not fetch the same events again.
        for (const auto& e : events) lastSeq_ = std::max(lastSeq_, e.seq);
    }
    // The matches are loaded on the worker queue, in order with the other
    // calls, and the delegate hears of them on the main thread.
    std::weak_ptr<GameKitSession> weak = weak_from_this();
    queue_->async([weak, events, connection = connection_, removed = removedMatches_, versions = knownVersions_] {
        for (const auto& e : events) {
            std::optional<ServiceMatch> match;
            if (e.kind == ServiceEventKind::Turn || e.kind == ServiceEventKind::MatchEnded) {
                // Removed meanwhile (by this player, after the event was
                // written, or by the others too): nothing to tell.
                auto loaded = removed->load(*connection, e.matchID);
                if (!loaded.ok()) continue;
                versions->note(*loaded.value);
                match = *loaded.value;
            }
            // Posted one by one from the serial queue, so the main thread gets the events in the
            // order the service listed them.
            RunLoop::main().post([weak, e, match] {
                if (auto self = weak.lock()) self->deliverEvent(e, match);
            });
        }
    });
}

void GameKitSession::KnownVersions::note(const ServiceMatch& match) {
    std::lock_guard<std::mutex> lock(mutex_);
    int64_t& known = versions_[match.matchID];
    // A match not seen before starts at 0. Answers can arrive out of order: with 4 known, a late
    // version 3 leaves 4 in place.
    known = std::max(known, match.version);
}

int64_t GameKitSession::KnownVersions::newest(const std::string& matchID) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = versions_.find(matchID);
    // 0 stands for a match that no answer has brought yet.
    return it == versions_.end() ? 0 : it->second;
}

void GameKitSession::RemovedMatches::note(const std::string& matchID) {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.insert(matchID);
}

bool GameKitSession::RemovedMatches::contains(const std::string& matchID) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_.count(matchID) > 0;
}

GameServiceError GameKitSession::RemovedMatches::noSuchMatch() {
    return GameServiceError{GameServiceErrorInvalidParameter, "no such match", kGameServiceNoSuchMatchCode};
}

ServiceResult<ServiceMatch> GameKitSession::RemovedMatches::load(GameServiceConnection& connection,
                                                                 const std::string& matchID) const {
    // Asked first, so a removed match costs no call to the service.
    if (contains(matchID)) return noSuchMatch();
    return connection.loadMatch(matchID);
}

void GameKitSession::shutdown() {
    // The first caller does the work and later ones return at once, such as the destructor after
    // an explicit shutdown. The flag is set before the close, so the poller finds it when its wait
    // ends.
    if (stopping_.exchange(true)) return;
    TimerRef timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taken out under the lock but invalidated after it, so no timer code runs while mutex_ is
        // held.
        timer = std::move(timer_);
    }
    if (timer) timer->invalidate();
    // Must come before the join: the poller may be in a wait of up to 25 seconds, which the close
    // cuts short. The join also means shutdown must not be called from the poller thread.
    connection_->close();
    if (poller_.joinable()) poller_.join();
}

}  // namespace platform::gamekit
