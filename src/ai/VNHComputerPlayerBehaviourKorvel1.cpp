// Korvel1's move choice. The rule names follow the base persona's where a
// rule is taken over (A2-A11, P1-P4, P6, P7, P9, P10, T1, T2, S1, C0) and
// carry a K where Korvel1 has its own (KP5-KP9, KD1-KD6, KT3, KT4, KS2); the
// emoticon rules are R1-R26.
//
// The weights are applied in the order and precision written here: d and
// keep are kept in single precision, KD3 and KT3 compute in single
// precision, and quotients of whole numbers stay whole (keep's low / 10,
// KD4's 300 × value / 11 and P10's value / 10), unless a part says double.
#include "ai/VNHComputerPlayerBehaviourKorvel1.h"

#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "ai/VNHComputerPlayerThreePhases.h"
#include "ai/VNHKorvelPosition.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Random.h"

std::string VNHComputerPlayerBehaviourKorvel1::behaviourClassName() const { return "VNHComputerPlayerBehaviourKorvel1"; }

// Entry point for callers that hold only the move list: it builds the position and passes it on.
// An invalid position gives default ratings.
VNHComputerPlayerBehaviourKorvel1::ColourRatings VNHComputerPlayerBehaviourKorvel1::colourRatings(
    const VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return {};
    return colourRatings(at);
}

// Rates the unopened colours of a position the caller has already found valid.
// evaluatePossibleMoves comes straight here with the position it built, so an override of
// colourDesirabilities alone would not change its ratings.
VNHComputerPlayerBehaviourKorvel1::ColourRatings VNHComputerPlayerBehaviourKorvel1::colourRatings(
    const VNHKorvelPosition& at) const {
    ColourRatings ratings;
    for (uint8_t c = 0; c < VNHExpeditionTypeCount; ++c) {
        if (at.opened(c)) continue;  // 0 and 0
        const VNHKorvelPosition::ColourCounts counts = at.colourCounts(c);

        double keep = 0;  // 1: how much the colour's cards are worth keeping
        if (counts.bets == 0) {
            const int64_t q = (3 - counts.oppBets) / 3;  // 1 while the opponent has no bet there
            keep = (counts.low > 2 && at.p < 0.2) ? double(counts.count) * 0.25 * double(q) : double(q);
            // This replaces the value above and does not add to it, so a non-zero count * 0.25
            // result lasts only for up to three cards: with p below 0.2 and no opponent bets,
            // count 3 and low above 2 give 0.75, while count 4 gives 2 for low 23 and 0 for low 9.
            if (at.p < 0.8 && counts.count >= 4 && counts.oppBets <= 2) keep = double(counts.low / 10);
        }

        double d = 0.8;  // A1: late in the game, a colour the hand can still carry past 20 is worth a lot
        if (at.n < 20) {
            if (counts.k > at.half) {
                d = -0.6 + 0.4;
            } else {
                // k is at most half here, so d starts at about 2.3 or more: half 5 and k 3 give
                // 3.5 + 0.8 = 4.3. The fixed -0.1 then overwrites the keep worked out above, and
                // KD3 turns it into about +140 for a discard.
                d = ((double(at.half) + 1.5 - double(counts.k)) + 0.4) + 0.4;
                keep = -0.1;
            }
        }
        d = at.applyBaseColourRules(d, counts);  // A2-A11; no early cap and no tutorial rule

        // The rating rules read these rounded values back, so P1 and KD1 work from the float even
        // though they compute in double.
        ratings.desirability[c] = float(d);
        ratings.keep[c] = float(keep);
    }
    return ratings;
}

