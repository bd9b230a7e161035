// Speed of the player records with a store that has met many people: 500
// Game Center players beside the personas, each with statistics. Measured: a
// lookup by id on the main thread, the same lookup from a worker thread while
// the main loop serves (what a computer player's queue pays), and the
// statistics update after a finished game with its save.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/base/RunLoop.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"

namespace {

constexpr int kPeople = 500;

class PeopleStore {
public:
    static PeopleStore& shared() {
        static PeopleStore store;
        return store;
    }
    ~PeopleStore() {
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    PeopleStore() {
        platform::RunLoop::main().adoptCurrentThread();
        char folder[] = "/tmp/vnh-players-bench-XXXXXX";
        home_ = mkdtemp(folder);
        setenv("VNH_HOME", home_.c_str(), 1);
        auto players = VNHPlayerManager::playerManager();
        for (int i = 0; i < kPeople; ++i) {
            auto player = VNHPlayerManager::freshlyInsertedPlayer();
            player->setPlayerID("G:" + std::to_string(100000 + i));
            player->setName("Player " + std::to_string(i));
            player->ensuredPlayerStatsRecord();
        }
        VNHGameManager::gameManager()->saveChanges();
    }
    std::string home_;
};

void BM_LookupOnMainThread(benchmark::State& state) {
    PeopleStore::shared();
    auto players = VNHPlayerManager::playerManager();
    int i = 0;
    for (auto _ : state) {
        auto player = players->playerForPlayerID("G:" + std::to_string(100000 + (i++ % kPeople)));
        benchmark::DoNotOptimize(player);
    }
}
BENCHMARK(BM_LookupOnMainThread);

void BM_LookupFromWorkerThread(benchmark::State& state) {
    PeopleStore::shared();
    auto players = VNHPlayerManager::playerManager();
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(players->playerForPlayerID("AI:M2"));
            done = true;
        });
        platform::RunLoop::main().runUntil([&] { return done.load(); }, 60.0);
        worker.join();
    }
    state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_LookupFromWorkerThread)->Unit(benchmark::kMillisecond);

void BM_StatisticsUpdateAfterAGame(benchmark::State& state) {
    PeopleStore::shared();
    auto players = VNHPlayerManager::playerManager();
    auto manager = VNHGameManager::gameManager();
    auto me = players->myPlayer();
    int i = 0;
    for (auto _ : state) {
        auto result = manager->managedObjectContext()->insert<VNHGameResult>(VNHGameResult::kEntityName);
        result->setOpponentPlayerID("G:" + std::to_string(100000 + (i++ % kPeople)));
        result->setLocalScore(40);
        result->setOpponentScore(30);
        result->calculateOutcome();
        me->updateStatsWithGameResult(result);
        manager->saveChanges();
    }
}
BENCHMARK(BM_StatisticsUpdateAfterAGame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
