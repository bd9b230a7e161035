// Helpers shared by the model tests: card lists by identifier, player records,
// service fakes installed for one test, legal-move enumeration and snapshots
// of a game for comparing before and after.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"

namespace modeltest {

// Splits at white space and keeps order and repeats: "y2 rA" gives two cards, an empty text gives
// none. An unknown identifier leaves a null entry in the list instead of being dropped, so a
// typing error in a test shows up as a null card.
inline std::vector<const VNHCard*> cards(const std::string& identifiers) {
    std::vector<const VNHCard*> list;
    std::istringstream in(identifiers);
    std::string id;
    while (in >> id) list.push_back(VNHCard::cardForIdentifier(id));
    return list;
}

inline const VNHCard* card(const char* identifier) { return VNHCard::cardForIdentifier(identifier); }

// Turns a list back into the text form that cards() reads, joined by single blanks. A null card is
// written as "-", which keeps its place visible in a failure message.
inline std::string identifiers(const std::vector<const VNHCard*>& list) {
    std::string text;
    for (const VNHCard* c : list) {
        if (!text.empty()) text += " ";
        text += c ? c->identifier() : "-";
    }
    return text;
}

// A behaviour that never moves: it marks a seat as a computer player.
class NoMoves : public VNHGameFlowControllerParticipant {
public:
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController&) override {}
    void gameFlowController(VNHGameFlowController&, const VNHGameMove&) override {}
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override {}
    void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override {}
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {}
};

// Keeps its data in memory and answers what it was given. A behaviour makes the seat a computer
// player; without one the getter returns null.
class TestPlayerRecord : public VNHPlayerRecord {
public:
    TestPlayerRecord(std::string id, std::string name, bool me = false,
                     std::shared_ptr<VNHGameFlowControllerParticipant> behaviour = nullptr)
        : id_(std::move(id)), name_(std::move(name)), me_(me), behaviour_(std::move(behaviour)) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return name_; }
    bool isMe() const override { return me_; }
    // Tied to this one identifier, so a test gets a random online opponent by choosing the id
    // rather than by setting a flag.
    bool isRandomOnlineOpponent() const override { return id_ == "G:RANDOM"; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override { return behaviour_; }
    std::string twitterUserName() const override { return twitter_; }
    void setTwitterUserName(const std::string& name) override { twitter_ = name; }
    void setBehaviour(std::shared_ptr<VNHGameFlowControllerParticipant> behaviour) { behaviour_ = std::move(behaviour); }

private:
    std::string id_, name_;
    bool me_;
    std::shared_ptr<VNHGameFlowControllerParticipant> behaviour_;
    std::string twitter_;
};

// Counts the hand-offs and notes the state of the game at each.
class RecordingHandOffs : public VNHGameStateHandOffs {
public:
    // The two sizes are copied at the moment of the call because the game goes on changing. They
    // let a test tell whether a hand-off came before or after a move was logged and a card drawn.
    struct Call {
        std::string what;
        size_t moves;
        size_t drawPile;
    };
    void recordGameResult(VNHGameState& game) override { calls.push_back({"result", game.playLog().size(), game.drawPile().size()}); }
    void performGameCenterMove(VNHGameState& game) override { calls.push_back({"turn", game.playLog().size(), game.drawPile().size()}); }
    void storeIntoPersistentGame(VNHGameState& game) override { calls.push_back({"store", game.playLog().size(), game.drawPile().size()}); }
    // The text must match a recorded kind exactly: "result", "turn" or "store". Anything else
    // counts as zero rather than failing.
    size_t count(const std::string& what) const {
        return size_t(std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.what == what; }));
    }
    // The three kinds share one list, so their order relative to each other can be checked too.
    std::vector<Call> calls;
};

// Installs services for the lifetime of the object and puts the previous ones back.
class ScopedServices {
public:
    ScopedServices() = default;
    // Restores the kinds for which a previous service was remembered and leaves the others alone.
    ~ScopedServices() {
        auto& services = VNHGameServices::shared();
        if (directory_) services.setPlayerDirectory(directory_);
        if (handOffs_) services.setHandOffs(handOffs_);
        if (flow_) services.setFlowServices(flow_);
    }
    // The setter hands back the service it replaces, and that is what gets remembered. The
    // overloads are told apart by the pointer's type, so the three kinds do not mix.
    void install(std::shared_ptr<VNHPlayerDirectory> d) { remember(directory_, VNHGameServices::shared().setPlayerDirectory(std::move(d))); }
    void install(std::shared_ptr<VNHGameStateHandOffs> h) { remember(handOffs_, VNHGameServices::shared().setHandOffs(std::move(h))); }
    void install(std::shared_ptr<VNHGameFlowServices> f) { remember(flow_, VNHGameServices::shared().setFlowServices(std::move(f))); }
    // A copy would restore the same services a second time when it is destroyed, perhaps over ones
    // installed since.
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    template <class T>
    static void remember(std::shared_ptr<T>& slot, std::shared_ptr<T> previous) {
        // Only the first previous service is kept. If A and then B are installed over O, the
        // second call offers A, but the slot already holds O, so the destructor puts back O.
        if (!slot) slot = std::move(previous);
    }
    std::shared_ptr<VNHPlayerDirectory> directory_;
    std::shared_ptr<VNHGameStateHandOffs> handOffs_;
    std::shared_ptr<VNHGameFlowServices> flow_;
};

