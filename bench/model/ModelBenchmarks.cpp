// Speed of the game model: dealing a game from its seed, and playing a whole
// game of random legal moves through the rules (validation, application, the
// hand-offs' default no-ops), without the turn loop.
#include <benchmark/benchmark.h>

#include <random>

#include "model/VNHGameState.h"
#include "platform/base/RunLoop.h"

namespace {

std::shared_ptr<VNHGameState> deal(uint32_t seed) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    return game;
}

// One random legal move for the current seat: a random hand card, played when
// its expedition takes it and a coin says so, else discarded; drawn from the
// draw pile, or now and then from another colour's discard pile.
VNHGameMove randomMove(const VNHGameState& game, std::mt19937& rng) {
    const auto& seat = game.currentPlayer();
    const auto& hand = seat->handCards();
    const VNHCard* card = hand[rng() % hand.size()];
    std::optional<VNHGameMove> move;
    if (rng() % 2) move = game.proposedMoveForPlayCard(card, seat);
    if (!move) move = game.proposedMoveForDiscardCard(card, seat);
    if (rng() % 4 == 0) {
        const uint8_t type = uint8_t(rng() % VNHExpeditionTypeCount);
        const auto& pile = game.expeditionDrawPiles()[type];
        if (!pile.empty() && (move->isPlayMove() || card->expeditionType() != type)) {
            move->setCardDrawn(pile.back());
            move->setIsDrawCardFromDiscardPile(true);
        }
    }
    game.addCardDrawnToMoveIfNecessary(*move);
    return *move;
}

void BM_DealFromSeed(benchmark::State& state) {
    uint32_t seed = 1;
    for (auto _ : state) {
        auto game = deal(seed++);
        benchmark::DoNotOptimize(game->drawPile().back());
    }
}
BENCHMARK(BM_DealFromSeed);

void BM_PlayRandomLegalGame(benchmark::State& state) {
    uint32_t seed = 1;
    int64_t moves = 0;
    for (auto _ : state) {
        std::mt19937 rng(seed);
        auto game = deal(seed++);
        while (!game->roundFinished()) {
            if (game->applyGameMove(randomMove(*game, rng))) ++moves;
        }
        benchmark::DoNotOptimize(game->gamePlayers()[0]->currentScore());
    }
    state.counters["moves/game"] = benchmark::Counter(double(moves) / double(state.iterations()));
}
BENCHMARK(BM_PlayRandomLegalGame);

}  // namespace

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
