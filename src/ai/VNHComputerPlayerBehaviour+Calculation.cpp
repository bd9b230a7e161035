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
#include "ai/VNHComputerPlayerThreePhases.h"
#include "ai/VNHKorvelPosition.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"

namespace {

using Cards = std::vector<const VNHCard*>;

// Each call consumes one random number. Callers mostly put it last in a condition so that && skips
// the draw when the rest fails; reordering operands changes a seeded game.
bool oneChanceIn(long k) { return platform::random() % k == 0; }

bool isTutorial(const VNHGameState& game) {
    return game.tutorialType() == TutorialTypeRead || game.tutorialType() == TutorialTypeListen;
}

// Everything the phases share about the position: what the Korvels see of
// it, and the few things only the base persona asks.
struct Position : VNHKorvelPosition {
    explicit Position(const VNHComputerPlayerPossibleMoves& possibleMoves) : VNHKorvelPosition(possibleMoves) {
        // On an invalid position the count stays 0 and tutorial false. Users of a Position must
        // test isValid() before they follow its game, me or opp pointers.
        if (!isValid()) return;
        for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
            if (oppOpened(colour)) ++oppOpenedCount;
        }
        tutorial = isTutorial(*game);
    }
    int64_t oppOpenedCount = 0;  // colours opp has opened
    bool tutorial = false;
};

// Phase A: the desirability of opening colour c, for a colour me has not opened.
double colourDesirability(const Position& at, uint8_t c) {
    const VNHKorvelPosition::ColourCounts counts = at.colourCounts(c);
    double d = 0.8;                                                           // A1
    // The subtraction is not quite the literal -0.2 in double precision, so simplifying it could
    // alter ratings.
    if (counts.k > at.half && at.n < 20) d = 0.8 - 1.0;
    d = at.applyBaseColourRules(d, counts);                                   // A2-A11
    // A12 and A13 assign instead of adding, so they must come after A2-A11, whose result they
    // discard. Through P1 a -2.0 becomes about (-2.0 - 0.8) × 800 + 200 = -2040.
    if (at.n >= 26 && at.oppOpenedCount == 0 && at.openedCount >= 3) d = -2.0;  // A12
    if (at.tutorial && at.openedCount >= 4) d = -2.0;                         // A13
    return d;
}

}  // namespace

std::array<float, VNHExpeditionTypeCount> VNHComputerPlayerBehaviour::colourDesirabilities(
    const VNHComputerPlayerPossibleMoves& moves) const {
    std::array<float, VNHExpeditionTypeCount> desirability{};
    const Position at(moves);
    if (!at.isValid()) return desirability;
    for (uint8_t c = 0; c < VNHExpeditionTypeCount; ++c) {
        // An opened colour gets a placeholder 0 that P1 never reads. Rounding to float is part of
        // the result: 0.8 stored as float and widened again is slightly above 0.8, so P1 yields a
        // trace more than 200.
        desirability[c] = moves.expeditionStarted(c, *at.me) ? 0.0f : float(colourDesirability(at, c));
    }
    return desirability;
}

