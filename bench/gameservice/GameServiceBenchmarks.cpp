// The game service under load, each figure beside its baseline in the same
// run: the same turns through the service's rules called directly.
//
// - Whole matches: 200 players (100 pairs) play whole matches at once through
//   the HTTP front, each waiting for the other's turn in a long poll; the
//   delay from the start of one player's end-turn call to the other's turn
//   event (median, p99), errors, and whether every match's stored record is
//   complete and in order. On PostgreSQL these and their baseline run on a
//   server that flushes every commit, as one that keeps matches does (the
//   tests' server does not, and hid what the flushes cost).
// - Idle long polls: 10,000 players wait in long polls on one process while
//   20 pairs play; their push delay (again while the polls, begun together,
//   renew), then an invitation to each of the 10,000 and the delay until it
//   arrives; the service's memory at rest, while they wait and once they
//   left; and how long it takes to stop on SIGTERM with 10,000 polls waiting.
// - A PostgreSQL restart under load: whether every call recovers, and how
//   soon after the database is back push delays are normal again.
// - A leaderboard of 100,000 players: the top of the board and one player's
//   rank, all time and within a time; a report.
// - One client against the rest: ten players call the service as the app
//   does while one client attacks it (huge trailers, chunk extensions and
//   leading zeros, sign-in floods, new accounts, idle or half-begun
//   connections at the players' own address, guesses at secrets there, score
//   spam, slow headers) or the database holds the matches locked; the times
//   of their calls answered (and of those refused) beside those without an
//   attack, the sign-ins of one of them (the owner) on a client of his own
//   with the device he used before, and the service's memory.
//
// VNH_BENCH_PAIRS and VNH_BENCH_WAITERS change the sizes (for a quick look),
// VNH_BENCH_ATTACK_SECONDS how long each attack lasts (8 s).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceServer.h"

using namespace platform::gamekit;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

int sizeFrom(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::max(1, std::atoi(v)) : fallback;
}
const int kPairs = sizeFrom("VNH_BENCH_PAIRS", 100);
const int kWaiters = sizeFrom("VNH_BENCH_WAITERS", 10000);
constexpr int kTurnsPerMatch = 40;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Storage {
    testsupport::TempDir dir;
    std::string location;
    std::shared_ptr<SqlDatabase> database;
};

// `durable`: on PostgreSQL, a server that flushes its commits.
std::unique_ptr<Storage> makeStorage(gamekittest::StorageKind kind, bool durable = false) {
    auto s = std::make_unique<Storage>();
    const bool flushing = durable && kind == gamekittest::StorageKind::PostgreSQL;
    s->database = gamekittest::makeDatabase(kind, s->dir, &s->location, {},
                                            flushing ? &gamekittest::PostgresServer::durable() : nullptr);
    if (!s->database) return nullptr;
    return s;
}

// The players of the whole-match benchmarks all come from 127.0.0.1, two
// connections each, as from behind a proxy: no limit per address.
GameServiceServer::Options oneAddressForAll() {
    GameServiceServer::Options o;
    o.maxConnectionsPerAddress = 0;
    return o;
}

GameServiceCore::Options quickSignIn() {
    GameServiceCore::Options o;
    o.pbkdf2Iterations = 1000;
    o.sessionLimit = 1000000;
    return o;
}

class Delays {
public:
    void add(double seconds) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(seconds);
    }
    double quantile(double q) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (values_.empty()) return 0;
        std::sort(values_.begin(), values_.end());
        return values_[std::min(values_.size() - 1, size_t(double(values_.size()) * q))] * 1000;
    }
    size_t size() {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.size();
    }
    void report(benchmark::State& state, const std::string& prefix) {
        state.counters[prefix + "median_ms"] = quantile(0.5);
        state.counters[prefix + "p99_ms"] = quantile(0.99);
    }

private:
    std::mutex mutex_;
    std::vector<double> values_;
};

void raiseFileLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit wanted{65536, 65536};
    if (setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Two players of one match, each on the app's own HTTP client, playing turn
// about: a turn appends its number to the match record, so the stored record
// of a whole match is 1, 2, ... in order. Calls that fail are tried again (as
// the app does) and counted.
struct Pair {
    std::shared_ptr<GameServiceConnection> players[2];
    std::string matchID;
    int64_t seen[2] = {0, 0};
    std::atomic<int64_t> turnStarted{0};
    std::atomic<int> errors{0};

    template <class Call>
    auto retrying(Call call, Clock::time_point giveUp) {
        for (;;) {
            auto result = call();
            if (result.ok() || Clock::now() > giveUp) return result;
            ++errors;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // Plays the match from both seats on two threads; delays go to `delays`
    // (with the time they were measured, for the restart benchmark).
    void play(Delays& delays, std::vector<std::pair<double, double>>* timeline, Clock::time_point epoch,
              std::mutex* timelineMutex) {
        std::thread seats[2];
        for (int k = 0; k < 2; ++k) {
            seats[k] = std::thread([&, k] {
                auto& me = *players[k];
                auto giveUp = Clock::now() + std::chrono::seconds(300);
                int64_t after = seen[k];
                // Seat 0 takes turns 1, 3, 5, ...; seat 1 takes 2, 4, ...
                for (int turn = 1 + k; turn <= kTurnsPerMatch; turn += 2) {
                    if (turn > 1) {
                        // Waits for the other's turn, then loads the match as the app does.
                        for (bool arrived = false; !arrived && Clock::now() < giveUp;) {
                            auto events = me.events(after, 25);
                            if (!events.ok()) {
                                ++errors;
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                continue;
                            }
                            for (auto& e : *events.value) {
                                after = std::max(after, e.seq);
                                if (e.matchID == matchID) arrived = true;
                            }
                        }
                        double delay = double(Clock::now().time_since_epoch().count() - turnStarted) / 1e9;
                        delays.add(delay);
                        if (timeline) {
                            std::lock_guard<std::mutex> lock(*timelineMutex);
                            timeline->emplace_back(since(epoch), delay);
                        }
                    }
                    auto match = retrying([&] { return me.loadMatch(matchID); }, giveUp);
                    if (!match.ok()) return;
                    platform::Bytes record = match.value->data;
                    record.push_back(uint8_t(turn));
                    turnStarted = Clock::now().time_since_epoch().count();
                    MatchRef at{matchID, match.value->version};
                    if (turn < kTurnsPerMatch)
                        retrying([&] { return me.endTurn(at, {1 - k}, "", record); }, giveUp);
                    else
                        retrying([&] { return me.endMatchInTurn(at, {MatchOutcomeWon, MatchOutcomeLost}, "", record); },
                                 giveUp);
                }
            });
        }
        for (auto& s : seats) s.join();
    }

    // A new match of the two, invited by the first (for pairs that play on).
    bool startNewMatch() {
        auto giveUp = Clock::now() + std::chrono::seconds(60);
        auto invited = retrying([&] { return players[1]->signIn(); }, giveUp);
        if (!invited.ok()) return false;
        ServiceMatchRequest request;
        request.playersToInvite = {invited.value->playerID};
        auto m = retrying([&] { return players[0]->findMatch(request); }, giveUp);
        if (!m.ok()) return false;
        matchID = m.value->matchID;
        for (int k = 0; k < 2; ++k) {
            auto last = retrying([&] { return players[k]->lastEventSeq(); }, giveUp);
            if (!last.ok()) return false;
            seen[k] = *last.value;
        }
        return true;
    }

    bool storedRecordIsWhole() {
        auto m = players[0]->loadMatch(matchID);
        if (!m.ok() || m.value->status != MatchStatusEnded || m.value->data.size() != size_t(kTurnsPerMatch))
            return false;
        for (int i = 0; i < kTurnsPerMatch; ++i)
            if (m.value->data[size_t(i)] != uint8_t(i + 1)) return false;
        return true;
    }
};

std::vector<std::unique_ptr<Pair>> makePairs(int count, const std::string& url, const std::string& folder,
                                             const std::string& prefix) {
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int p = 0; p < count; ++p) {
        auto pair = std::make_unique<Pair>();
        std::string ids[2];
        for (int k = 0; k < 2; ++k) {
            std::string name = prefix + std::to_string(p) + "-" + std::to_string(k);
            pair->players[k] = makeHttpConnection(url, name, folder + "/" + name + ".secret");
            ids[k] = pair->players[k]->signIn().value->playerID;
        }
        // Invitations go to friends.
        pair->players[0]->requestFriend(ids[1]);
        pair->players[1]->requestFriend(ids[0]);
        ServiceMatchRequest request;
        request.playersToInvite = {ids[1]};
        pair->matchID = pair->players[0]->findMatch(request).value->matchID;
        for (int k = 0; k < 2; ++k) {
            pair->seen[k] = *pair->players[k]->lastEventSeq().value;
            // Opens the long poll's connection too, as a player who is online has.
            pair->players[k]->events(pair->seen[k], 0);
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

void closePairs(std::vector<std::unique_ptr<Pair>>& pairs) {
    for (auto& pair : pairs)
        for (auto& p : pair->players) p->close();
}

// The baseline: turns through the rules directly, and the delay from a turn's
// start to its event being read.
void BM_TurnsThroughCoreDirectly(benchmark::State& state) {
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind, true);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    GameServiceCore core(storage->database, quickSignIn());
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<std::string, std::string>> players;
        std::vector<MatchRef> matches;
        for (int p = 0; p < kPairs; ++p) {
            std::string a = core.signInLocal("da" + std::to_string(p)).value->playerID;
            std::string b = core.signInLocal("db" + std::to_string(p)).value->playerID;
            gamekittest::makeFriends(core, a, b);
            ServiceMatchRequest request;
            request.playersToInvite = {b};
            auto m = core.findMatch(a, request).value;
            matches.push_back({m->matchID, m->version});
            players.emplace_back(a, b);
        }
        Delays delays;
        state.ResumeTiming();
        int turns = 0;
        for (int t = 0; t < kTurnsPerMatch; ++t)
            for (int p = 0; p < kPairs; ++p) {
                const auto& who = t % 2 == 0 ? players[size_t(p)].first : players[size_t(p)].second;
                const auto& other = t % 2 == 0 ? players[size_t(p)].second : players[size_t(p)].first;
                auto start = Clock::now();
                int64_t last = *core.lastEventSeq(other).value;
                auto m = core.endTurn(who, matches[size_t(p)], {1 - t % 2}, "", platform::Bytes(size_t(t + 1), 1));
                if (!m.ok()) continue;
                matches[size_t(p)].version = m.value->version;
                core.fetchEvents(other, last);
                delays.add(since(start));
                ++turns;
            }
        state.counters["turns_per_s"] = benchmark::Counter(double(turns), benchmark::Counter::kIsRate);
        delays.report(state, "turn_to_event_");
    }
}

void BM_WholeMatchesThroughGameService(benchmark::State& state) {
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind, true);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    auto core = std::make_shared<GameServiceCore>(storage->database, quickSignIn());
    GameServiceServer server(core, oneAddressForAll());
    std::string error;
    if (!server.start(&error)) return state.SkipWithError(error.c_str());
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    for (auto _ : state) {
        state.PauseTiming();
        auto pairs = makePairs(kPairs, url, storage->dir.path(), "w");
        Delays delays;
        state.ResumeTiming();
        std::vector<std::thread> threads;
        for (auto& pair : pairs) threads.emplace_back([&, pair = pair.get()] { pair->play(delays, nullptr, {}, nullptr); });
        for (auto& t : threads) t.join();
        state.PauseTiming();
        int errors = 0, whole = 0;
        for (auto& pair : pairs) {
            errors += pair->errors;
            whole += pair->storedRecordIsWhole();
        }
        state.counters["players"] = double(2 * kPairs);
        state.counters["turns_per_s"] =
            benchmark::Counter(double(kPairs * kTurnsPerMatch), benchmark::Counter::kIsRate);
        delays.report(state, "turn_to_event_");
        state.counters["errors"] = double(errors);
        state.counters["matches_whole"] = double(whole);
        closePairs(pairs);
        state.ResumeTiming();
    }
    server.stop();
}

// The service process's memory in MB: what it holds now, and the most it held.
std::pair<double, double> memoryOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    double now = 0, peak = 0;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::atof(line.c_str() + 6) / 1024;
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atof(line.c_str() + 6) / 1024;
    }
    return {now, peak};
}

