// The base persona's move choice. Three phases: how desirable it is to open
// each colour not yet opened (A1-A13), a rating for every legal move (P1-P11
// playing, D1-D5 discarding, T1-T4 taking a discard, S1-S2 drawing from the
// pile, G1 every move), and the choice of the best move with its emoticon
// (C0, E1-E9). The rule names are kept in the code because the Korvel personas
// reuse the same phases with weights of their own.
//
// Exactness matters: a seeded game must be the same on every machine. The
// weights are applied in the order and precision written here (the module is
// built without floating-point contraction), the colour desirabilities are
// kept in single precision, and every chance is drawn from random() at the
// point where it is written, and only when its condition holds.
#include <algorithm>
#include <array>
#include <cstdint>

#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"

namespace {

using Cards = std::vector<const VNHCard*>;

bool oneChanceIn(long k) { return platform::random() % k == 0; }

bool isTutorial(const VNHGameState& game) {
    return game.tutorialType() == TutorialTypeRead || game.tutorialType() == TutorialTypeListen;
}

int64_t openedCount(const VNHComputerPlayerPossibleMoves& moves, const VNHGamePlayer& seat) {
    int64_t opened = 0;
    for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
        if (moves.expeditionStarted(colour, seat)) ++opened;
    }
    return opened;
}

Cards withCard(Cards cards, const VNHCard* card) {
    cards.push_back(card);
    return cards;
}

// Everything the phases share about the position.
struct Position {
    const VNHGameState* game = nullptr;
    const VNHGamePlayer* me = nullptr;
    const VNHGamePlayer* opp = nullptr;
    const VNHGameMove* lastMove = nullptr;
    int64_t n = 0;
    double p = 0;
    int64_t half = 0;
    Cards playable;
    int64_t pis = 0;
    bool pressure = false;
    int64_t discardTotal = 0;
    bool anyDiscard = false;
    int64_t meOpened = 0;
    int64_t oppOpened = 0;
    bool tutorial = false;
};

// Phase A: the desirability of opening colour c, for a colour me has not opened.
double colourDesirability(const Position& at, uint8_t c) {
    int64_t count = 0, sum = 0, bets = 0;
    int64_t low = 10;
    Cards own;
    for (const VNHCard* card : at.me->handCards()) {
        if (card->expeditionType() != c) continue;
        own.push_back(card);
        ++count;
        sum += card->cardValue();
        if (card->isBet()) ++bets;
        low = std::min<int64_t>(low, card->cardValue());
    }
    int64_t second = 10;
    if (bets >= 2) {
        second = 0;
    } else {
        for (const VNHCard* card : own) {
            if (card->cardValue() > low) second = std::min<int64_t>(second, card->cardValue());
        }
    }
    const auto& oppStack = at.opp->expeditionStackForExpeditionType(c);
    const int64_t oppBets = oppStack.betCount();
    const int64_t betsAvail = low == 0 ? 4 - oppBets : 1;

    const int64_t m = std::max<int64_t>(low, 2);
    int64_t potential = -20;
    for (int64_t v = m; v <= 10; ++v) potential += v;
    for (const VNHCard* card : oppStack.cards()) {
        if (card->cardValue() >= low) potential -= card->cardValue();
    }

    // The cards needed to pass zero, highest first, on a copy of the hand.
    std::vector<int64_t> values;
    for (const VNHCard* card : own) values.push_back(card->cardValue());
    std::sort(values.begin(), values.end(), [](int64_t a, int64_t b) { return a > b; });
    int64_t total = -20, taken = 0;
    for (int64_t v : values) {
        total += v;
        ++taken;
        if (total >= 0) break;
    }
    const int64_t k = total > 0 ? taken : 60;

    double d = 0.8;                                      // A1
    if (k > at.half && at.n < 20) d = 0.8 - 1.0;
    if (count == 2) {                                    // A2
        d += double(6 - low) * 0.001;
        if (low == 0) d += -1.2;
    } else if (count == 1) {
        d += -1.0;
    } else {
        d += 0.01 * double(count) + double(6 - low) * 0.001;
    }
    const double evReal = (double(bets + 1) * 0.8 + double(betsAvail) * 0.2) * double(potential);  // A3
    const auto ev = int64_t(evReal);  // truncated toward zero
    if (ev < 0) {
        d += -1.0;
    } else if (ev == 0) {
        d += at.pis <= at.half ? -0.5 : -1.0;
    }
    if (sum > 20) d += double(6 - low) * 0.002;          // A4
    if (sum < 14 && bets > 0) {                          // A5
        d += -0.4 * at.p - 0.1;
    } else if (sum >= 14 && bets == 0) {
        d -= (1 - at.p) * 0.5 * double(3 - oppBets);
    }
    if (count > 1) d += double(6 - second) * 0.0025;     // A6
    if (count == bets) d += -0.4;                        // A7
    d += double(potential / 34) * 0.5;                   // A8: whole-number quotient
    d += double(10 - low) * 0.001;                       // A9
    d += 0.3 * at.p * double(sum) / 34 - 0.25 * at.p;    // A10
    if (at.n <= 7) {                                     // A11
        d += -1.0;
    } else if (sum < 20 && at.n < 12) {
        d += -0.8;
    }
    if (at.n >= 26 && at.oppOpened == 0 && at.meOpened >= 3) d = -2.0;  // A12
    if (at.tutorial && at.meOpened >= 4) d = -2.0;                     // A13
    return d;
}

