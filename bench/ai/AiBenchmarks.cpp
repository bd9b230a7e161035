// Speed of the computer players: the time one persona needs for a decision
// (median and 99th percentile over positions taken from seeded games), and
// whole headless games per second, through the turn loop, the background
// queue and the main run loop as the app runs them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerRecord.h"
#include "ai/VNHHeadlessGameController.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameServices.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"

namespace {

const char* const kPersonas[] = {"AI:1", "AI:L1", "Hadrik1"};

std::shared_ptr<VNHComputerPlayerDirectory>& directory() {
    static auto shared = std::make_shared<VNHComputerPlayerDirectory>();
    return shared;
}

// Positions met in seeded games of the base persona against itself: every
// position of the seat to move, each a flow controller around its own copy
// of the game (read back from the match record).
const std::vector<std::shared_ptr<VNHGameFlowController>>& positions() {
    static const auto list = [] {
        std::vector<std::shared_ptr<VNHGameFlowController>> made;
        VNHComputerPlayerBehaviour base;
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            auto game = std::make_shared<VNHGameState>();
            game->basicSetupWithSeed(seed);
            game->setupForStartOfRound();
            auto controller = std::make_shared<VNHGameFlowController>();
            controller->setGameState(game);
            platform::srandom(seed);
            while (!game->roundFinished()) {
                auto copy = VNHGameState::initWithBinaryRepresentation(*game->binaryRepresentation());
                if (copy) {
                    auto at = std::make_shared<VNHGameFlowController>();
                    at->setGameState(copy);
                    made.push_back(at);
                }
                auto move = base.calculateMoveForCurrentPlayerInGameFlowController(*controller);
                if (!move) break;
                game->addCardDrawnToMoveIfNecessary(*move);
                if (!game->applyGameMove(*move, true)) break;
            }
        }
        return made;
    }();
    return list;
}

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto rank = size_t(std::ceil(p * double(samples.size())));
    return samples[std::max<size_t>(rank, 1) - 1];
}

void BM_Decision(benchmark::State& state) {
    const std::string name = kPersonas[state.range(0)];
    auto behaviour = VNHComputerPlayerRecord::recordForName(name)->behaviour();
    const auto& list = positions();
    std::vector<double> micros;
    micros.reserve(size_t(state.max_iterations));
    platform::srandom(1);
    size_t i = 0;
    for (auto _ : state) {
        const auto& controller = list[i++ % list.size()];
        const auto start = std::chrono::steady_clock::now();
        auto move = behaviour->calculateMoveForCurrentPlayerInGameFlowController(*controller);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(move);
        const double seconds = std::chrono::duration<double>(elapsed).count();
        state.SetIterationTime(seconds);
        micros.push_back(seconds * 1e6);
    }
    state.SetLabel(name + ", " + std::to_string(list.size()) + " positions");
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_Decision)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One headless game after another, the decisions handed to the worker pool
// and back, as in a game on screen (the arena keeps them on the main thread:
// bench_arena).
void BM_HeadlessGames(benchmark::State& state) {
    const std::string first = kPersonas[state.range(0)];
    const std::string second = kPersonas[state.range(1)];
    auto a = directory()->recordForName(first);
    auto b = directory()->recordForName(second);
    uint32_t seed = 1;
    int64_t games = 0;
    for (auto _ : state) {
        // The rule behaviours log every move that names the hidden card.
        platform::LogCapture quiet;
        auto controller = VNHHeadlessGameController::headlessGameControllerForPlayer(a, b, seed);
        controller->setMoveLimit(1000);
        bool finished = false;
        controller->setDidFinishGameCompletionBlock([&finished](VNHHeadlessGameController&) { finished = true; });
        platform::srandom(seed++);
        controller->playGame();
        platform::RunLoop::main().runUntil([&finished] { return finished; }, 60.0);
        ++games;
    }
    state.SetItemsProcessed(games);
    state.SetLabel(first + " vs " + second + " (items: games)");
}
// Wall-clock time: the decisions run on the background queue.
BENCHMARK(BM_HeadlessGames)->Args({0, 0})->Args({0, 1})->Args({0, 2})->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    VNHGameServices::shared().setPlayerDirectory(directory());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