// Sets up the game and then opens a round, so the caller gets a game that is ready for moves. The
// seed is the one thing a caller can vary.
inline std::shared_ptr<VNHGameState> dealtGame(uint32_t seed) {
    auto game = std::make_shared<VNHGameState>();
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    return game;
}

// Every move the rules allow the current seat: each hand card played (when its
// expedition takes it) or discarded, combined with each card it may draw: the
// draw pile's top (named, as after addCardDrawnToMoveIfNecessary) or the top of
// a discard pile that the move does not cover.
inline std::vector<VNHGameMove> legalMoves(const VNHGameState& game) {
    std::vector<VNHGameMove> moves;
    const auto& seat = game.currentPlayer();
    // Without a current seat there is no hand to go through, and with an empty draw pile no
    // further move is offered, not even a draw from a discard pile.
    if (!seat || game.drawPile().empty()) return moves;
    for (const VNHCard* handCard : seat->handCards()) {
        std::vector<VNHGameMove> bases;
        // A proposal is empty when the rules refuse it, so each hand card yields at most two
        // bases.
        if (auto play = game.proposedMoveForPlayCard(handCard, seat)) bases.push_back(*play);
        if (auto discard = game.proposedMoveForDiscardCard(handCard, seat)) bases.push_back(*discard);
        for (const VNHGameMove& base : bases) {
            // Works on a copy, because the base must stay without a drawn card for the discard
            // piles below.
            VNHGameMove fromDrawPile = base;
            game.addCardDrawnToMoveIfNecessary(fromDrawPile);
            moves.push_back(fromDrawPile);
            for (uint8_t type = 0; type < VNHExpeditionTypeCount; ++type) {
                const auto& pile = game.expeditionDrawPiles()[type];
                if (pile.empty()) continue;
                // The discarded card would lie on top of this pile and hide its old top card. With
                // cards on the yellow and blue piles, playing y5 gives three moves (draw pile,
                // yellow, blue), while discarding it gives two (draw pile, blue).
                if (!base.isPlayMove() && handCard->expeditionType() == type) continue;
                VNHGameMove fromDiscard = base;
                fromDiscard.setCardDrawn(pile.back());
                // A drawn card is also named when it comes from the draw pile, so the flag is
                // needed to tell the two sources apart.
                fromDiscard.setIsDrawCardFromDiscardPile(true);
                moves.push_back(fromDiscard);
            }
        }
    }
    return moves;
}

// Everything the rules change, with hands as sorted lists (undo does not keep
// the order of a hand).
struct GameSnapshot {
    // Unlike the hands, both kinds of pile keep their order here, so a card put back at the wrong
    // place makes two snapshots differ.
    std::string drawPile;
    std::vector<std::string> discardPiles;
    std::vector<std::string> hands;
    std::vector<std::string> expeditions;
    std::vector<std::vector<int64_t>> scoreHistories;
    std::vector<int64_t> scores;
    // Stays at -1 when the game has no current seat, which differs from seat 0.
    int64_t currentIndex = -1;
    size_t playLogSize = 0;
    bool operator==(const GameSnapshot&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it when a comparison fails. Score
// histories and current scores are compared but not printed.
inline void PrintTo(const GameSnapshot& s, std::ostream* os) {
    *os << "draw[" << s.drawPile << "] current " << s.currentIndex << " moves " << s.playLogSize;
    // One index serves both lists because snapshot() adds one hand and one expedition text for
    // each seat.
    for (size_t i = 0; i < s.hands.size(); ++i) *os << "\n seat " << i << " hand[" << s.hands[i] << "] exp[" << s.expeditions[i] << "]";
    for (const auto& pile : s.discardPiles) *os << "\n discard[" << pile << "]";
}

inline GameSnapshot snapshot(const VNHGameState& game) {
    GameSnapshot s;
    s.drawPile = identifiers(game.drawPile());
    for (const auto& pile : game.expeditionDrawPiles()) s.discardPiles.push_back(identifiers(pile));
    for (const auto& seat : game.gamePlayers()) {
        // This is a copy, so sorting it leaves the seat's own hand as it was.
        auto hand = seat->handCards();
        std::sort(hand.begin(), hand.end(), [](const VNHCard* a, const VNHCard* b) { return a->deckIndex() < b->deckIndex(); });
        s.hands.push_back(identifiers(hand));
        std::string expeditions;
        // Each stack is written as its cards, a bar, its value and a semicolon, so a wrong value
        // shows even when the cards agree.
        for (const auto& stack : seat->expeditions()) expeditions += identifiers(stack.cards()) + "|" + std::to_string(stack.expeditionValue()) + ";";
        s.expeditions.push_back(expeditions);
        s.scoreHistories.push_back(seat->scoreHistory());
        s.scores.push_back(seat->currentScore());
    }
    if (game.currentPlayer()) s.currentIndex = game.currentPlayer()->playerIndex();
    s.playLogSize = game.playLog().size();
    return s;
}

}  // namespace modeltest
