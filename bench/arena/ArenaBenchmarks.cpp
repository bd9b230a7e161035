// Games per second of `expeditions arena` against what the same games cost
// through the rules and the same decisions alone, in one loop on one thread,
// measured one after the other in each iteration so that a busy machine
// slows both alike. Counters: loop_games_per_s, arena_games_per_s and
// loop_to_arena (how many times faster the loop is; 1.0 means the arena adds
// nothing to its games), for --jobs 1, 2, 4 and 8. On a busy machine the
// wall-clock figures swing; loop_to_arena_cpu compares the processor time
// (the arena's worker processes included), which does not.
//
//   bench_arena --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Arena.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameState.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

// Processor seconds of this process and of its children that have ended.
double processorSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// The arena's default move limit: games of personas that keep taking each
// other's discards are closed there.
constexpr size_t kMoveLimit = 1000;

// One arena game without turn loop, queue or run loop: deal, seed the C
// generator, ask the seat to move for its move and apply it, to the end.
size_t playLoopGame(uint32_t seed, const VNHComputerPlayerBehaviour& seat0, const VNHComputerPlayerBehaviour& seat1) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    auto controller = std::make_shared<VNHGameFlowController>();
    controller->setGameState(game);
    platform::srandom(seed);
    while (!game->roundFinished() && game->playLog().size() < kMoveLimit) {
        const auto& behaviour = game->currentPlayer()->playerIndex() == 0 ? seat0 : seat1;
        std::optional<VNHGameMove> move = behaviour.calculateMoveForCurrentPlayerInGameFlowController(*controller);
        if (!move) break;
        game->addCardDrawnToMoveIfNecessary(*move);
        if (!game->applyGameMove(*move, true)) break;
    }
    return game->playLog().size();
}

// Games of the pair as the arena deals them: each seed from both seatings.
double loopSeconds(const std::string& first, const std::string& second, long games) {
    auto a = VNHComputerPlayerRecord::recordForName(first)->behaviour();
    auto b = VNHComputerPlayerRecord::recordForName(second)->behaviour();
    const auto start = Clock::now();
    size_t moves = 0;
    for (long s = 0; s < (games + 1) / 2; ++s) {
        moves += playLoopGame(uint32_t(1 + s), *a, *b);
        moves += playLoopGame(uint32_t(1 + s), *b, *a);
    }
    benchmark::DoNotOptimize(moves);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `expeditions arena FIRST SECOND -n GAMES -j JOBS -q`, its report thrown away.
double arenaSeconds(const std::string& first, const std::string& second, long games, long jobs) {
    std::vector<std::string> words = {"arena", first, second, "-n", std::to_string(games), "-j",
                                      std::to_string(jobs), "-q"};
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    const auto start = Clock::now();
    const int status = runArena(int(args.size()), args.data());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    if (status != 0) std::fprintf(stderr, "arena %s %s failed: %d\n", first.c_str(), second.c_str(), status);
    return seconds;
}

void BM_ArenaAgainstLoop(benchmark::State& state, const std::string& first, const std::string& second,
                         long games) {
    const long jobs = long(state.range(0));
    double loop = 0, arena = 0, loopProcessor = 0, arenaProcessor = 0;
    for (auto _ : state) {
        const double before = processorSeconds();
        loop += loopSeconds(first, second, games);
        const double between = processorSeconds();
        arena += arenaSeconds(first, second, games, jobs);
        loopProcessor += between - before;
        arenaProcessor += processorSeconds() - between;
    }
    const double played = double(games) * double(state.iterations());
    state.counters["loop_games_per_s"] = played / loop;
    state.counters["arena_games_per_s"] = played / arena;
    state.counters["loop_to_arena"] = arena / loop;
    state.counters["loop_to_arena_cpu"] = arenaProcessor / loopProcessor;
    state.SetLabel(first + " vs " + second + ", " + std::to_string(games) + " games, --jobs " + std::to_string(jobs));
}

}  // namespace

BENCHMARK_CAPTURE(BM_ArenaAgainstLoop, Base_vs_Wendra1, std::string("AI:1"), std::string("AI:L1"), 2000L)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ArenaAgainstLoop, Korvel1_vs_Korvel2, std::string("AI:M2"), std::string("AI:M1"), 2000L)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ArenaAgainstLoop, Osgar1_vs_Osgar1, std::string("AI:T1"), std::string("AI:T1"), 400L)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
