// Speed of the computer personas: the time of one decision (median and 99th
// percentile over the positions of seeded games) and whole games per second
// for each pairing. Games are played on the calling thread, move by move,
// without a turn loop, so only the personas' thinking and the rules count.
//
// The positions are the same for every persona: those of seeded games
// between the base persona and Korvel2, taken before each move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerBehaviourKorvel1.h"
#include "ai/VNHComputerPlayerBehaviourKorvel2.h"
#include "ai/VNHComputerPlayerBehaviourOsgar1.h"
#include "ai/VNHComputerPlayerBehaviourOsgar2.h"
#include "ai/VNHComputerPlayerBehaviourWendra1.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameState.h"
#include "platform/base/Random.h"

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<VNHComputerPlayerBehaviour> persona(const std::string& name) {
    if (name == "Korvel1") return std::make_shared<VNHComputerPlayerBehaviourKorvel1>();
    if (name == "Korvel2") return std::make_shared<VNHComputerPlayerBehaviourKorvel2>();
    if (name == "Osgar1") return std::make_shared<VNHComputerPlayerBehaviourOsgar1>();
    if (name == "Osgar2") return std::make_shared<VNHComputerPlayerBehaviourOsgar2>();
    if (name == "Wendra1") return std::make_shared<VNHComputerPlayerBehaviourWendra1>();
    return std::make_shared<VNHComputerPlayerBehaviour>();
}

// Plays one seeded game to its end between two behaviours. When positions is
// given, a copy of every position (as its match record) is kept.
// Returns the game's moves as the match record writes them.
Bytes playGame(uint32_t seed, const VNHComputerPlayerBehaviour& first, const VNHComputerPlayerBehaviour& second,
               std::vector<Bytes>* positions = nullptr) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    auto controller = std::make_shared<VNHGameFlowController>();
    controller->setGameState(game);
    platform::srandom(seed);
    // Always-discarding players may never empty the draw pile: a game ends after 200 moves at most.
    for (int moves = 0; !game->roundFinished() && moves < 200; ++moves) {
        if (positions) positions->push_back(game->binaryRepresentation().value());
        const VNHComputerPlayerBehaviour& behaviour = game->currentPlayer()->playerIndex() == 0 ? first : second;
        std::optional<VNHGameMove> move = behaviour.calculateMoveForCurrentPlayerInGameFlowController(*controller);
        if (!move) break;
        game->addCardDrawnToMoveIfNecessary(*move);
        if (!game->applyGameMove(*move, true)) break;
    }
    return game->binaryPlayLogRepresentation();
}

const std::vector<Bytes>& positions() {
    static const std::vector<Bytes> all = [] {
        std::vector<Bytes> list;
        auto base = persona("Base");
        auto korvel = persona("Korvel2");
        for (uint32_t seed = 1; seed <= 20; ++seed) playGame(seed, *base, *korvel, &list);
        return list;
    }();
    return all;
}

// One decision per position and iteration; the counters give the median and
// the 99th percentile of a single decision in microseconds.
void BM_Decision(benchmark::State& state, const std::string& name) {
    auto behaviour = persona(name);
    std::vector<std::shared_ptr<VNHGameFlowController>> controllers;
    for (const Bytes& record : positions()) {
        auto controller = std::make_shared<VNHGameFlowController>();
        controller->setGameState(VNHGameState::initWithBinaryRepresentation(record));
        controllers.push_back(controller);
    }
    std::vector<double> micros;
    platform::srandom(7);
    for (auto _ : state) {
        for (const auto& controller : controllers) {
            const auto start = Clock::now();
            auto move = behaviour->calculateMoveForCurrentPlayerInGameFlowController(*controller);
            micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            benchmark::DoNotOptimize(move);
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["decisions"] = double(controllers.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.SetItemsProcessed(int64_t(micros.size()));
}
BENCHMARK_CAPTURE(BM_Decision, Base, std::string("Base"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, Korvel1, std::string("Korvel1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, Korvel2, std::string("Korvel2"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, Osgar1, std::string("Osgar1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decision, Osgar2, std::string("Osgar2"))->Unit(benchmark::kMillisecond);

// Whole games of a pairing, seeds 1, 2, ... in turn; items are games.
void BM_Games(benchmark::State& state, const std::string& first, const std::string& second) {
    auto a = persona(first);
    auto b = persona(second);
    uint32_t seed = 1;
    for (auto _ : state) playGame(seed++, *a, *b);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK_CAPTURE(BM_Games, Korvel1_vs_Korvel2, std::string("Korvel1"), std::string("Korvel2"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Korvel1_vs_Osgar1, std::string("Korvel1"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Korvel2_vs_Osgar1, std::string("Korvel2"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Osgar1_vs_Osgar1, std::string("Osgar1"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Osgar2_vs_Osgar1, std::string("Osgar2"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Base_vs_Korvel1, std::string("Base"), std::string("Korvel1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Base_vs_Korvel2, std::string("Base"), std::string("Korvel2"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Base_vs_Osgar1, std::string("Base"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Games, Wendra1_vs_Osgar1, std::string("Wendra1"), std::string("Osgar1"))
    ->Unit(benchmark::kMillisecond);

// A signature of the personas' play: a hash (FNV-1a, 32 bits) of the moves
// of 40 seeded games per persona against Korvel2. It changes exactly when a
// persona's choices change, whatever makes it faster or slower.
void BM_Signature(benchmark::State& state, const std::string& name) {
    auto behaviour = persona(name);
    auto opponent = persona("Korvel2");
    uint32_t hash = 2166136261u;
    for (auto _ : state) {
        hash = 2166136261u;
        for (uint32_t seed = 1; seed <= 40; ++seed) {
            for (uint8_t byte : playGame(seed, *behaviour, *opponent)) hash = (hash ^ byte) * 16777619u;
        }
    }
    char label[32];
    std::snprintf(label, sizeof label, "signature %08x", hash);
    state.SetLabel(label);
}
BENCHMARK_CAPTURE(BM_Signature, Base, std::string("Base"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Signature, Korvel1, std::string("Korvel1"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Signature, Korvel2, std::string("Korvel2"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Signature, Osgar1, std::string("Osgar1"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Signature, Osgar2, std::string("Osgar2"))->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