// The position as the seat to move sees it; false when the game has no two seats.
bool readPosition(const VNHComputerPlayerPossibleMoves& moves, Position& at) {
    const auto& gameState = moves.gameState();
    if (!gameState || !moves.gamePlayer()) return false;
    const VNHGameState& game = *gameState;
    const auto opp = game.nonCurrentPlayer();
    if (!opp || opp == moves.gamePlayer()) return false;
    at.game = &game;
    at.me = moves.gamePlayer().get();
    at.opp = opp.get();
    at.lastMove = game.playLog().empty() ? nullptr : &game.playLog().back();
    at.n = int64_t(game.drawPile().size());
    at.p = double(44 - at.n) / 43;
    at.half = at.n / 2;
    at.playable = moves.allPlayableCards();
    for (const VNHCard* card : at.playable) {
        if (moves.expeditionStarted(card->expeditionType(), *at.me)) ++at.pis;
    }
    at.pressure = at.pis > at.half;
    for (const auto& pile : game.expeditionDrawPiles()) at.discardTotal += int64_t(pile.size());
    at.anyDiscard = at.discardTotal > 0;
    at.meOpened = openedCount(moves, *at.me);
    at.oppOpened = openedCount(moves, *at.opp);
    at.tutorial = isTutorial(game);
    return true;
}

}  // namespace

std::array<float, VNHExpeditionTypeCount> VNHComputerPlayerBehaviour::colourDesirabilities(
    const VNHComputerPlayerPossibleMoves& moves) const {
    std::array<float, VNHExpeditionTypeCount> desirability{};
    Position at;
    if (!readPosition(moves, at)) return desirability;
    for (uint8_t c = 0; c < VNHExpeditionTypeCount; ++c) {
        desirability[c] = moves.expeditionStarted(c, *at.me) ? 0.0f : float(colourDesirability(at, c));
    }
    return desirability;
}