// Rates the moves in list order, building each rating from 0 in r and storing it in the entry;
// emoticons are set on the listed move itself. Random draws happen inside the loop, so the order
// of the moves and of the rules is part of a seeded game's result. An invalid position leaves the
// entries untouched.
void VNHComputerPlayerBehaviour::evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const {
    const Position at(moves);
    if (!at.isValid()) return;
    const VNHGameState& game = *at.game;
    const VNHGamePlayer& me = *at.me;
    const VNHGamePlayer& opp = *at.opp;
    std::vector<std::string> reasons;

    // --- Phase A ---
    const std::array<float, VNHExpeditionTypeCount> desirability = colourDesirabilities(moves);

    // --- Phase B ---
    auto setEmoticon = [&](VNHGameMove& move, uint8_t emoticon, const std::string& reason) {
        move.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(move, reason, reasons);
    };
    // The tutorial rules compare these two by address, which relies on equal cards being the same
    // object.
    const VNHCard* yellow5 = VNHCard::cardForExpeditionType(VNHExpeditionTypeYellow, 5);
    const VNHCard* green4 = VNHCard::cardForExpeditionType(VNHExpeditionTypeGreen, 4);

    for (auto& entry : moves.possibleMoves()) {
        VNHGameMove& move = entry.gameMove();
        double r = 0;
        // x is the card played, y the card discarded and z the card taken from a discard pile. A
        // null z means a draw from the pile, rated by S1 and S2.
        const auto [x, y, z] = VNHRatedMoveCardsOf(move);

        if (x) {
            const uint8_t t = x->expeditionType();
            const int64_t value = x->cardValue();
            if (!moves.expeditionStarted(t, me)) {
                // A desirability of 0.8 gives about 200, and -0.2 about -600.
                r = (double(desirability[t]) - 0.8) * 800 + 200;                         // P1
                if (at.playableCountOpenedOr(t) > at.half && !at.anyDiscard) r -= 1000;   // P2
            } else {
                const Cards& expedition = me.expeditionStackForExpeditionType(t).cards();
                const auto play = at.openedPlay(x);
                // Each unit by which withGap exceeds before costs 13: before 3 and withGap 5 give
                // 13 × -2 + 200 = 174.
                r = double(13 * (play.before - play.withGap) + 200);                      // P3
                // The value test keeps bets, worth 0, and the 2 from earning this.
                if (play.gapEmpty && value > 2) r += 2000;                                // P4
                const VNHCard* u = at.discardTop(t);                                      // P5
                // Laying x would close the colour to the discard's top card, which me could still
                // lay: a 7 played while a 5 lies there loses 800. An empty discard pile gives a
                // null u and no penalty.
                if (u && at.canPlay(me, u) && value > int64_t(u->cardValue())) {
                    setEmoticon(move, VNHGameStateMoveEmoticonSad, "now I can't play what I just drew");
                    r -= 800;
                }
                if (at.pressure && x->isBet() && at.handSum(t) <= 19) r -= 1500;          // P6
                if (at.pressure) {                                                        // P7
                    // Ranks x among the hand cards of opened colours by multiplier times value.
                    // Only a strictly larger product pushes x down, so products 24, 16 and 16 rank
                    // 1, 2 and 2. The cards ranked high enough get 5000 and are laid first.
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
                    // Holds back high cards on an expedition that has made little progress. An 8
                    // at progress 5 makes 13 and loses 1600, while at progress 6 it makes 14 and
                    // loses nothing; a 10 at progress 0 takes the far larger fixed penalty
                    // instead.
                    const int64_t progress = VNHExpeditionStack::expeditionProgressForCards(expedition);
                    if (progress == 0 && value == 10) {
                        r -= 20000;
                    } else if (progress + value <= 13) {
                        r -= double(200 * value);
                    }
                }
                if (at.lastDrawsRuleApplies()) r += double(2000 * (play.withCard - play.before));  // P9
            }
            // Integer division makes this 9 for a 10 and 10 for every lower card, a small
            // tie-break against laying the 10.
            r += double(10 - value / 10);                                                 // P10: whole-number quotient
            // Works with the tutorial case of D1: playing either card is pushed far down, while
            // discarding it is rewarded only at set values of at.n.
            if (at.tutorial && (x == yellow5 || x == green4)) r -= 15000;                 // P11
        } else if (y) {
            // Discarding a 6 that both players could lay, without pressure, comes to -500 - 500 -
            // 700 + 4 = -1696.
            double b = -500;                                                              // D1
            if (at.tutorial && (y == yellow5 || y == green4)) {
                // Both branches replace the -500 start with 5000 or 0; D2-D5 still apply on top.
                // The yellow 5 also needs a 6 on top of the green expedition of myGamePlayer(),
                // which is looked up separately from at.me.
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
            if (at.canPlay(me, y)) {                                                      // D2
                b -= 500;
                if (oneChanceIn(5)) setEmoticon(move, VNHGameStateMoveEmoticonCry, "don't want to discard");
            }
            if (at.canPlay(opp, y)) {                                                     // D3
                b -= 700;
                // A Cry set by D2 is kept, and the short circuit then also skips this random draw.
                if (move.emoticonType() != VNHGameStateMoveEmoticonCry && oneChanceIn(2)) {
                    setEmoticon(move, VNHGameStateMoveEmoticonSad, "discarding a card the opponent could play");
                }
            }
            // Favours throwing away low cards: a bet adds 10, a 2 adds 8 and a 10 adds nothing.
            b += double(10 - int64_t(y->cardValue()));                                     // D4
            if (at.pressure) b -= 5000;                                                   // D5
            r += b;
        }

        if (z) {
            // Taking a discard starts below a pile draw, which starts at 0. A playable z gains 300
            // to 799 from T3 for a non-negative draw, so without T2 and T4 it ends between -300
            // and 199 and can fall on either side.
            double a = -600;                                                              // T1
            const bool meCanPlayZ = at.canPlay(me, z);
            // canPlay judges the position before the move, so this catches a z that me could lay
            // now but no longer after laying the higher x of the same colour. At -2200 the T3 gain
            // cannot make up for it.
            if (x && x->expeditionType() == z->expeditionType() && x->cardValue() > z->cardValue() && meCanPlayZ) {
                a = at.pressure ? -1400 : -2200;
            }
            if (at.pressure) a += 11500;                                                  // T2
            if (meCanPlayZ) {                                                             // T3
                // Drawn ahead of the emoticon chances although it is used after them. Moving it
                // down to its use would hand different random numbers to all three.
                const long r1 = platform::random();
                if (oneChanceIn(5)) setEmoticon(move, VNHGameStateMoveEmoticonSmile, "pick up a card we can use: :)");
                // Runs after the Smile so that a Heart can replace it; its chance is drawn only
                // when z is the very card discarded in the last move.
                if (at.lastMove && at.lastMove->cardDiscarded() == z && oneChanceIn(2)) {
                    setEmoticon(move, VNHGameStateMoveEmoticonHeart,
                                "we can use a card that our opponent discarded right last turn: <3");
                }
                a += double(r1 % 500 + 300);
            }
            if (at.canPlay(opp, z)) {                                                     // T4
                const uint8_t emoticon = move.emoticonType();
                // A Heart, Sad or Cry from an earlier rule stays; only no emoticon, or the Smile
                // for a card me can use, may turn into a Tongue. The bonus below is added either
                // way and has its own draw.
                if (emoticon == VNHGameStateMoveEmoticonNone ||
                    (emoticon == VNHGameStateMoveEmoticonSmile && meCanPlayZ)) {
                    if (oneChanceIn(2)) move.setEmoticonType(VNHGameStateMoveEmoticonTongue);
                    DEBUG_logEmoteForMove(move, "snatch a card away from opponent:", reasons);
                }
                a += double(platform::random() % 200 + 300);
            }
            r += a;
        } else {
            // Larger than any fixed penalty in this loop, so at at.n == 1 a pile draw is strongly
            // preferred to taking a discard.
            if (at.n == 1) r += 100000;                                                   // S1
            if (x && !moves.expeditionStarted(x->expeditionType(), me) &&                 // S2
                at.playableCountOpenedOr(x->expeditionType()) > at.half) {
                r -= 500;
            }
        }

        // Same position test as A12, here against moves that both discard a card and take one from
        // a discard pile.
        if (at.n >= 26 && at.openedCount >= 3 && at.oppOpenedCount == 0 && y && z) r -= 5000;     // G1
        entry.setEvaluation(r);
    }
}

// Rates all moves, picks the best and only then settles its emoticon, on the returned copy and not
// on the list. Gives nullopt without a game state or when bestMove() finds no move.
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

// Runs E1 to E9 in order, and a later rule that fires overwrites an earlier one. If none fires,
// the emoticon set during rating stays.
void VNHComputerPlayerBehaviour::chooseEmoticonForMove(VNHGameMove& move,
                                                       const VNHComputerPlayerPossibleMoves& moves) const {
    const Position at(moves);
    if (!at.isValid()) return;
    const VNHGamePlayer& me = *at.me;
    std::vector<std::string> reasons;
    auto setEmoticon = [&](VNHGameMove& target, uint8_t emoticon, const std::string& reason) {
        target.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(target, reason, reasons);
    };

    // An absent last move is a move of nobody, with no cards and score 0.
    const VNHKorvelPosition::Reply reply = at.reply(move);
    const VNHGameMove* last = reply.last;
    const VNHGamePlayer* other = reply.other;
    const int64_t otherScore = reply.otherScore;
    const int64_t lastDifference = reply.lastDifference;
    const int64_t lastTotal = reply.lastTotal;
    const int64_t myScore = reply.myScore;
    const int64_t before = reply.before, after = reply.after;
    const VNHCard* x = move.cardPlayed();
    const int64_t newScore = reply.newScore;

    const VNHCard* lastPlayed = last ? last->cardPlayed() : nullptr;
    if (lastPlayed && other) {                                                            // E1
        bool allOpened = true;
        for (const auto& stack : other->expeditions()) allOpened = allOpened && !stack.cards().empty();
        // A single card in the colour just played means that the last move opened it; with no
        // colour empty, it was the opponent's final one to open.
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
    // Subtracting lastDifference gives the opponent's score before its last move. With myScore 10,
    // otherScore 14, lastDifference 8 and newScore 12, it went from 6 past 10 and stays ahead, so
    // the chance is drawn.
    if (otherScore - lastDifference < myScore && otherScore > myScore && newScore < otherScore &&  // E4
        oneChanceIn(2)) {
        setEmoticon(move, VNHGameStateMoveEmoticonAngry, "opponent overtook me AND I didn't overtake him back D:=");
    }
    // Strict on both sides: reaching a tie does not count as overtaking. E4 needs newScore below
    // otherScore, so the two never fire together.
    if (myScore < otherScore && newScore > otherScore && oneChanceIn(2)) {                // E5
        setEmoticon(move, VNHGameStateMoveEmoticonSmile, "will overtake opponent with this move: :)");
    }
    // Ending at exactly 0 does not count, as after must be at least 1.
    if (before < 0 && after >= 1 && oneChanceIn(3)) {                                     // E6
        setEmoticon(move, VNHGameStateMoveEmoticonSmile, " pass zero point in 1 expedition :)");
    }
    // The expedition is counted before the move, so 7 cards there make x the eighth. No chance is
    // involved.
    if (x && me.expeditionStackForExpeditionType(x->expeditionType()).cards().size() == 7) {  // E7
        setEmoticon(move, VNHGameStateMoveEmoticonTongue, "got bonus :P");
    }
    // The chance stands before the score test here, so this line consumes a random number on every
    // call that reaches it. Swapping the operands would shift the later draws of a seeded game.
    if (oneChanceIn(20) && myScore - otherScore >= -19) {                                 // E8
        setEmoticon(move, VNHGameStateMoveEmoticonWink, "EMO: random ;)");
    }
    // Comes last and draws no chance, so near the end it replaces whatever the rules above chose.
    if (at.n <= 2 && !move.isDrawCardFromDiscardPile()) {                                 // E9
        const int64_t diff = newScore - otherScore;
        // Cry remains when no branch below matches, that is from -41 down. The other bands are -40
        // to -1 Sad, 0 Surprised, 1 to 40 Smile and 41 upwards Tongue.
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
