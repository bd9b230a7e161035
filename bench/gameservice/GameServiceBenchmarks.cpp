// Turns per second through the game service's HTTP front with 50 pairs of
// players playing at once, each player waiting for the other's turn in a long
// poll, and the delay from the start of one player's end-turn call to the
// other's turn event (median and 99th percentile). The baseline, in the same
// run, is the same turns through the service's rules called directly, one
// pair after another, on the same kind of storage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceServer.h"

using namespace platform::gamekit;
using Clock = std::chrono::steady_clock;

namespace {

// VNH_BENCH_PAIRS changes the number of pairs (for a quick look).
const int kPairs = std::getenv("VNH_BENCH_PAIRS") ? std::atoi(std::getenv("VNH_BENCH_PAIRS")) : 50;
constexpr int kTurnsPerPair = 20;

struct Storage {
    testsupport::TempDir dir;
    std::string location;
    std::shared_ptr<SqlDatabase> database;
};

std::unique_ptr<Storage> makeStorage(gamekittest::StorageKind kind) {
    auto s = std::make_unique<Storage>();
    s->database = gamekittest::makeDatabase(kind, s->dir, &s->location);
    if (!s->database) return nullptr;
    return s;
}

GameServiceCore::Options quickSignIn() {
    GameServiceCore::Options o;
    o.pbkdf2Iterations = 1000;
    o.sessionLimit = 1000000;
    return o;
}

void reportLatencies(benchmark::State& state, std::vector<double> delays) {
    if (delays.empty()) return;
    std::sort(delays.begin(), delays.end());
    state.counters["median_ms"] = delays[delays.size() / 2] * 1000;
    state.counters["p99_ms"] = delays[std::min(delays.size() - 1, delays.size() * 99 / 100)] * 1000;
}

void BM_TurnsThroughGameService(benchmark::State& state) {
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    auto core = std::make_shared<GameServiceCore>(storage->database, quickSignIn());
    GameServiceServer server(core, GameServiceServer::Options{});
    std::string error;
    if (!server.start(&error)) return state.SkipWithError(error.c_str());
    std::string url = "http://127.0.0.1:" + std::to_string(server.port());

    struct Pair {
        std::shared_ptr<GameServiceConnection> players[2];
        int64_t seen[2] = {0, 0};  // events before the first turn
        std::string matchID;
        std::atomic<int64_t> turnStarted{0};  // nanoseconds on the steady clock
    };
    std::vector<std::unique_ptr<Pair>> pairs;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pairs.clear();
        for (int p = 0; p < kPairs; ++p) {
            auto pair = std::make_unique<Pair>();
            for (int k = 0; k < 2; ++k) {
                std::string name = "p" + std::to_string(round) + "-" + std::to_string(p) + "-" + std::to_string(k);
                pair->players[k] = makeHttpConnection(url, name, storage->dir.path() + "/" + name + ".secret");
                pair->players[k]->signIn();
            }
            pairs.push_back(std::move(pair));
        }
        // Each pair: player 0 invites player 1.
        for (auto& pair : pairs) {
            auto invited = pair->players[1]->signIn();
            ServiceMatchRequest request;
            request.playersToInvite = {invited.value->playerID};
            pair->matchID = pair->players[0]->findMatch(request).value->matchID;
            for (int k = 0; k < 2; ++k) pair->seen[k] = *pair->players[k]->lastEventSeq().value;
        }
        ++round;
        std::mutex delaysMutex;
        std::vector<double> delays;
        std::atomic<int> turns{0};
        state.ResumeTiming();

        std::vector<std::thread> threads;
        for (auto& pair : pairs) {
            for (int k = 0; k < 2; ++k) {
                threads.emplace_back([&, k, pair = pair.get()] {
                    auto& me = *pair->players[k];
                    int64_t after = pair->seen[k];
                    int mine = kTurnsPerPair / 2;
                    if (k == 0) {
                        pair->turnStarted = Clock::now().time_since_epoch().count();
                        if (me.endTurn(pair->matchID, {1}, "", platform::Bytes(200, 1)).ok()) turns++;
                        --mine;
                    }
                    auto giveUp = Clock::now() + std::chrono::seconds(120);
                    while (mine > 0 && Clock::now() < giveUp) {
                        auto events = me.events(after, 25);
                        if (!events.ok()) std::fprintf(stderr, "events failed: %s\n", events.error->message.c_str());
                        if (!events.ok() || events.value->empty()) continue;
                        double delay = double(Clock::now().time_since_epoch().count() - pair->turnStarted) / 1e9;
                        for (auto& e : *events.value) after = std::max(after, e.seq);
                        {
                            std::lock_guard<std::mutex> lock(delaysMutex);
                            delays.push_back(delay);
                        }
                        pair->turnStarted = Clock::now().time_since_epoch().count();
                        auto ended = me.endTurn(pair->matchID, {1 - k}, "", platform::Bytes(200, uint8_t(mine)));
                        if (ended.ok())
                            turns++;
                        else
                            std::fprintf(stderr, "end turn refused: %s\n", ended.error->message.c_str());
                        --mine;
                    }
                });
            }
        }
        for (auto& t : threads) t.join();
        state.counters["turns_per_s"] = benchmark::Counter(double(turns), benchmark::Counter::kIsRate);
        reportLatencies(state, delays);
    }
    for (auto& pair : pairs)
        for (auto& p : pair->players) p->close();
    server.stop();
}

// The baseline: the same number of turns through the rules directly.
void BM_TurnsThroughCoreDirectly(benchmark::State& state) {
    auto kind = gamekittest::StorageKind(state.range(0));
    auto storage = makeStorage(kind);
    if (!storage) return state.SkipWithError(gamekittest::PostgresServer::shared().unavailableReason().c_str());
    GameServiceCore core(storage->database, quickSignIn());
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<std::string, std::string>> players;
        std::vector<std::string> matches;
        for (int p = 0; p < kPairs; ++p) {
            std::string a = core.signInLocal("d" + std::to_string(round) + "a" + std::to_string(p)).value->playerID;
            std::string b = core.signInLocal("d" + std::to_string(round) + "b" + std::to_string(p)).value->playerID;
            ServiceMatchRequest request;
            request.playersToInvite = {b};
            matches.push_back(core.findMatch(a, request).value->matchID);
            players.emplace_back(a, b);
        }
        ++round;
        state.ResumeTiming();
        int turns = 0;
        for (int t = 0; t < kTurnsPerPair; ++t)
            for (int p = 0; p < kPairs; ++p) {
                const auto& who = t % 2 == 0 ? players[size_t(p)].first : players[size_t(p)].second;
                if (core.endTurn(who, matches[size_t(p)], {1 - t % 2}, "", platform::Bytes(200, 1)).ok()) ++turns;
            }
        state.counters["turns_per_s"] = benchmark::Counter(double(turns), benchmark::Counter::kIsRate);
    }
}

}  // namespace

BENCHMARK(BM_TurnsThroughCoreDirectly)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnsThroughGameService)->Arg(int(gamekittest::StorageKind::SQLite))->Arg(int(gamekittest::StorageKind::PostgreSQL))->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
