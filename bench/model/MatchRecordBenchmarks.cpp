// Speed of the match record: writing a finished game's record and reading it
// back (deal from the seed, replay every move), the way a stored game is
// opened and the planning persona copies the game it thinks about.
#include <benchmark/benchmark.h>

#include <random>

#include "model/VNHGameState.h"
#include "model/VNHGameStateSerializationPlayerStats.h"

namespace {

// A game played to its end by random legal moves, with statistics snapshots of both seats.
std::shared_ptr<VNHGameState> finishedGame(uint32_t seed) {
    // The one seed drives both the deal and the random choices below, so each call with 1234
    // rebuilds the same game and the benchmarks here work on equal data.
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    std::mt19937 rng(seed);
    while (!game->roundFinished()) {
        const auto& seat = game->currentPlayer();
        // The modulo needs a hand that is not empty, which the loop relies on for as long as the
        // round is unfinished.
        const VNHCard* card = seat->handCards()[rng() % seat->handCards().size()];
        std::optional<VNHGameMove> move;
        if (rng() % 2) move = game->proposedMoveForPlayCard(card, seat);
        // Reached when the coin said discard, or when it said play and no play move was proposed
        // for this card.
        if (!move) move = game->proposedMoveForDiscardCard(card, seat);
        // The move gets its drawn card before it is applied.
        game->addCardDrawnToMoveIfNecessary(*move);
        move->setEmoticonType(uint8_t(rng() % 10));
        game->applyGameMove(*move, true);
    }
    for (const auto& seat : game->gamePlayers()) {
        auto stats = std::make_shared<VNHGameStateSerializationPlayerStats>();
        // The seat index keeps the two map keys apart even when both seats have the same player
        // ID: "A" gives "A0" and "A1".
        stats->setPlayerID(seat->playerID() + std::to_string(seat->playerIndex()));
        stats->setOpponentPlayerID("opponent");
        stats->setTotalWin(12);
        game->gameStateStatSerializationsByPlayerID()[stats->playerID()] = stats;
    }
    return game;
}

void BM_MatchRecordWrite(benchmark::State& state) {
    auto game = finishedGame(1234);
    size_t bytes = 0;
    for (auto _ : state) {
        auto record = game->binaryRepresentation();
        // The game does not change between passes, so the last size stands for them all.
        bytes = record->size();
        benchmark::DoNotOptimize(record->data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_MatchRecordWrite);

void BM_MatchRecordRead(benchmark::State& state) {
    auto game = finishedGame(1234);
    // Encoded once before the loop, so only the reading is timed.
    const Bytes record = game->binaryRepresentation().value();
    for (auto _ : state) {
        auto copy = VNHGameState::initWithBinaryRepresentation(record);
        benchmark::DoNotOptimize(copy->playLog().size());
    }
    state.counters["moves"] = double(game->playLog().size());
}
BENCHMARK(BM_MatchRecordRead);

void BM_MatchRecordRoundTrip(benchmark::State& state) {
    auto game = finishedGame(1234);
    for (auto _ : state) {
        // Encoding sits inside the loop here, so the time covers both directions.
        auto copy = VNHGameState::initWithBinaryRepresentation(game->binaryRepresentation().value());
        benchmark::DoNotOptimize(copy->drawPile().size());
    }
    state.counters["moves"] = double(game->playLog().size());
}
BENCHMARK(BM_MatchRecordRoundTrip);

void BM_PlayerStatsRecordRoundTrip(benchmark::State& state) {
    VNHGameStateSerializationPlayerStats stats;
    stats.setPlayerID("G:1234567890");
    stats.setOpponentPlayerID("G:0987654321");
    stats.setTotalScore(-12345);
    for (auto _ : state) {
        // A new object each pass leaves nothing over from the last read; its construction counts
        // in the time.
        VNHGameStateSerializationPlayerStats copy;
        copy.handleSerializedPlayerStats(stats.binaryRepresentation());
        benchmark::DoNotOptimize(copy.totalScore());
    }
}
BENCHMARK(BM_PlayerStatsRecordRoundTrip);

}  // namespace
