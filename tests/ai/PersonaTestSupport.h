// Helpers for the persona tests: the personas registered by class name,
// whole seeded games through the headless controller, and the rated entry of
// a move in a hand-made position.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ai/AiTestSupport.h"
#include "ai/VNHComputerPlayerBehaviourKorvel1.h"
#include "ai/VNHComputerPlayerBehaviourKorvel2.h"
#include "ai/VNHComputerPlayerBehaviourOsgar1.h"
#include "ai/VNHComputerPlayerBehaviourOsgar2.h"
#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "ai/VNHHeadlessGameController.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "support/TestSupport.h"

namespace personatest {

// Makes sure the registry can make every persona of this file's tests.
inline void registerPersonas() {
    auto& registry = VNHComputerPlayerBehaviourRegistry::shared();
    auto add = [&](const char* name, VNHComputerPlayerBehaviourRegistry::Factory factory) {
        if (!registry.isRegistered(name)) registry.registerBehaviour(name, std::move(factory));
    };
    add("VNHComputerPlayerBehaviourKorvel1", [] { return std::make_shared<VNHComputerPlayerBehaviourKorvel1>(); });
    add("VNHComputerPlayerBehaviourKorvel2", [] { return std::make_shared<VNHComputerPlayerBehaviourKorvel2>(); });
    add("VNHComputerPlayerBehaviourOsgar1", [] { return std::make_shared<VNHComputerPlayerBehaviourOsgar1>(); });
    add("VNHComputerPlayerBehaviourOsgar2", [] { return std::make_shared<VNHComputerPlayerBehaviourOsgar2>(); });
}

// The entry of a list that plays (or discards) a card and draws from a given
// pile (a colour letter) or, with drawFrom '-', from the draw pile.
inline const VNHComputerPlayerEvaluatedMove* entryFor(const VNHComputerPlayerPossibleMoves& moves, bool play,
                                                      const char* cardID, char drawFrom = '-') {
    const VNHCard* card = aitest::card(cardID);
    for (const auto& entry : moves.possibleMoves()) {
        const VNHGameMove& move = entry.gameMove();
        if ((play ? move.cardPlayed() : move.cardDiscarded()) != card) continue;
        if (drawFrom == '-') {
            if (!move.isDrawCardFromDiscardPile()) return &entry;
        } else if (move.isDrawCardFromDiscardPile() && move.cardDrawn() &&
                   std::string("ybwgr")[move.cardDrawn()->expeditionType()] == drawFrom) {
            return &entry;
        }
    }
    ADD_FAILURE() << "no " << (play ? "play" : "discard") << " of " << cardID << " drawing from " << drawFrom;
    return nullptr;
}

// One row of a table of ratings: the move (a card played or discarded, and
// the colour of the discard pile its drawn card comes from, '-' for the draw
// pile) and the rating it must get.
struct RatingCase {
    const char* what;
    bool play;
    const char* card;
    char drawFrom;
    double rating;
};

inline double ratingOf(const VNHComputerPlayerPossibleMoves& moves, bool play, const char* cardID, char drawFrom = '-') {
    const auto* entry = entryFor(moves, play, cardID, drawFrom);
    return entry ? entry->evaluation() : 0.0 / 0.0;
}

// The first values random() gives after srandom(seed); the generator is left
// seeded with seed again, so the code under test draws the same values.
inline std::vector<long> peekRandom(unsigned seed, size_t count) {
    platform::srandom(seed);
    std::vector<long> values;
    for (size_t i = 0; i < count; ++i) values.push_back(platform::random());
    platform::srandom(seed);
    return values;
}

// Applies a move of the seat to move as the turn loop would (internally:
// no hand-offs): play or discard the card, take the top of the pile of
// colour `takeFrom` (a letter) or, with '-', the top of the draw pile.
inline void applyMove(VNHGameState& game, const char* cardID, bool play, uint8_t emoticon = 0, char takeFrom = '-') {
    const auto seat = game.currentPlayer();
    const VNHCard* card = aitest::card(cardID);
    auto move = play ? game.proposedMoveForPlayCard(card, seat) : game.proposedMoveForDiscardCard(card, seat);
    ASSERT_TRUE(move.has_value()) << cardID;
    if (takeFrom != '-') {
        const auto& pile = game.expeditionDrawPiles()[std::string("ybwgr").find(takeFrom)];
        ASSERT_FALSE(pile.empty());
        move->setCardDrawn(pile.back());
        move->setIsDrawCardFromDiscardPile(true);
    }
    game.addCardDrawnToMoveIfNecessary(*move);
    move->setEmoticonType(emoticon);
    ASSERT_TRUE(game.applyGameMove(*move, true)) << cardID;
}

// The proposal of a move of the seat to move (drawing from the draw pile).
inline VNHGameMove proposal(const VNHGameState& game, const char* cardID, bool play) {
    const auto seat = game.currentPlayer();
    auto move = play ? game.proposedMoveForPlayCard(aitest::card(cardID), seat)
                     : game.proposedMoveForDiscardCard(aitest::card(cardID), seat);
    EXPECT_TRUE(move.has_value()) << cardID;
    return move.value_or(VNHGameMove());
}

// The state in which the opponent (seat 1) has just moved with the emoticon.
inline std::shared_ptr<VNHGameState> afterOpponentMove(aitest::Table table, const char* cardID, bool play,
                                                       uint8_t emoticon) {
    table.current = 1;
    auto game = aitest::makeGame(table);
    applyMove(*game, cardID, play, emoticon);
    return game;
}

// The emoticon a Korvel persona gives the move, with random() seeded with seed.
template <class Persona>
uint8_t emoticonAfter(const VNHGameState& game, VNHGameMove move, unsigned seed) {
    VNHComputerPlayerPossibleMoves moves(std::const_pointer_cast<VNHGameState>(game.shared_from_this()));
    peekRandom(seed, 0);
    Persona().chooseEmoticonForMove(move, moves);
    return move.emoticonType();
}

// The middle game both Korvels are rated in: twenty cards in the draw pile
// (p = 24/43, half 10); yellow is opened with the 3, green with the 5; the
// opponent has opened white.
inline aitest::Table korvelMidGame() {
    aitest::Table table;
    table.hand0 = "y4 yA bI b5 w7 g2 r8 r9";
    table.expeditions0 = "y3 g5";
    table.hand1 = "y6 y9 w5 r2 r3 g8 b9 bJ";
    table.expeditions1 = "w2 w4";
    table.discards = "b2 g3";
    table.drawPile = "y5 y7 y8 b4 b6 b7 w3 w6 w8 w9 g6 g7 g9 gA r5 r6 r7 rA yI bK";
    return table;
}

// A Korvel's last moves (one or two cards left, no last move, so the score
// is the difference): with myExpeditions laid the seat's score is diff, and
// discarding cardID from hand shows the emoticon, whatever the seed.
struct LastMoveCase {
    const char* myExpeditions;
    int64_t diff;
    uint8_t emoticon;
};

template <class Persona>
void expectLastMoveEmoticon(const char* hand, const char* cardID, const LastMoveCase& c) {
    for (const char* pile : {"g4", "g4 g5"}) {
        aitest::Table table;
        table.hand0 = hand;
        table.hand1 = "w2 w3";
        table.expeditions0 = c.myExpeditions;
        table.drawPile = pile;
        auto game = aitest::makeGame(table);
        ASSERT_EQ(game->gamePlayers()[0]->currentScore(), c.diff);
        for (unsigned seed : {1u, 2u, 3u}) {
            EXPECT_EQ(emoticonAfter<Persona>(*game, proposal(*game, cardID, false), seed), c.emoticon)
                << c.diff << " " << pile;
        }
    }
}

template <class Persona>
void expectLastMoveEmoticons(const char* hand, const char* cardID, std::initializer_list<LastMoveCase> cases) {
    for (const LastMoveCase& c : cases) {
        SCOPED_TRACE(c.myExpeditions);
        expectLastMoveEmoticon<Persona>(hand, cardID, c);
    }
}

// Whole games between personas on the main loop's virtual clock; the
// behaviours think on the background queue as in the app.
class PersonaGameTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        testsupport::VirtualClockTest::SetUp();
        registerPersonas();
    }

    std::shared_ptr<VNHHeadlessGameController> play(const std::string& first, const std::string& second, uint32_t seed,
                                                    bool printLog = false) {
        auto controller =
            VNHHeadlessGameController::headlessGameControllerForPlayer(players.record(first), players.record(second), seed);
        platform::srandom(seed);
        controller->setShouldPrintGameLog(printLog);
        finished = 0;
        controller->setDidFinishGameCompletionBlock([this](VNHHeadlessGameController&) { ++finished; });
        controller->playGame();
        // A refused move leaves the turn loop waiting: the game then never ends.
        const bool ended = loop().runUntil([this] { return finished > 0; }, 60.0);
        EXPECT_TRUE(ended) << first << " vs " << second << " seed " << seed;
        return controller;
    }

    // Score of seat `seat` minus the other seat's.
    static int64_t margin(const VNHHeadlessGameController& controller, size_t seat) {
        const auto& seats = controller.gameFlowController()->gameState()->gamePlayers();
        return seats[seat]->currentScore() - seats[1 - seat]->currentScore();
    }

    // Seeded games of the persona against every behaviour, in both seats:
    // each ends without a refused move, every card of the draw pile is
    // drawn, nobody names a hidden card, and the game survives its record.
    void checkSeededGamesOf(const std::string& persona, std::initializer_list<uint32_t> seeds) {
        const char* opponents[] = {"AI:1", "AI:L1", "Hadrik1", "AI:M2", "AI:M1", "AI:T1", "Osgar2"};
        for (const char* opponent : opponents) {
            for (uint32_t seed : seeds) {
                for (bool first : {true, false}) {
                    const std::string a = first ? persona : opponent;
                    const std::string b = first ? opponent : persona;
                    SCOPED_TRACE(a + " vs " + b + " seed " + std::to_string(seed));
                    platform::LogCapture log;
                    auto controller = play(a, b, seed, true);
                    const VNHGameState& game = *controller->gameFlowController()->gameState();
                    EXPECT_TRUE(game.roundFinished());
                    const auto fromDrawPile =
                        std::count_if(game.playLog().begin(), game.playLog().end(),
                                      [](const VNHGameMove& m) { return !m.isDrawCardFromDiscardPile(); });
                    EXPECT_EQ(fromDrawPile, 44);
                    for (const auto& seat : game.gamePlayers()) EXPECT_EQ(seat->handCards().size(), size_t(VNHHandSize));
                    EXPECT_FALSE(log.contains("failed for gamestate"));
                    EXPECT_FALSE(log.contains("invalid move"));
                    EXPECT_FALSE(log.contains("Serious problem"));
                    EXPECT_FALSE(log.contains("AI " + players.record(persona)->name() + " had knowledge"));
                    EXPECT_EQ(controller->roundTripWasSame(), std::optional<bool>(true));
                }
            }
        }
    }

    // Games against the always-discarding behaviour, both seats per seed:
    // the number the persona won.
    int winsAgainstTheDiscarder(const std::string& persona, uint32_t firstSeed, int seeds) {
        int wins = 0;
        for (uint32_t seed = firstSeed; seed < firstSeed + uint32_t(seeds); ++seed) {
            if (margin(*play(persona, "AI:L1", seed), 0) > 0) ++wins;
            if (margin(*play("AI:L1", persona, seed), 1) > 0) ++wins;
        }
        return wins;
    }

    // The persona wins at least minWins of the 50 games of seeds 200 to 224.
    void expectWinsAgainstTheDiscarder(const std::string& persona, int minWins) {
        const int wins = winsAgainstTheDiscarder(persona, 200, 25);
        EXPECT_GE(wins, minWins) << wins << " of 50";
    }

    aitest::ScopedComputerPlayers players;
    int finished = 0;
};

}  // namespace personatest