void VNHComputerPlayerBehaviour::evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const {
    Position at;
    if (!readPosition(moves, at)) return;
    const VNHGameState& game = *at.game;
    const VNHGamePlayer& me = *at.me;
    const VNHGamePlayer& opp = *at.opp;
    std::vector<std::string> reasons;

    // --- Phase A ---
    const std::array<float, VNHExpeditionTypeCount> desirability = colourDesirabilities(moves);

    // --- Phase B ---
    auto canPlay = [&](const VNHGamePlayer& seat, const VNHCard* card) { return game.gamePlayer(seat, card); };
    auto playableCountOpenedOr = [&](uint8_t colour) {
        int64_t cnt = 0;
        for (const VNHCard* card : at.playable) {
            if (card->expeditionType() == colour || moves.expeditionStarted(card->expeditionType(), me)) ++cnt;
        }
        return cnt;
    };
    auto setEmoticon = [&](VNHGameMove& move, uint8_t emoticon, const std::string& reason) {
        move.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(move, reason, reasons);
    };
    const VNHCard* yellow5 = VNHCard::cardForExpeditionType(VNHExpeditionTypeYellow, 5);
    const VNHCard* green4 = VNHCard::cardForExpeditionType(VNHExpeditionTypeGreen, 4);

    for (auto& entry : moves.possibleMoves()) {
        VNHGameMove& move = entry.gameMove();
        double r = 0;
        const VNHCard* x = move.cardPlayed();
        const VNHCard* y = move.cardDiscarded();
        const VNHCard* z = move.isDrawCardFromDiscardPile() ? move.cardDrawn() : nullptr;

        if (x) {
            const uint8_t t = x->expeditionType();
            const int64_t value = x->cardValue();
            if (!moves.expeditionStarted(t, me)) {
                r = (double(desirability[t]) - 0.8) * 800 + 200;                         // P1
                if (playableCountOpenedOr(t) > at.half && !at.anyDiscard) r -= 1000;      // P2
            } else {
                const Cards& expedition = me.expeditionStackForExpeditionType(t).cards();
                const int64_t before = VNHComputerPlayerPossibleMoves::valueOfCardArray(expedition);
                const Cards gap = moves.availableCardsInGapToCard(x, true);
                Cards withGap = expedition;
                withGap.insert(withGap.end(), gap.begin(), gap.end());
                const int64_t afterGap = VNHComputerPlayerPossibleMoves::valueOfCardArray(withGap);
                r = double(13 * (before - afterGap) + 200);                               // P3
                if (gap.empty() && value > 2) r += 2000;                                  // P4
                const auto& pile = game.expeditionDrawPiles()[t];                         // P5
                if (!pile.empty()) {
                    const VNHCard* u = pile.back();
                    if (canPlay(me, u) && value > int64_t(u->cardValue())) {
                        setEmoticon(move, VNHGameStateMoveEmoticonSad, "now I can't play what I just drew");
                        r -= 800;
                    }
                }
                if (at.pressure && x->isBet()) {                                          // P6
                    int64_t handSum = 0;
                    for (const VNHCard* card : me.handCards()) {
                        if (card->expeditionType() == t) handSum += card->cardValue();
                    }
                    if (handSum <= 19) r -= 1500;
                }
                if (at.pressure) {                                                        // P7
                    const int64_t own = moves.multiplicatorOfExpedition(t, me) * value;
                    int64_t rank = 1;
                    for (const VNHCard* w : me.handCards()) {
                        const uint8_t colour = w->expeditionType();
                        if (!moves.expeditionStarted(colour, me)) continue;
                        if (moves.multiplicatorOfExpedition(colour, me) * int64_t(w->cardValue()) > own) ++rank;
                    }
                    if (double(rank) <= double(at.discardTotal + at.half)) r += 5000;
                }
                if (value >= 8 && at.n >= 9) {                                            // P8
                    const int64_t progress = VNHExpeditionStack::expeditionProgressForCards(expedition);
                    if (progress == 0 && value == 10) {
                        r -= 20000;
                    } else if (progress + value <= 13) {
                        r -= double(200 * value);
                    }
                }
                if (at.n <= 2 && !(at.n == 2 && at.pressure && at.anyDiscard)) {          // P9
                    r += double(2000 * (VNHComputerPlayerPossibleMoves::valueOfCardArray(withCard(expedition, x)) - before));
                }
            }
            r += double(10 - value / 10);                                                 // P10: whole-number quotient
            if (at.tutorial && (x == yellow5 || x == green4)) r -= 15000;                 // P11
        } else if (y) {
            double b = -500;                                                              // D1
            if (at.tutorial && (y == yellow5 || y == green4)) {
                if (y == yellow5) {
                    const auto mine = game.myGamePlayer();
                    const VNHCard* top =
                        mine ? mine->expeditionStackForExpeditionType(VNHExpeditionTypeGreen).currentTopExpeditionCard()
                             : nullptr;
                    b = (top && top->cardValue() == 6 && (at.n == 34 || at.n == 35)) ? 5000 : 0;
                } else {
                    b = (at.n == 36 || at.n == 37) ? 5000 : 0;
                }
            }
            if (canPlay(me, y)) {                                                         // D2
                b -= 500;
                if (oneChanceIn(5)) setEmoticon(move, VNHGameStateMoveEmoticonCry, "don't want to discard");
            }
            if (canPlay(opp, y)) {                                                        // D3
                b -= 700;
                if (move.emoticonType() != VNHGameStateMoveEmoticonCry && oneChanceIn(2)) {
                    setEmoticon(move, VNHGameStateMoveEmoticonSad, "discarding a card the opponent could play");
                }
            }
            b += double(10 - int64_t(y->cardValue()));                                     // D4
            if (at.pressure) b -= 5000;                                                   // D5
            r += b;
        }

        if (z) {
            double a = -600;                                                              // T1
            const bool meCanPlayZ = canPlay(me, z);
            if (x && x->expeditionType() == z->expeditionType() && x->cardValue() > z->cardValue() && meCanPlayZ) {
                a = at.pressure ? -1400 : -2200;
            }
            if (at.pressure) a += 11500;                                                  // T2
            if (meCanPlayZ) {                                                             // T3
                const long r1 = platform::random();
                if (oneChanceIn(5)) setEmoticon(move, VNHGameStateMoveEmoticonSmile, "pick up a card we can use: :)");
                if (at.lastMove && at.lastMove->cardDiscarded() == z && oneChanceIn(2)) {
                    setEmoticon(move, VNHGameStateMoveEmoticonHeart,
                                "we can use a card that our opponent discarded right last turn: <3");
                }
                a += double(r1 % 500 + 300);
            }
            if (canPlay(opp, z)) {                                                        // T4
                const uint8_t emoticon = move.emoticonType();
                if (emoticon == VNHGameStateMoveEmoticonNone ||
                    (emoticon == VNHGameStateMoveEmoticonSmile && meCanPlayZ)) {
                    if (oneChanceIn(2)) move.setEmoticonType(VNHGameStateMoveEmoticonTongue);
                    DEBUG_logEmoteForMove(move, "snatch a card away from opponent:", reasons);
                }
                a += double(platform::random() % 200 + 300);
            }
            r += a;
        } else {
            if (at.n == 1) r += 100000;                                                   // S1
            if (x && !moves.expeditionStarted(x->expeditionType(), me) &&                 // S2
                playableCountOpenedOr(x->expeditionType()) > at.half) {
                r -= 500;
            }
        }

        if (at.n >= 26 && at.meOpened >= 3 && at.oppOpened == 0 && y && z) r -= 5000;     // G1
        entry.setEvaluation(r);
    }
}