// Long polls on raw connections, thousands on two threads: each waits until
// an invitation arrives and notes when.
class Waiters {
public:
    struct Waiter {
        explicit Waiter(net::io_context& io) : socket(io) {}
        net::ip::tcp::socket socket;
        beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::response<http::string_body> response;
        std::string token;
        int64_t after = 0;
        std::atomic<int64_t> invitedAt{0};
        double delay = -1;
    };

    Waiters(int port, std::vector<std::pair<std::string, int64_t>> tokens) : port_(port) {
        for (size_t i = 0; i < tokens.size(); ++i) {
            auto w = std::make_unique<Waiter>(io_);
            w->token = tokens[i].first;
            w->after = tokens[i].second;
            // 200 connections from each loopback address.
            w->socket.open(net::ip::tcp::v4());
            w->socket.bind({net::ip::make_address_v4("127.0.1." + std::to_string(1 + i / 200)), 0});
            waiters_.push_back(std::move(w));
        }
        for (auto& w : waiters_) connect(*w);
        for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
    }
    ~Waiters() {
        io_.stop();
        for (auto& t : threads_) t.join();
    }
    int waiting() const { return polling_; }
    int delivered() const { return delivered_; }
    int failed() const { return failed_; }
    std::vector<std::unique_ptr<Waiter>>& all() { return waiters_; }

private:
    void connect(Waiter& w) {
        w.socket.async_connect({net::ip::make_address_v4("127.0.0.1"), uint16_t(port_)}, [this, &w](beast::error_code ec) {
            if (ec) return void(++failed_);
            poll(w);
        });
    }
    void poll(Waiter& w) {
        w.request = {http::verb::post, "/v1/events", 11};
        w.request.set(http::field::host, "127.0.0.1");
        w.request.set(http::field::authorization, "Bearer " + w.token);
        w.request.body() = api::json{{"after", w.after}, {"wait", 30}}.dump();
        w.request.prepare_payload();
        ++polling_;
        http::async_write(w.socket, w.request, [this, &w](beast::error_code ec, size_t) {
            if (ec) return void(++failed_);
            w.response = {};
            http::async_read(w.socket, w.buffer, w.response, [this, &w](beast::error_code ec, size_t) {
                --polling_;
                if (ec || w.response.result_int() != 200) return void(++failed_);
                auto body = api::json::parse(w.response.body(), nullptr, false);
                bool invited = false;
                for (auto& e : body["events"]) {
                    w.after = std::max(w.after, e["seq"].get<int64_t>());
                    invited = invited || e["kind"] == "invite";
                }
                if (!invited) return poll(w);
                w.delay = double(Clock::now().time_since_epoch().count() - w.invitedAt) / 1e9;
                ++delivered_;
            });
        });
    }

    net::io_context io_;
    int port_;
    std::vector<std::unique_ptr<Waiter>> waiters_;
    std::vector<std::thread> threads_;
    std::atomic<int> polling_{0}, delivered_{0}, failed_{0};
};