// Rates the entries in place. A rating is the sum of a part for the card laid (P rules for a play,
// KD rules for a discard) and a part for the draw (T and KT rules when z is set, S1 and KS2 when
// it is not). The position and the colour ratings are worked out once, before the loop, so the
// rules judge the state before the move, not after it.
void VNHComputerPlayerBehaviourKorvel1::evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return;
    const VNHGamePlayer& me = *at.me;
    const VNHGamePlayer& opp = *at.opp;
    std::vector<std::string> reasons;
    const ColourRatings ratings = colourRatings(at);
    auto d = [&](uint8_t colour) { return double(ratings.desirability[colour]); };
    auto setEmoticon = [&](VNHGameMove& move, uint8_t emoticon, const std::string& reason) {
        VNHKorvelSetEmoticon(move, emoticon, reason, *this, reasons);
    };

    for (auto& entry : moves.possibleMoves()) {
        VNHGameMove& move = entry.gameMove();
        double r = 0;
        const auto [x, y, z] = VNHRatedMoveCardsOf(move);

        if (x) {
            const uint8_t t = x->expeditionType();
            const int64_t value = x->cardValue();
            if (!at.opened(t)) {
                // A d of 0.8 is the neutral point, worth 200. A d of -0.2 gives -600 and one of
                // 4.3 gives 3000.
                r = (d(t) - 0.8) * 800 + 200;                                                   // P1
                if (at.playableCountOpenedOr(t) > at.half && !at.anyDiscard) r -= 1000;           // P2
            } else {
                const auto play = at.openedPlay(x);
                // For example, before 20 and withGap 24 give 13 * -4 + 200 = 148.
                r = double(13 * (play.before - play.withGap) + 200);                              // P3
                if (play.gapEmpty && value > 2) r += 2000;                                        // P4
                const VNHCard* u = at.discardTop(t);                                              // KP5
                // Laying x would put the lower card on top of the discard pile out of this seat's
                // reach, so taking that card first is preferred.
                if (u && at.canPlay(me, u) && value > int64_t(u->cardValue())) r -= 800;
                const int64_t myBets = me.expeditionStackForExpeditionType(t).betCount();         // KP6
                const int64_t oppBets = opp.expeditionStackForExpeditionType(t).betCount();
                // The cost grows with the seat's own bets: p 0.4 and two bets cost 0.9 * 100 * 2 =
                // 180. Without bets it is 0, and three bets on either side switch the rule off.
                if (myBets <= 2 && oppBets <= 2 && !x->isBet()) r -= (1 - 0.25 * at.p) * 100 * double(myBets);
                if (at.pressure && x->isBet() && at.handSum(t) <= 19) r -= 1500;                   // P6
                if (at.pressure) {                                                                // P7
                    const int64_t own = at.mult(t) * value;
                    int64_t rank = 1;
                    // Ranks x by multiplied value among the hand's cards of opened colours. Only a
                    // strictly higher product pushes it down: for a 5 at multiplier 2 (10), a 4 at
                    // multiplier 3 (12) does, but a 10 at multiplier 1 ties and does not.
                    for (const VNHCard* w : me.handCards()) {
                        const uint8_t colour = w->expeditionType();
                        if (at.opened(colour) && at.mult(colour) * int64_t(w->cardValue()) > own) ++rank;
                    }
                    if (double(rank) <= double(at.discardTotal + at.half)) r += 5000;
                }
                if (at.p < 0.7) {                                                                 // KP7
                    int64_t higherOnOpp = 0;
                    for (const VNHCard* card : opp.expeditionStackForExpeditionType(t).cards()) {
                        if (card->cardValue() > value) ++higherOnOpp;
                    }
                    // True when the opponent's stack holds every number above x, so nothing could
                    // follow it: an 8 with 9 and 10 over there gives 10 - 8 - 2 = 0. A ten always
                    // meets this. At p 0.5 the cost is 400.
                    if (10 - value - higherOnOpp == 0) r -= (1 - at.p) * 800;
                }
                if (at.lastDrawsRuleApplies()) r += double(2000 * (play.withCard - play.before));  // P9
                // KP8, KP9: do not lay the top cards while the ones just below are still to come.
                const bool holdBack = at.pis <= at.half && double(at.openedCount) >= 2 * at.p + 2;
                if (value >= 9 && holdBack && at.isHidden(VNHCard::cardForExpeditionType(t, 8))) r -= 700;
                if (value == 10 && holdBack && at.isHidden(VNHCard::cardForExpeditionType(t, 9))) r -= 800;
            }
            // Only a ten differs from the other numbers: it gets 9 and they get 10, which is just
            // enough to break a tie.
            r += double(10 - value / 10);                                                        // P10: whole-number quotient
        } else if (y) {
            const uint8_t t = y->expeditionType();
            const int64_t value = y->cardValue();
            const bool mePlays = at.canPlay(me, y);
            const int64_t pileSum = at.handAndDiscardSum(t);
            // KD1 sets the starting value by how useful the card still is to this seat: -100 when
            // it cannot be played, -600 when its colour is opened, and a graded cost when it could
            // still open its colour.
            double b = -100;                                                                      // KD1
            if (mePlays && at.opened(t)) {
                b = -600;
            } else if (mePlays) {
                // This roll is made even when pis rules the tease out; the second one is made only
                // when the opponent cannot play the card. A card the opponent can play gets the
                // wink each time the first roll passes, any other card about half the time. The
                // wink is set on the entry's move during rating, before chooseEmoticonForMove
                // runs.
                const long r1 = platform::random();  // tease: leave the opponent a card
                if (at.pis <= at.half && r1 % 2 == 0) {
                    if (at.canPlay(opp, y) || platform::random() % 2 != 0) {
                        move.setEmoticonType(VNHGameStateMoveEmoticonWink);
                    }
                    DEBUG_logEmoteForMove(move, "EMO: Tease if discarding card for other player", reasons);
                }
                const double f = d(t);
                if (f < 0) {
                    b = -100;
                } else if (pileSum >= 15) {
                    // A pileSum of 18 gives -600 - 100 = -700, and KD2 then takes another 500.
                    b = double(-500 * pileSum) / 15 - 100;
                } else {
                    // With p 0.4 and f 1 this is -100 - 0.6 * 500 * 1 = -400. The cost shrinks as
                    // p nears 1.
                    b = -100 - (1 - at.p) * 500 * (f * 0.5 + 0.5);
                }
            }
            if (mePlays && pileSum > 14) b -= 500;                                                // KD2
            // A keep of 0 adds 110, and so does an opened colour, whose keep stays 0. A keep of 1
            // gives -190 and a keep of 2 gives -490, so cards worth keeping are held back.
            if (mePlays) b += ratings.keep[t] * (-300) + 110;                                     // KD3: single precision
            if (at.canPlay(opp, y)) {                                                             // KD4
                const int64_t oppMult = 1 + opp.expeditionStackForExpeditionType(t).betCount();
                double o = 0;
                if (at.oppOpened(t)) {
                    // A 7 costs 100 + 2100 / 11 = 290 for each unit of oppMult; with one opponent
                    // bet that is 580, and the flat 700 below brings it to 1280.
                    o = double(-(y->isBet() ? 400 : 100 + 300 * value / 11) * oppMult);           // whole-number quotient
                } else if (at.n > 17) {
                    // Here 1 - p is added, not multiplied, so it hardly matters: p 0.5 gives
                    // -299.5 for each unit of oppMult.
                    o = double(oppMult) * ((1 - at.p) - 300);
                } else {
                    // From n 17 down the card's value counts again, but mildly: a 7 costs 81 for
                    // each unit of oppMult.
                    o = double((-10 * value - 11) * oppMult);
                }
                b += -700 + o;
                if (y->isBet()) b -= (1 - at.p) * 300;
            }
            // An opened colour is rated 0 and so passes the d(t) < 0.4 test as well. A bet is
            // dearer to discard while the opponent's stack still has a bet on top, and cheaper
            // once a number lies there.
            if (at.p > 0.2 && d(t) < 0.4 && y->isBet() && at.oppOpened(t)) {                     // KD5
                const VNHCard* oppTop = opp.expeditionStackForExpeditionType(t).currentTopExpeditionCard();
                b += oppTop && oppTop->isBet() ? -230 : 250;
            }
            // Favours throwing away low numbers: a 2 gets 8 and a 9 gets 1.
            b += double(10 - value);                                                              // KD6
            // A flat charge on discards, so under pressure playing a card is strongly preferred.
            if (at.pressure) b -= 5000;
            r += b;
        }

        if (z) {
            const uint8_t colour = z->expeditionType();
            const bool meTakes = at.canPlay(me, z);
            const bool playsColour = x && x->expeditionType() == colour;
            double a = -600;                                                                      // T1
            // The move would lay a higher card of the same colour and then draw a lower one that
            // no longer fits on it. meTakes is judged on the state before the move, so KT3 still
            // applies: without pressure and with g 0, the start is -2200 + 600 = -1600.
            if (playsColour && x->cardValue() > z->cardValue() && meTakes) {
                a = at.pressure ? -1400 : -2200;
                setEmoticon(move, VNHGameStateMoveEmoticonSad, "EMO: Rendered useless");
            }
            // Added to the value set above, so under pressure even a useless draw starts at 10100,
            // against 10900 for another one.
            if (at.pressure) a += 11500;                                                          // T2
            if (meTakes) {                                                                        // KT3
                const int64_t g = at.gainOfTaking(z);
                if (at.opened(colour) || playsColour) {
                    a += double(10 * g + 600);
                } else {
                    // Scaled by how much the seat wants to open the colour: g 11 gives 700, which
                    // becomes 350 at desirability 0.5 and turns into a cost of 140 at -0.2.
                    a += float(10 * g + 590) * ratings.desirability[colour];                      // single precision
                }
                const int64_t s = at.handAndDiscardSum(colour);
                // A sum of exactly 12 is enough only for an opened colour; the other two cases
                // need more than 12 or more than 19.
                if (s >= 12 && at.n >= 3 && !at.pressure &&
                    (at.opened(colour) || (at.n > 7 && s > 19) || (at.n > 11 && s > 12))) {
                    // With s 20 and a 6 this is 19980 * 0.125 * 8 * 0.1 = 1998, so a strong colour
                    // outweighs the starting -600.
                    a += double(s * 999) * 0.125 * (double(z->cardValue()) * 0.5 + 5) * 0.1;
                }
            }
            // Taking the card also denies it to the opponent. It counts slightly less when the
            // opponent has not opened the colour: 299.5 at p 0.5.
            if (at.canPlay(opp, z)) a += at.oppOpened(colour) ? 300 : (at.p - 1) + 300;         // KT4
            r += a;
        } else {
            // Larger than any other fixed weight here, T2's 11500 included.
            if (at.n == 1) r += 100000;                                                           // S1
            // The same count test as P2, but without its exception for anyDiscard. When both
            // apply, opening the colour costs 2500.
            if (x && !at.opened(x->expeditionType()) &&                                           // KS2
                at.playableCountOpenedOr(x->expeditionType()) > at.half) {
                r -= 1500;
            }
        }
        entry.setEvaluation(r);
    }
}