std::optional<VNHGameMove> VNHComputerPlayerBehaviour::calculateMoveForCurrentPlayerInGameFlowController(
    const VNHGameFlowController& controller) const {
    const std::shared_ptr<VNHGameState> gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    VNHComputerPlayerPossibleMoves moves(gameState);
    evaluatePossibleMoves(moves);
    std::optional<VNHGameMove> chosen = moves.bestMove();  // C0
    if (chosen) chooseEmoticonForMove(*chosen, moves);
    return chosen;
}

void VNHComputerPlayerBehaviour::chooseEmoticonForMove(VNHGameMove& move,
                                                       const VNHComputerPlayerPossibleMoves& moves) const {
    Position at;
    if (!readPosition(moves, at)) return;
    const VNHGamePlayer& me = *at.me;
    std::vector<std::string> reasons;
    auto setEmoticon = [&](VNHGameMove& target, uint8_t emoticon, const std::string& reason) {
        target.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(target, reason, reasons);
    };

    // An absent last move is a move of nobody, with no cards and score 0.
    const VNHGameMove* last = at.lastMove;
    const VNHGamePlayer* other = last && last->gamePlayer() ? last->gamePlayer().get() : nullptr;
    const int64_t otherScore = other ? other->currentScore() : 0;
    const int64_t lastDifference = last ? last->playerTotalScoreDifference() : 0;
    const int64_t lastTotal = last ? last->updatedPlayerTotalScore() : 0;
    const int64_t myScore = me.currentScore();
    int64_t before = 0, after = 0;
    const VNHCard* x = move.cardPlayed();
    if (x) {
        const auto& stack = me.expeditionStackForExpeditionType(x->expeditionType());
        before = stack.expeditionValue();
        after = VNHExpeditionStack::expeditionValueForCards(withCard(stack.cards(), x));
    }
    const int64_t newScore = myScore - before + after;

    const VNHCard* lastPlayed = last ? last->cardPlayed() : nullptr;
    if (lastPlayed && other) {                                                            // E1
        bool allOpened = true;
        for (const auto& stack : other->expeditions()) allOpened = allOpened && !stack.cards().empty();
        if (other->expeditionStackForExpeditionType(lastPlayed->expeditionType()).cards().size() == 1 && allOpened &&
            oneChanceIn(2)) {
            setEmoticon(move, VNHGameStateMoveEmoticonSurprised, "EMO: five expeditions? o_O");
        }
    }
    if (lastPlayed && other && lastPlayed->isBet() &&                                     // E2
        other->expeditionStackForExpeditionType(lastPlayed->expeditionType()).betCount() == 3 && oneChanceIn(2)) {
        setEmoticon(move, VNHGameStateMoveEmoticonSurprised, "EMO: three-bet o_O");
    }
    if (otherScore >= 1 && lastDifference >= 1 && lastDifference > lastTotal && oneChanceIn(3)) {  // E3
        setEmoticon(move, VNHGameStateMoveEmoticonSurprised, "EMO: opponent went into positive points o_O");
    }
    if (otherScore - lastDifference < myScore && otherScore > myScore && newScore < otherScore &&  // E4
        oneChanceIn(2)) {
        setEmoticon(move, VNHGameStateMoveEmoticonAngry, "opponent overtook me AND I didn't overtake him back D:=");
    }
    if (myScore < otherScore && newScore > otherScore && oneChanceIn(2)) {                // E5
        setEmoticon(move, VNHGameStateMoveEmoticonSmile, "will overtake opponent with this move: :)");
    }
    if (before < 0 && after >= 1 && oneChanceIn(3)) {                                     // E6
        setEmoticon(move, VNHGameStateMoveEmoticonSmile, " pass zero point in 1 expedition :)");
    }
    if (x && me.expeditionStackForExpeditionType(x->expeditionType()).cards().size() == 7) {  // E7
        setEmoticon(move, VNHGameStateMoveEmoticonTongue, "got bonus :P");
    }
    if (oneChanceIn(20) && myScore - otherScore >= -19) {                                 // E8
        setEmoticon(move, VNHGameStateMoveEmoticonWink, "EMO: random ;)");
    }
    if (at.n <= 2 && !move.isDrawCardFromDiscardPile()) {                                 // E9
        const int64_t diff = newScore - otherScore;
        uint8_t emoticon = VNHGameStateMoveEmoticonCry;
        if (diff >= 41) {
            emoticon = VNHGameStateMoveEmoticonTongue;
        } else if (diff >= 1) {
            emoticon = VNHGameStateMoveEmoticonSmile;
        } else if (diff == 0) {
            emoticon = VNHGameStateMoveEmoticonSurprised;
        } else if (diff >= -40) {
            emoticon = VNHGameStateMoveEmoticonSad;
        }
        setEmoticon(move, emoticon,
                    platform::format("last move:, score diff %ld, %@", diff,
                                     VNHGameState::debugStringForGameStateMoveEmoticon(emoticon)));
    }
}