// The service runs as `expeditions game-service` in a process of its own, so
// that its 10,000 connections and the benchmark's do not share one file limit.
void BM_IdleLongPolls(benchmark::State& state) {
    raiseFileLimit();
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    // Accounts and tokens of the waiting players go straight into the database.
    auto core = std::make_shared<GameServiceCore>(storage->database, quickSignIn());
    // The pairs and inviters all sign in from 127.0.0.1, as from behind a proxy.
    gamekittest::ServiceProcess service(storage->location, {"--max-connections-per-address", "0"});
    if (service.url().empty()) return state.SkipWithError("the service process did not start");
    int port = std::atoi(service.url().substr(service.url().rfind(':') + 1).c_str());
    state.counters["service_rss_at_rest_mb"] = memoryOf(service.pid()).first;
    for (auto _ : state) {
        state.PauseTiming();
        // A player may run 100 matches at once: 100 inviters, 100 invitations
        // each (with the pairs, fewer connections than one address may hold).
        std::vector<std::shared_ptr<GameServiceConnection>> inviters;
        std::vector<std::string> inviterIDs;
        for (int t = 0; t < std::max(1, kWaiters / 100); ++t) {
            std::string name = "inviter" + std::to_string(t);
            inviters.push_back(makeHttpConnection(service.url(), name, storage->dir.path() + "/" + name + ".secret"));
            inviterIDs.push_back(inviters.back()->signIn().value->playerID);
        }
        // Each waiting player is his inviter's friend (invitations go to
        // friends), and waits for what comes after that news.
        std::vector<std::pair<std::string, int64_t>> tokens = std::vector<std::pair<std::string, int64_t>>(size_t(kWaiters));
        std::vector<std::string> ids = std::vector<std::string>(size_t(kWaiters));
        std::vector<std::thread> signers;
        for (int t = 0; t < 8; ++t)
            signers.emplace_back([&, t] {
                for (int i = t; i < kWaiters; i += 8) {
                    auto s = core->signInWithSecret("idle" + std::to_string(i), "idle secret " + std::to_string(i));
                    const std::string id = s.value->account.playerID;
                    gamekittest::makeFriends(*core, inviterIDs[size_t(i) % inviterIDs.size()], id);
                    tokens[size_t(i)] = {s.value->token, *core->lastEventSeq(id).value};
                    ids[size_t(i)] = id;
                }
            });
        for (auto& t : signers) t.join();
        auto pairs = makePairs(20, service.url(), storage->dir.path(), "a");
        state.ResumeTiming();

        auto owned = std::make_unique<Waiters>(port, tokens);
        auto& waiters = *owned;
        const auto pollsBegan = Clock::now();
        auto settle = Clock::now() + std::chrono::seconds(60);
        while (waiters.waiting() + waiters.failed() < kWaiters && Clock::now() < settle)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Until the service has looked at every poll once and answers at once again.
        for (int quick = 0; quick < 5 && Clock::now() < settle;) {
            auto start = Clock::now();
            pairs[0]->players[0]->lastEventSeq();
            quick = since(start) < 0.02 ? quick + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        state.counters["waiting"] = double(waiters.waiting());
        state.counters["service_rss_while_waiting_mb"] = memoryOf(service.pid()).first;

        // Twenty pairs play while the others wait.
        Delays push;
        std::vector<std::thread> threads;
        for (auto& pair : pairs) threads.emplace_back([&, pair = pair.get()] { pair->play(push, nullptr, {}, nullptr); });
        for (auto& t : threads) t.join();
        push.report(state, "push_while_waiting_");

        // Once more while the polls, begun together, come to the end of their
        // wait of 30 s and ask again (up to a fifth earlier, at random).
        std::this_thread::sleep_until(pollsBegan + std::chrono::seconds(23));
        Delays renewing;
        threads.clear();
        for (auto& pair : pairs)
            threads.emplace_back([&, pair = pair.get()] {
                while (Clock::now() < pollsBegan + std::chrono::seconds(31) && pair->startNewMatch())
                    pair->play(renewing, nullptr, {}, nullptr);
            });
        for (auto& t : threads) t.join();
        renewing.report(state, "push_while_polls_renew_");

        // Then an invitation for every one of them, from twenty inviters.
        std::atomic<int> inviteErrors{0};
        std::vector<std::thread> inviting;
        for (int t = 0; t < 20; ++t)
            inviting.emplace_back([&, t] {
                for (int i = t; i < kWaiters; i += 20) {
                    ServiceMatchRequest request;
                    request.playersToInvite = {ids[size_t(i)]};
                    waiters.all()[size_t(i)]->invitedAt = Clock::now().time_since_epoch().count();
                    if (!inviters[size_t(i) % inviters.size()]->findMatch(request).ok()) ++inviteErrors;
                }
            });
        for (auto& t : inviting) t.join();
        auto until = Clock::now() + std::chrono::seconds(60);
        while (waiters.delivered() + waiters.failed() < kWaiters && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Delays invitations;
        for (auto& w : waiters.all())
            if (w->delay >= 0) invitations.add(w->delay);
        state.counters["invitations_delivered"] = double(waiters.delivered());
        state.counters["failed_polls"] = double(waiters.failed());
        invitations.report(state, "invitation_");
        state.PauseTiming();
        int errors = inviteErrors;
        for (auto& pair : pairs) errors += pair->errors;
        state.counters["errors"] = double(errors);
        closePairs(pairs);
        for (auto& c : inviters) c->close();

        // The crowd leaves: what the service holds a few seconds later.
        for (size_t i = 0; i < tokens.size(); ++i) tokens[i].second = waiters.all()[i]->after;
        owned.reset();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.counters["service_rss_after_they_left_mb"] = memoryOf(service.pid()).first;
        // They come back and wait; the service stops on SIGTERM.
        Waiters again(port, tokens);
        auto settled = Clock::now() + std::chrono::seconds(60);
        while (again.waiting() + again.failed() < kWaiters && Clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(1));  // until the last of them waits
        state.counters["polls_waiting_at_stop"] = double(again.waiting());
        const auto stopping = Clock::now();
        const bool stopped = service.stop();
        state.counters["stop_with_polls_waiting_ms"] = since(stopping) * 1000;
        state.counters["stopped_cleanly"] = stopped;
        state.ResumeTiming();
    }
}

// Pairs play on PostgreSQL; two seconds in, the database restarts.
void BM_PostgresRestartUnderLoad(benchmark::State& state) {
    auto& postgres = gamekittest::PostgresServer::shared();
    auto storage = makeStorage(gamekittest::StorageKind::PostgreSQL);
    if (!storage) return state.SkipWithError(postgres.unavailableReason().c_str());
    auto core = std::make_shared<GameServiceCore>(storage->database, quickSignIn());
    GameServiceServer server(core, oneAddressForAll());
    std::string error;
    if (!server.start(&error)) return state.SkipWithError(error.c_str());
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());
    for (auto _ : state) {
        state.PauseTiming();
        auto pairs = makePairs(std::min(kPairs, 50), url, storage->dir.path(), "r");
        state.ResumeTiming();
        Delays delays;
        std::vector<std::pair<double, double>> timeline;
        std::mutex timelineMutex;
        auto epoch = Clock::now();
        // Each pair plays match after match for ten seconds.
        std::atomic<int> matches{0}, whole{0};
        std::vector<std::thread> threads;
        for (auto& pair : pairs)
            threads.emplace_back([&, pair = pair.get()] {
                for (bool first = true; since(epoch) < 10; first = false) {
                    if (!first && !pair->startNewMatch()) return;
                    pair->play(delays, &timeline, epoch, &timelineMutex);
                    ++matches;
                    whole += pair->storedRecordIsWhole();
                }
            });
        std::this_thread::sleep_for(std::chrono::seconds(2));
        double restartBegan = since(epoch);
        bool restarted = postgres.restart();
        double back = since(epoch);
        for (auto& t : threads) t.join();
        state.PauseTiming();
        // Normal: the p99 of the delays before the restart. Back to normal:
        // the end of the last 250 ms window after the restart whose median
        // was above it.
        std::vector<double> before;
        for (auto& [at, d] : timeline)
            if (at < restartBegan) before.push_back(d);
        std::sort(before.begin(), before.end());
        double normal = before.empty() ? 0 : before[std::min(before.size() - 1, before.size() * 99 / 100)];
        double lastSlow = back;
        for (double w = back; w < since(epoch); w += 0.25) {
            std::vector<double> in;
            for (auto& [at, d] : timeline)
                if (at >= w && at < w + 0.25) in.push_back(d);
            if (in.empty()) continue;
            std::sort(in.begin(), in.end());
            if (in[in.size() / 2] > std::max(normal, 0.05)) lastSlow = w + 0.25;
        }
        int errors = 0;
        for (auto& pair : pairs) errors += pair->errors;
        state.counters["restarted"] = restarted;
        state.counters["restart_s"] = back - restartBegan;
        state.counters["normal_p99_ms"] = normal * 1000;
        state.counters["push_normal_after_s"] = lastSlow - back;
        state.counters["failed_calls_retried"] = double(errors);
        state.counters["matches_whole"] = double(whole);
        state.counters["matches"] = double(matches);
        closePairs(pairs);
        state.ResumeTiming();
    }
    server.stop();
}

// A board of 100,000 players (each with his best and his latest score), and
// the queries the app and the service's screens make of it: the top of the
// board all time and this week, and one player's rank.
void BM_LeaderboardOf100000Players(benchmark::State& state) {
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    GameServiceCore::Options options;
    GameServiceCore core(storage->database, options);
    ServiceGameDefinition game;
    game.gameID = "bench.game";
    game.leaderboards = {{"Points", {}}};
    core.registerGame(game);
    const double now = core.now();
    const int players = sizeFrom("VNH_BENCH_BOARD_PLAYERS", 100000);
    storage->database->transaction(true, [&](SqlTransaction& tx) {
        for (int i = 0; i < players; ++i) {
            char id[32];
            std::snprintf(id, sizeof id, "G:%016x", i);
            const double best = now - double(i % 30) * 86400.0, latest = now - double(i % 10) * 86400.0;
            tx.query("INSERT INTO gs_leaderboard_scores (board, player_id, best_value, best_context, best_date, "
                     "latest_value, latest_context, latest_date) VALUES (?, ?, ?, 0, ?, ?, 0, ?)",
                     {std::string("Points"), std::string(id), int64_t(i * 7919 % 100003), std::min(best, latest),
                      int64_t(i % 1000), std::max(best, latest)});
        }
    });
    const std::string someone = "G:" + std::string(16 - 4, '0') + "beef";
    const auto time = [&](const char* name, const ServiceScoreQuery& q) {
        Delays d;
        for (int i = 0; i < 20; ++i) {
            auto start = Clock::now();
            if (!core.loadScores(someone, q).ok()) state.SkipWithError("a query failed");
            d.add(since(start));
        }
        state.counters[std::string(name) + "_median_ms"] = d.quantile(0.5);
    };
    for (auto _ : state) {
        time("top_25_all_time", {"Points", TimeScopeAllTime, PlayerScopeGlobal, {}, 1, 25});
        time("top_25_this_week", {"Points", TimeScopeWeek, PlayerScopeGlobal, {}, 1, 25});
        time("one_players_rank_all_time", {"Points", TimeScopeAllTime, PlayerScopeGlobal, {someone}, 1, 25});
        time("one_players_rank_today", {"Points", TimeScopeToday, PlayerScopeGlobal, {someone}, 1, 25});
        // A report, as one player's grows (it never does: one row a board).
        Delays reports;
        for (int i = 0; i < 200; ++i) {
            auto start = Clock::now();
            core.reportScores(someone, {{"Points", "", i, 0}});
            reports.add(since(start));
        }
        state.counters["report_median_ms"] = reports.quantile(0.5);
    }
}

// --- One client against the rest ---

// What one client does to the service while others play.
enum class Attack {
    None,                  // the baseline
    HugeTrailerFields,     // chunked sign-ins whose trailer holds a field of a megabyte
    HugeFraming,           // four connections at a time, each sending 50 MB of trailer fields
    SignInFlood,           // 64 connections of one address signing in again and again
    NewAccounts,           // 32 connections of one address making accounts
    IdleAtTheirAddress,    // 300 idle connections, renewed as they close, from the players' own address
    ScoreSpam,             // 8 players reporting 50 scores a call without pause
    SlowHeaders,           // 200 connections sending their header a byte every 100 ms
    LongExtensions,        // four connections at a time, each sending a chunk extension of 50 MB
    LeadingZeros,          // four connections at a time, each sending a chunk size of 50 MB of leading zeros
    LockedMatches,         // another process holds the matches table (SQLite: the file's write lock) throughout
    // The players' requests on new connections leave 50 ms after the
    // connection opened (a TLS handshake, a slow link), with:
    LateRequests,          // no attack (the baseline of the next two)
    LateBesideIdle,        // 300 idle connections at the players' address, renewed as they close
    LateBesideOneByte,     // the same, each sending one byte of a header
    GuessesAtTheirAddress, // 8 connections of the players' address guessing at the owner's secret (the first player's)
    AccountsFromEverywhere,  // 200 connections, each from an address of its own, making accounts
    Count
};

const char* attackName(Attack a) {
    static const char* const names[] = {"none", "huge trailer fields", "4 x 50 MB of framing", "sign-in flood",
                                        "new accounts", "idle connections at the players' address", "score spam",
                                        "slow headers", "4 x 50 MB chunk extension", "4 x 50 MB leading zeros",
                                        "matches locked in the database", "none, requests 50 ms late",
                                        "idle connections at the players' address, requests 50 ms late",
                                        "one header byte on each of 300 connections there, requests 50 ms late",
                                        "guesses at the owner's secret from his address",
                                        "new accounts from 200 addresses"};
    static_assert(std::size(names) == size_t(Attack::Count));
    return names[int(a)];
}

bool requestsLate(Attack a) {
    return a == Attack::LateRequests || a == Attack::LateBesideIdle || a == Attack::LateBesideOneByte;
}

// The attacker's side: its threads, what it sent and what came back.
class Attacker {
public:
    Attacker(int port, std::string location, gamekittest::StorageKind kind)
        : port_(port), location_(std::move(location)), kind_(kind) {}
    ~Attacker() { stop(); }
    void stop() {
        stopping_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        for (auto& h : held_) requests_ += h->opened();
        held_.clear();
    }
    int requests() const { return requests_; }
    int refused() const { return refused_; }

    void start(Attack attack, const std::vector<std::string>& spammers) {
        const std::string chunkedSignIn = "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                                          "2\r\n{}\r\n0\r\n";
        switch (attack) {
        case Attack::None:
        case Attack::Count: break;
        case Attack::HugeTrailerFields:
            for (int i = 0; i < 8; ++i)
                loop("127.0.3." + std::to_string(20 + i), [=](gamekittest::RawConnection& c) {
                    c.send(chunkedSignIn + "X: ");
                    c.sendRepeatedly(std::string(4096, 'a'), 1 << 20);
                    c.finishSending();
                    return false;
                });
            break;
        case Attack::HugeFraming:
        case Attack::LongExtensions:
        case Attack::LeadingZeros: {
            const std::string head = "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
            const std::string start = attack == Attack::HugeFraming      ? chunkedSignIn
                                      : attack == Attack::LongExtensions ? head + "2;e="
                                                                         : head;
            const std::string filler = attack == Attack::HugeFraming      ? "Y: " + std::string(100, 'b') + "\r\n"
                                       : attack == Attack::LongExtensions ? std::string(4096, 'e')
                                                                          : std::string(4096, '0');
            for (int i = 0; i < 4; ++i)
                loop("127.0.3." + std::to_string(30 + i), [=](gamekittest::RawConnection& c) {
                    c.send(start);
                    c.sendRepeatedly(filler, 50u << 20);
                    c.finishSending();
                    return false;
                });
            break;
        }
        case Attack::SignInFlood:
            for (int i = 0; i < 64; ++i)
                loop("127.0.3.1", [](gamekittest::RawConnection& c) {
                    return c.send(gamekittest::signInRequest("flooder"));
                });
            break;
        case Attack::NewAccounts:
            for (int i = 0; i < 32; ++i)
                loop("127.0.3.2", [this, i](gamekittest::RawConnection& c) {
                    return c.send(gamekittest::signInRequest("new" + std::to_string(i) + "-" + std::to_string(++made_)));
                });
            break;
        case Attack::IdleAtTheirAddress:
        case Attack::LateBesideIdle:
            held_.push_back(std::make_unique<gamekittest::HeldConnections>(port_, "127.0.0.1", 300));
            break;
        case Attack::LateBesideOneByte:
            held_.push_back(std::make_unique<gamekittest::HeldConnections>(port_, "127.0.0.1", 300, "P"));
            break;
        case Attack::GuessesAtTheirAddress:
            for (int i = 0; i < 8; ++i)
                loop("127.0.0.1", [this](gamekittest::RawConnection& c) {
                    return c.send(gamekittest::post(
                        "signin", api::json{{"name", "bystander0"}, {"secret", "guess " + std::to_string(++made_)}}.dump()));
                });
            break;
        case Attack::AccountsFromEverywhere:
            for (int i = 0; i < 200; ++i)
                loop("127.0.5." + std::to_string(1 + i), [this, i](gamekittest::RawConnection& c) {
                    return c.send(gamekittest::signInRequest("far" + std::to_string(i) + "-" + std::to_string(++made_)));
                });
            break;
        case Attack::LateRequests: break;
        case Attack::ScoreSpam:
            for (size_t i = 0; i < spammers.size(); ++i) {
                api::json scores = api::json::array();
                for (int k = 0; k < 50; ++k) scores.push_back({{"board", "VNHOnlineTotalPoints"}, {"value", k}, {"context", 0}});
                const std::string request = gamekittest::post("report-scores", api::json{{"scores", scores}}.dump(), spammers[i]);
                loop("127.0.3." + std::to_string(10 + i), [request](gamekittest::RawConnection& c) { return c.send(request); });
            }
            break;
        case Attack::SlowHeaders:
            held_.push_back(std::make_unique<gamekittest::HeldConnections>(
                port_, "127.0.3.40", 200,
                "POST /v1/signin HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nX-Padding: " + std::string(2000, 'p') +
                    "\r\n\r\n{}",
                true));
            break;
        case Attack::LockedMatches: {
            std::promise<void> held;
            auto started = held.get_future();
            threads_.emplace_back([this, held = std::move(held)]() mutable {
                auto other = openSqlDatabase(location_);
                other->transaction(true, [&](SqlTransaction& tx) {
                    if (kind_ == gamekittest::StorageKind::PostgreSQL)
                        tx.query("LOCK TABLE gs_matches IN ACCESS EXCLUSIVE MODE");
                    held.set_value();
                    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                });
            });
            started.wait();
            break;
        }
        }
    }

private:
    // A thread that sends what `send` sends on a connection from `from`, reads
    // the answer, and goes on on the same connection while `send` says so.
    template <class Send>
    void loop(const std::string& from, Send send) {
        threads_.emplace_back([this, from, send] {
            while (!stopping_) {
                gamekittest::RawConnection c(port_, from);
                if (!c.connected()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    continue;
                }
                for (bool again = true; again && !stopping_;) {
                    again = send(c);
                    ++requests_;
                    int status = gamekittest::statusOf(c.receive(15));
                    if (status != 200) ++refused_;
                    if (status != 200) break;
                }
            }
        });
    }
    int port_;
    std::string location_;
    gamekittest::StorageKind kind_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0}, refused_{0}, made_{0};
    std::vector<std::thread> threads_;
    std::vector<std::unique_ptr<gamekittest::HeldConnections>> held_;
};

