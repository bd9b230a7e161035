// Speed of the game store with a full history: 1,000 stored games (700
// finished, 150 running against a persona, 150 running online) and a result
// for each. Measured: opening the store file, fetching each of the four game
// lists the menus show, and storing one move of a running game (the record,
// the list fields, the save, and the lists that follow it).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"

namespace {

constexpr int kGames = 1000;

// The seats' records: the device's user, a persona (a computer player: it
// carries a behaviour, here one that never moves) and a person met online.
class Seat : public VNHPlayerRecord {
public:
    Seat(std::string id, bool me, bool computer) : id_(std::move(id)), me_(me), computer_(computer) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return id_; }
    bool isMe() const override { return me_; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override {
        return computer_ ? behaviour() : nullptr;
    }

private:
    class Idle : public VNHGameFlowControllerParticipant {
        void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController&) override {}
        void gameFlowController(VNHGameFlowController&, const VNHGameMove&) override {}
        void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override {}
        void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override {}
        void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {}
    };
    static std::shared_ptr<VNHGameFlowControllerParticipant> behaviour() {
        static auto idle = std::make_shared<Idle>();
        return idle;
    }
    std::string id_;
    bool me_, computer_;
};

void seat(VNHGameState& game, bool online) {
    static auto me = std::make_shared<Seat>("ME:1", true, false);
    static auto persona = std::make_shared<Seat>("AI:M2", false, true);
    static auto person = std::make_shared<Seat>("G:1234", false, false);
    game.gamePlayers()[0]->setPlayer(me);
    game.gamePlayers()[1]->setPlayer(online ? std::shared_ptr<VNHPlayerRecord>(person) : persona);
}

// A move for the current seat: the first hand card laid when its expedition
// takes it, else discarded; drawn from the draw pile.
VNHGameMove someMove(const VNHGameState& game, std::mt19937& rng) {
    const auto& seat = game.currentPlayer();
    const auto& hand = seat->handCards();
    const VNHCard* card = hand[rng() % hand.size()];
    std::optional<VNHGameMove> move = game.proposedMoveForPlayCard(card, seat);
    if (!move) move = game.proposedMoveForDiscardCard(card, seat);
    game.addCardDrawnToMoveIfNecessary(*move);
    return *move;
}

std::shared_ptr<VNHGameState> playedGame(uint32_t seed, int moves, std::mt19937& rng) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    for (int i = 0; i < moves && !game->roundFinished(); ++i) game->applyGameMove(someMove(*game, rng), true);
    return game;
}

// The app home with its filled store, made once for the process.
class FilledStore {
public:
    static FilledStore& shared() {
        static FilledStore store;
        return store;
    }
    ~FilledStore() {
        VNHGameManager::resetSharedInstance();
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

private:
    FilledStore() {
        platform::RunLoop::main().adoptCurrentThread();
        char folder[] = "/tmp/vnh-store-bench-XXXXXX";
        home_ = mkdtemp(folder);
        setenv("VNH_HOME", home_.c_str(), 1);
        VNHGameStoreHandOffs::install();
        auto manager = VNHGameManager::gameManager();
        auto context = manager->managedObjectContext();
        std::mt19937 rng(7);
        for (int i = 0; i < kGames; ++i) {
            const bool finished = i < 700;
            const bool online = !finished && i % 2 == 0;
            auto game = playedGame(uint32_t(i + 1), finished ? 60 : 20, rng);
            seat(*game, online);
            if (online) game->setGameType(GameTypeOnline);
            if (finished) game->setRematchState(RematchStateClosed);
            game->setPersistentGame(manager->insertedPersistentGame());
            VNHGameState_storeIntoPersistentGame(*game);
            auto result = context->insert<VNHGameResult>(VNHGameResult::kEntityName);
            result->setGameUniqueIdentifier(game->UUID());
            result->setLocalScore(int16_t(game->gamePlayers()[0]->currentScore()));
            result->setOpponentScore(int16_t(game->gamePlayers()[1]->currentScore()));
            result->calculateOutcome();
        }
        manager->saveChanges();
        VNHGameManager::resetSharedInstance();
    }
    std::string home_;
};

void BM_OpenStore(benchmark::State& state) {
    FilledStore::shared();
    for (auto _ : state) {
        VNHGameManager::resetSharedInstance();
        benchmark::DoNotOptimize(VNHGameManager::gameManager()->managedObjectContext());
    }
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMicrosecond);

// Each list made and fetched anew, as after a start or a change of player.
void BM_FetchList(benchmark::State& state) {
    FilledStore::shared();
    VNHGameManager::resetSharedInstance();
    auto manager = VNHGameManager::gameManager();
    size_t listed = 0;
    for (auto _ : state) {
        manager->clearFetchedResultsControllers();
        switch (state.range(0)) {
            case 0: listed = manager->yourTurnGamesFetchedResultsController()->fetchedObjects().size(); break;
            case 1: listed = manager->runningOnlineGamesFetchedResultsController()->fetchedObjects().size(); break;
            case 2: listed = manager->runningLocalGamesFetchedResultsController()->fetchedObjects().size(); break;
            default: listed = manager->finishedGamesFetchedResultsController()->fetchedObjects().size(); break;
        }
    }
    static const char* const names[] = {"your turn", "running online", "running local", "finished"};
    state.SetLabel(platform::format("%s, %zu listed", names[state.range(0)], listed));
}
BENCHMARK(BM_FetchList)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One move of a running game against a persona stored while all four lists
// are open (the menus keep them): record, fields, save, lists fetched again.
void BM_SaveOneMove(benchmark::State& state) {
    FilledStore::shared();
    VNHGameManager::resetSharedInstance();
    auto manager = VNHGameManager::gameManager();
    manager->yourTurnGamesFetchedResultsController();
    manager->runningOnlineGamesFetchedResultsController();
    manager->runningLocalGamesFetchedResultsController();
    manager->finishedGamesFetchedResultsController();
    std::mt19937 rng(11);
    uint32_t seed = 5000;
    std::shared_ptr<VNHGameState> game;
    for (auto _ : state) {
        state.PauseTiming();
        if (!game || game->roundFinished()) {
            if (game) {
                // Keep the store at its size: the finished benchmark game goes.
                manager->managedObjectContext()->deleteObject(game->persistentGame());
                manager->saveChanges();
            }
            game = playedGame(seed++, 0, rng);
            seat(*game, false);
            game->setPersistentGame(manager->insertedPersistentGame());
            VNHGameState_storeIntoPersistentGame(*game);
        }
        game->applyGameMove(someMove(*game, rng), true);
        state.ResumeTiming();
        VNHGameState_storeIntoPersistentGame(*game);
    }
}
BENCHMARK(BM_SaveOneMove)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