std::array<float, VNHExpeditionTypeCount> VNHComputerPlayerBehaviourKorvel1::colourDesirabilities(
    const VNHComputerPlayerPossibleMoves& moves) const {
    return colourRatings(moves).desirability;
}

// Runs the emoticon rules in order on the chosen move. A later rule replaces what an earlier one
// set, so their order is their priority. The move may arrive with an emoticon from the rating (the
// tease wink or the sad face), and it keeps that where no rule sets another. Several rules log
// even when their roll changes nothing. Moving a rule also changes which random number each roll
// gets.
void VNHComputerPlayerBehaviourKorvel1::chooseEmoticonForMove(VNHGameMove& move,
                                                              const VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return;
    const VNHGamePlayer& me = *at.me;
    std::vector<std::string> reasons;
    auto set = [&](uint8_t emoticon, const std::string& reason) {
        VNHKorvelSetEmoticon(move, emoticon, reason, *this, reasons);
    };
    auto chance = [](long k) { return VNHKorvelOneChanceIn(k); };
    VNHKorvelPosition::Reply reply = at.reply(move);
    const int64_t newScore = reply.newScore;
    const int64_t otherScore = reply.otherScore;

    switch (reply.lastEmoticon) {
        case VNHGameStateMoveEmoticonHeart:                                                       // R1
            // Reacts about two times in three; the log line below is written either way.
            if (platform::random() % 3 != 0) {
                if (chance(5)) {
                    move.setEmoticonType(VNHGameStateMoveEmoticonHeart);
                } else {
                    move.setEmoticonType(platform::random() % 2 != 0 ? VNHGameStateMoveEmoticonWink
                                                                     : VNHGameStateMoveEmoticonSmile);
                }
            }
            DEBUG_logEmoteForMove(move, "EMO: React <3", reasons);
            break;
        case VNHGameStateMoveEmoticonAngry:                                                       // R2
            if (chance(2)) {
                // Gaining five points is enough for a smile even when the seat is still behind.
                if (newScore >= reply.myScore + 5 || newScore > otherScore) {
                    set(VNHGameStateMoveEmoticonSmile, "EMO: React :P / >:/");
                } else {
                    set(platform::random() % 2 != 0 ? VNHGameStateMoveEmoticonSurprised : VNHGameStateMoveEmoticonWink,
                        "EMO: React :P / >:/");
                }
            }
            break;
        case VNHGameStateMoveEmoticonCry:                                                         // R3
            if (chance(2)) {
                // When the move puts the seat ahead, the emoticon is left as it was.
                if (newScore <= otherScore) move.setEmoticonType(VNHGameStateMoveEmoticonSurprised);
                DEBUG_logEmoteForMove(move, "EMO: React on cry :) / :(", reasons);
            }
            break;
        case VNHGameStateMoveEmoticonWink:
        case VNHGameStateMoveEmoticonSmile:                                                       // R4
            if (platform::random() % 3 != 0) {
                if (newScore > 10 || newScore > otherScore) move.setEmoticonType(VNHGameStateMoveEmoticonWink);
                DEBUG_logEmoteForMove(move, "EMO: React on wink ;)", reasons);
            }
            break;
        case VNHGameStateMoveEmoticonSurprised:                                                   // R5
            if (chance(2)) {
                if (newScore > otherScore) {
                    move.setEmoticonType(VNHGameStateMoveEmoticonWink);
                } else if (newScore + 20 < otherScore) {
                    move.setEmoticonType(VNHGameStateMoveEmoticonAngry);
                }
                DEBUG_logEmoteForMove(move, "EMO: React on surprised :) | 8o", reasons);
            }
            break;
        case VNHGameStateMoveEmoticonPause:                                                       // R6
            set(VNHGameStateMoveEmoticonPause, "EMO: React on P P");
            break;
        default:
            break;
    }
    const VNHCard* x = move.cardPlayed();
    if (x && x->cardValue() == 10) {                                                              // R7
        if (chance(2)) move.setEmoticonType(VNHGameStateMoveEmoticonSmile);
        DEBUG_logEmoteForMove(move, "EMO: Played a ten :)", reasons);
    }
    if (move.cardDiscarded() && move.cardDiscarded()->cardValue() >= 8) {                        // R8
        if (chance(2)) move.setEmoticonType(VNHGameStateMoveEmoticonSad);
        DEBUG_logEmoteForMove(move, "EMO: Discarded a high card :)", reasons);
    }
    if (at.n >= 43 && platform::random() % 5 != 0) {                                              // R9: warm-up
        set(platform::random() % 2 != 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile,
            "EMO: Warm up :) / ;)");
    }
    // Equal scores mean the move itself gains and loses nothing, so this speaks only of a score
    // that was already below -40.
    if (newScore == reply.myScore && newScore < -40 && chance(3)) {                               // R10
        set(VNHGameStateMoveEmoticonSad, "EMO: Score stayed low ;(");
    }
    at.ruleOpponentDiscardedNeededCard(move, reply, *this, reasons);                              // R11
    if (newScore > reply.myScore + 19) set(VNHGameStateMoveEmoticonSmile, "EMO: Score >= +20 :P");  // R12
    at.ruleOpeningBesideOpponent(move, reply, *this, reasons);                                    // R13
    const VNHCard* lastPlayed = reply.last ? reply.last->cardPlayed() : nullptr;                 // R14
    if (lastPlayed && reply.other) {
        bool allOpened = true;
        for (const auto& stack : reply.other->expeditions()) allOpened = allOpened && !stack.cards().empty();
        // One card on that stack means the opponent's last move opened it; with no stack empty, it
        // was the last colour left to open.
        if (reply.other->expeditionStackForExpeditionType(lastPlayed->expeditionType()).cards().size() == 1 &&
            allOpened && chance(2)) {
            set(VNHGameStateMoveEmoticonSurprised, "EMO: five expeditions? o_O");
        }
    }
    at.ruleThreeBets(move, reply, *this, reasons);                                                // R15
    // The gain must exceed the total: a lastDifference of 15 against a lastTotal of 8 passes, 8
    // against 8 does not.
    if (otherScore >= 1 && reply.lastDifference >= 1 && reply.lastDifference > reply.lastTotal && chance(3)) {  // R16
        set(VNHGameStateMoveEmoticonSad, "EMO: opponent went into positive points >:(");
    }
    at.ruleOvertaken(move, reply, *this, reasons);                                                // R17
    // At 5 against 12, a newScore of 25 takes the first branch (25 > 22) and 20 takes the second.
    // A failed roll in the first does not fall through to the wink.
    if (reply.myScore < otherScore && newScore > otherScore + 10) {                               // R18
        if (chance(3)) set(VNHGameStateMoveEmoticonSmile, "will overtake opponent with this move: :P");
    } else if (reply.myScore < otherScore && newScore > otherScore) {
        if (chance(3)) set(VNHGameStateMoveEmoticonWink, "will overtake opponent with this move: :)");
    }
    at.ruleBonusesAndRandomWink(move, reply, *this, reasons);                                     // R19-R23
    if (x && at.n > 42 && x->cardValue() >= 7) {                                                  // R24: no boasting with the top card
        bool highest = true;
        for (const VNHCard* card : me.handCards()) {
            if (card->expeditionType() == x->expeditionType() && card->cardValue() > x->cardValue()) highest = false;
        }
        if (highest) {
            // Clears whatever the rules so far have set, R7's smile for a ten and R9's warm-up
            // included, before the roll for an angry face.
            move.setEmoticonType(VNHGameStateMoveEmoticonNone);
            if (chance(2)) move.setEmoticonType(VNHGameStateMoveEmoticonAngry);
        }
    }
    // Called after the rules above, so only R26 can still replace its result.
    at.ruleRestraint(move, reply);                                                                // R25
    // Ends in an emoticon whatever the scores: a lead of 41 or more winks, 0 to 40 smiles, up to
    // 20 behind is sad, and anything worse stays angry.
    if (at.n <= 2 && !move.isDrawCardFromDiscardPile()) {                                         // R26
        const int64_t diff = newScore - otherScore;
        uint8_t emoticon = VNHGameStateMoveEmoticonAngry;
        if (diff >= 41) {
            emoticon = VNHGameStateMoveEmoticonWink;
        } else if (diff >= 0) {
            emoticon = VNHGameStateMoveEmoticonSmile;
        } else if (diff >= -20) {
            emoticon = VNHGameStateMoveEmoticonSad;
        }
        set(emoticon, VNHKorvelPosition::lastMoveReason(diff, emoticon));
    }
}