// Ten players call the service as the app does, one call after another,
// while one client attacks it; every call of theirs is timed. The service is
// an `expeditions game-service` process of its own (its default limits, its
// memory measured), on a fresh database each time.
void BM_BystandersUnderAttack(benchmark::State& state) {
    raiseFileLimit();
    auto kind = gamekittest::StorageKind(state.range(0));
    auto attack = Attack(state.range(1));
    const double seconds = sizeFrom("VNH_BENCH_ATTACK_SECONDS", 8);
    auto storage = makeStorage(kind);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    state.SetLabel(std::string(gamekittest::storageName(kind)) + ", " + attackName(attack));
    for (auto _ : state) {
        gamekittest::ServiceProcess service(storage->location);
        if (service.url().empty()) return state.SkipWithError("the service process did not start");
        int port = std::atoi(service.url().substr(service.url().rfind(':') + 1).c_str());
        std::vector<std::shared_ptr<GameServiceConnection>> players;
        std::vector<std::string> tokens;
        for (int i = 0; i < 10; ++i) {
            std::string name = "bystander" + std::to_string(i);
            std::string secret = storage->dir.path() + "/" + name + ".secret";
            players.push_back(makeHttpConnection(service.url(), name, secret));
            if (!players.back()->signIn().ok()) return state.SkipWithError("a bystander could not sign in");
            std::ifstream token(secret + ".token");
            tokens.emplace_back();
            std::getline(token, tokens.back());
        }
        // The first of them signs in again now and then on a client of its
        // own, with the device he used before (the app shows the token of its
        // last sign-in): the owner. (One more account would be one more than
        // an address may make at once.)
        auto owner = makeHttpConnection(service.url(), "bystander0", storage->dir.path() + "/bystander0.secret");
        // The accounts the attack uses, made before it begins.
        gamekittest::exchange(port, "127.0.3.99", gamekittest::signInRequest("flooder"));
        std::vector<std::string> spammers;
        for (int i = 0; i < 8; ++i) {
            std::string answer = gamekittest::exchange(port, "127.0.3.98", gamekittest::signInRequest("spammer" + std::to_string(i)));
            auto body = api::json::parse(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)), nullptr, false);
            if (body.is_object() && body.contains("token")) spammers.push_back(body["token"]);
        }
        const double rssBefore = memoryOf(service.pid()).first;

        Delays calls, failed;  // those answered, and those refused (how soon)
        Delays ownerIn, ownerOut;  // the owner's sign-ins that went through, and those that did not
        std::atomic<bool> stop{false};
        Attacker attacker(port, storage->location, kind);
        attacker.start(attack, spammers);
        std::vector<std::thread> threads;
        // Each player's calls on its kept-alive connection, and one in four on
        // a new connection of its own (as after the service closed a quiet one).
        const auto late = std::chrono::milliseconds(requestsLate(attack) ? 50 : 0);
        for (size_t i = 0; i < players.size(); ++i)
            threads.emplace_back([&, p = players[i].get(), token = tokens[i]] {
                ServiceScoreQuery board;
                board.board = "VNHOnlineTotalPoints";
                const std::string onANewConnection = gamekittest::post("matches", "{}", token);
                auto newConnection = [&] {
                    gamekittest::RawConnection c(port, "127.0.0.1");
                    std::this_thread::sleep_for(late);
                    c.send(onANewConnection);
                    return gamekittest::statusOf(c.receive(10)) == 200;
                };
                for (int64_t n = 0; !stop; ++n) {
                    for (int call = 0; call < 4 && !stop; ++call) {
                        auto start = Clock::now();
                        bool ok = call == 0   ? newConnection()
                                  : call == 1 ? p->lastEventSeq().ok()
                                  : call == 2 ? p->reportScores({{"VNHOnlineTotalPoints", "", n, 0}}).ok()
                                              : p->loadScores(board).ok();
                        (ok ? calls : failed).add(since(start));
                    }
                }
            });
        threads.emplace_back([&] {
            while (!stop) {
                auto start = Clock::now();
                (owner->signIn().ok() ? ownerIn : ownerOut).add(since(start));
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop = true;
        for (auto& t : threads) t.join();
        attacker.stop();
        const auto [rssAfter, rssPeak] = memoryOf(service.pid());
        calls.report(state, "bystander_");
        state.counters["bystander_calls"] = double(calls.size());
        state.counters["bystander_errors"] = double(failed.size());
        if (failed.size()) failed.report(state, "bystander_failed_");
        state.counters["owner_signins"] = double(ownerIn.size());
        state.counters["owner_signins_refused"] = double(ownerOut.size());
        ownerIn.report(state, "owner_signin_");
        state.counters["attack_requests"] = double(attacker.requests());
        state.counters["attack_refused"] = double(attacker.refused());
        state.counters["service_rss_before_mb"] = rssBefore;
        state.counters["service_rss_after_mb"] = rssAfter;
        state.counters["service_rss_peak_mb"] = rssPeak;
        for (auto& p : players) p->close();
        if (!service.stop()) state.SkipWithError("the service did not stop cleanly");
    }
}

}  // namespace

BENCHMARK(BM_TurnsThroughCoreDirectly)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeMatchesThroughGameService)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleLongPolls)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostgresRestartUnderLoad)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LeaderboardOf100000Players)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BystandersUnderAttack)
    ->ArgsProduct({{int(gamekittest::StorageKind::SQLite), int(gamekittest::StorageKind::PostgreSQL)},
                   benchmark::CreateDenseRange(0, int(Attack::Count) - 1, 1)})
    ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
