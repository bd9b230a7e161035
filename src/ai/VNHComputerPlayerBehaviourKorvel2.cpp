// Korvel2's move choice. Rule names: KA1-KA8 for the colours, KP1-KP6,
// KD1-KD3, KT1-KT4, KS1, KS2 for the moves, and the emoticon rules R1-R27
// where the numbers shared with Korvel1 mean the same rule.
//
// A move's rating is a whole number: each part computed in floating point is
// truncated toward zero before it is added. The colour desirabilities are
// single precision. Quotients of whole numbers stay whole, as the colour
// formula's counts are whole numbers (KA1's count / 50 and (10 − low) / 100,
// KA3's (10 − second) / 101, KA7's ev / 10): the colour rating then rests on
// the early-game term, the sums and the expected value.
#include "ai/VNHComputerPlayerBehaviourKorvel2.h"

#include <algorithm>

#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "ai/VNHComputerPlayerThreePhases.h"
#include "ai/VNHKorvelPosition.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Random.h"

// Rates the colours, the possible moves and the chosen move's emoticon for one computer seat. Each
// public phase builds its own VNHKorvelPosition from the move list, and an invalid position ends
// it early. The move rating takes the colour desirabilities once, then writes a rating into each
// entry, sometimes giving its move a face as well. The emoticon phase starts from that face and
// runs its rules in a fixed order, where a later rule can replace an earlier one's choice. Random
// rolls happen in both later phases, so reordering rules changes what a seeded run shows.
std::string VNHComputerPlayerBehaviourKorvel2::behaviourClassName() const { return "VNHComputerPlayerBehaviourKorvel2"; }

std::array<float, VNHExpeditionTypeCount> VNHComputerPlayerBehaviourKorvel2::colourDesirabilities(
    const VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return {};
    return colourDesirabilities(at);
}

std::array<float, VNHExpeditionTypeCount> VNHComputerPlayerBehaviourKorvel2::colourDesirabilities(
    const VNHKorvelPosition& at) const {
    std::array<float, VNHExpeditionTypeCount> desirability{};
    for (uint8_t c = 0; c < VNHExpeditionTypeCount; ++c) {
        // An opened colour keeps the 0 from the initialiser; the move rating tests opened() before
        // it reads the desirability, so that 0 does not count as a poor colour.
        if (at.opened(c)) continue;
        const VNHKorvelPosition::ColourCounts k = at.colourCounts(c);
        // Unlike the base persona's potential, the run of values starts at low itself.
        int64_t potential2 = -20;
        // With low 7 the run is 7+8+9+10 = 34, which less the 20 leaves 14; with low 2 it is 54 -
        // 20 = 34. A low above 10 would leave the bare -20.
        for (int64_t v = k.low; v <= 10; ++v) potential2 += v;
        // Values the opponent has already laid can no longer be scored here. Those below low were
        // not in the run, so they must not be subtracted.
        for (const VNHCard* card : at.opp->expeditionStackForExpeditionType(c).cards()) {
            if (card->cardValue() >= k.low) potential2 -= card->cardValue();
        }
        // With one bet held, one available and a potential of 34 the factor is 2 * 0.8 + 0.2 =
        // 1.8, and 61.2 becomes 61. The factor enlarges a negative potential in the same way, so
        // bets make a poor colour worse.
        const auto ev = int64_t((double(k.bets + 1) * 0.8 + double(k.betsAvail) * 0.2) * double(potential2));

        // Cubing makes the bonus fade fast: p = 0 adds 0.7, p = 0.5 only 0.0875.
        const double late = 1 - at.p;
        double d = 0.7 * (late * late * late) + ((double(k.count / 50) + 0.0 + double((10 - k.low) / 100)) - 0.05);  // KA1
        if (k.count == k.bets) d += -0.1;                                                         // KA2
        if (k.count >= 2) d += double((10 - k.second) / 101);                                     // KA3
        if (k.count == 1 && at.openedCount != 0) d += -0.6;                                       // KA4
        // A sum of 15 at p = 0.5 adds 0.7 * 5 / 20 = 0.175. The weight grows from 0.4 to 1 as p
        // goes from 0 to 1.
        if (k.sum >= 11) d += (0.6 * at.p + 0.4) * double(k.sum - 10) / 20;                       // KA5
        // This assigns instead of adding, so it discards KA1 to KA5. It has to stay ahead of KA7
        // and KA8, which still adjust or replace the 1.0.
        if (k.sum > 19) d = 1.0;                                                                  // KA6
        // A negative expected value replaces everything gathered so far: -25 gives -2, and -9
        // gives 0. Otherwise it shifts d around a neutral point of 70, so 0 costs 0.25 and 140
        // adds 0.25.
        if (ev < 0) {                                                                             // KA7
            d = double(ev / 10);
        } else {
            d = double(ev) * 0.5 / 140 - 0.25 + d;
        }
        // The more colours are open, the less a further one is wanted. With three open, four
        // playable cards of this colour cost 0.02, with four open 0.2. The case of two open
        // ignores cnt and looks at how thin the holding is.
        if (at.openedCount >= 2) {                                                                // KA8
            int64_t cnt = 0;
            for (const VNHCard* card : at.me->handCards()) {
                if (card->expeditionType() == c && at.canPlay(*at.me, card)) ++cnt;
            }
            if (at.openedCount == 2) {
                if (k.count <= 2 && (k.second > 4 || k.count < 2) && at.p < 0.2) d += -0.3;
            } else if (at.openedCount == 3) {
                d += double(cnt) * (-0.005);
            } else if (at.openedCount == 4) {
                d += double(cnt) * (-0.05);
            }
        }
        desirability[c] = float(d);
    }
    return desirability;
}

void VNHComputerPlayerBehaviourKorvel2::evaluatePossibleMoves(VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return;
    const VNHGamePlayer& me = *at.me;
    const VNHGamePlayer& opp = *at.opp;
    std::vector<std::string> reasons;
    // The desirabilities depend on the position and not on the move, so one calculation serves
    // every entry.
    const std::array<float, VNHExpeditionTypeCount> desirability = colourDesirabilities(at);
    auto d = [&](uint8_t colour) { return double(desirability[colour]); };
    auto truncated = [](double value) { return int64_t(value); };

    for (auto& entry : moves.possibleMoves()) {
        VNHGameMove& move = entry.gameMove();
        int64_t r = 0;
        // x and y are alternatives, with x tested first, while z is rated separately. A rating is
        // therefore the hand card's part plus the drawing part.
        const auto [x, y, z] = VNHRatedMoveCardsOf(move);

        if (x) {
            const uint8_t t = x->expeditionType();
            const int64_t value = x->cardValue();
            if (!at.opened(t)) {                                                                  // KP1
                // A desirability of 0 gives -440 and 0.5 gives -40; the sign turns at about 0.55.
                r = truncated((d(t) - 0.8) * 800 + 200);
                if (at.playableCountOpenedOr(t) > at.half && !at.anyDiscard) r -= 1000;
            } else {
                const auto play = at.openedPlay(x);
                // Equal before and withGap leave the base of 200; a before that is 4 higher gives
                // 252.
                r = 13 * (play.before - play.withGap) + 200;                                      // KP2
                if (play.gapEmpty && value > 2) r += 2000;
                const VNHCard* u = at.discardTop(t);                                              // KP3
                if (u && value > int64_t(u->cardValue())) r -= 800;
                if (at.pressure) {                                                                // KP4
                    const int64_t own = at.mult(t) * value;
                    // The rank counts this card plus the other playable hand cards in opened
                    // colours that are worth at least as much. Ties count against it, so two equal
                    // cards both rank second. With own = 12 and others worth 12 and 9 the rank is
                    // 2: if m is at least 2 the card gains 6800, otherwise nothing.
                    int64_t rank = 1;
                    for (const VNHCard* w : me.handCards()) {
                        const uint8_t colour = w->expeditionType();
                        if (w == x || !at.opened(colour) || !at.canPlay(me, w)) continue;
                        if (at.mult(colour) * int64_t(w->cardValue()) >= own) ++rank;
                    }
                    const double m = std::min(double(at.discardTotal), double(at.n));
                    if (m <= double(rank)) r += 7000 - 100 * rank;
                }
                if (at.lastDrawsRuleApplies()) r += 2000 * (play.withCard - play.before);        // KP5
            }
            // One point per value step mostly settles near ties in favour of the lower card: a 3
            // gains 7, a 9 gains 1.
            r += 10 - value;                                                                      // KP6
        } else if (y) {
            const uint8_t t = y->expeditionType();
            const int64_t value = y->cardValue();
            const bool mePlays = at.canPlay(me, y);
            int64_t b = mePlays ? -600 : -100;                                                    // KD1
            // For a playable card of an unopened colour this replaces the -600. At p = 0 a
            // desirability of 1 gives -600 again and 0 gives -350; at p = 1 it is -100 whatever
            // the desirability.
            if (mePlays && !at.opened(t)) b = truncated(-100 - (1 - at.p) * 500 * (d(t) * 0.5 + 0.5));
            // What the opponent can use costs more. With n at 17 or less the cost follows the
            // value, so a 7 loses 81; above 17 it is just under 300, and -600 at p = 0.25 becomes
            // -899.
            if (at.canPlay(opp, y)) {                                                             // KD2
                if (at.oppOpened(t)) {
                    b -= 300;
                } else if (at.n > 17) {
                    b = truncated(double(b) + ((1 - at.p) - 300));
                } else {
                    b = b - 10 * value - 11;
                }
            }
            b += 10 - value;                                                                      // KD3
            // Large enough to put discards behind plays under pressure, whose bonuses above run
            // into the thousands.
            if (at.pressure) b -= 5000;
            r += b;
        }

        if (z) {
            const uint8_t colour = z->expeditionType();
            int64_t a = -600;                                                                     // KT1
            // The card being laid is higher than the one taken in the same colour, so the taken
            // card could not follow it.
            if (x && x->expeditionType() == colour && x->cardValue() > z->cardValue()) a = -1400;
            // It must come after the line above, which assigns a and would wipe out the addition.
            // For n = 1 the KS1 bonus favours the other way of drawing instead.
            if (at.pressure && at.n >= 2) a += 11500;                                             // KT2
            if (at.canPlay(me, z)) {                                                              // KT3
                const int64_t g = at.gainOfTaking(z);
                // A gain of 12 in an opened colour turns -600 into -600 + 120 + 1000 = 520. In an
                // unopened colour of desirability 0.5 it gives 0.5 * 620 - 600 = -290.
                if (at.opened(colour)) {
                    a = a + 10 * g + 1000;
                } else {
                    a = truncated(desirability[colour] * float(10 * g + 500) + float(a));         // single precision
                }
                // Two times in three. The roll is made for every such entry, not just for the move
                // finally chosen, so the length of the list affects later random results.
                if (platform::random() % 3 != 0) {
                    VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSmile, "EMO: Drew card I can play :)", *this,
                                         reasons);
                }
            }
            if (at.canPlay(opp, z)) {                                                             // KT4
                if (at.oppOpened(colour)) {
                    a += 300;
                    // This comes after the smile and replaces it when both seats could use the
                    // card. The quiet roll skips only the logging call; the face is set either
                    // way.
                    move.setEmoticonType(VNHGameStateMoveEmoticonTongue);
                    const bool quiet = z->cardValue() <= 6 && VNHKorvelOneChanceIn(10);
                    if (!quiet) DEBUG_logEmoteForMove(move, "EMO: Drew card opponent could play :P", reasons);
                } else {
                    a = truncated(double(a) + (at.p - 1) + 300);
                }
            }
            r += a;
        } else {
            if (at.n == 1) r += 20000;                                                            // KS1
            // Independent of the similar KP1 penalty, which also requires anyDiscard to be false.
            // When both apply the move loses 2500.
            if (x && !at.opened(x->expeditionType()) &&                                           // KS2
                at.playableCountOpenedOr(x->expeditionType()) > at.half) {
                r -= 1500;
            }
        }
        entry.setEvaluation(double(r));
    }
}


// If the position is invalid or no rule fires, the move keeps the face it got during rating.
void VNHComputerPlayerBehaviourKorvel2::chooseEmoticonForMove(VNHGameMove& move,
                                                              const VNHComputerPlayerPossibleMoves& moves) const {
    const VNHKorvelPosition at(moves);
    if (!at.isValid()) return;
    const VNHGamePlayer& me = *at.me;
    std::vector<std::string> reasons;
    auto set = [&](uint8_t emoticon, const std::string& reason) {
        VNHKorvelSetEmoticon(move, emoticon, reason, *this, reasons);
    };
    auto chance = [](long k) { return VNHKorvelOneChanceIn(k); };
    // The two scores are copied before the shared rules receive reply, and all comparisons in this
    // method use these copies.
    VNHKorvelPosition::Reply reply = at.reply(move);
    const int64_t newScore = reply.newScore;
    const int64_t otherScore = reply.otherScore;

    switch (reply.lastEmoticon) {
        case VNHGameStateMoveEmoticonHeart:                                                       // R1
            // Heart and wink come up one time in three each; otherwise the earlier face stays. The
            // reason is logged in all three cases.
            if (platform::random() % 3 != 0) {
                move.setEmoticonType(platform::random() % 2 == 0 ? VNHGameStateMoveEmoticonHeart
                                                                 : VNHGameStateMoveEmoticonWink);
            }
            DEBUG_logEmoteForMove(move, "EMO: React <3", reasons);
            break;
        case VNHGameStateMoveEmoticonAngry:                                                       // R2
            if (chance(2)) {
                if (newScore >= reply.myScore + 5 || newScore > otherScore) {
                    set(VNHGameStateMoveEmoticonTongue, "EMO: React :P / >:/");
                } else {
                    set(platform::random() % 2 != 0 ? VNHGameStateMoveEmoticonSurprised : VNHGameStateMoveEmoticonAngry,
                        "EMO: React :P / >:/");
                }
            }
            break;
        case VNHGameStateMoveEmoticonCry:                                                         // R3
            if (chance(2)) {
                set(newScore > otherScore ? VNHGameStateMoveEmoticonSmile : VNHGameStateMoveEmoticonSad,
                    "EMO: React on cry :) / :(");
            }
            break;
        case VNHGameStateMoveEmoticonWink:
        case VNHGameStateMoveEmoticonSmile:                                                       // R4
            if (chance(2)) {
                // Without a score above 10 or a lead the move keeps its face, yet the reaction is
                // still logged.
                if (newScore > 10 || newScore > otherScore) move.setEmoticonType(VNHGameStateMoveEmoticonWink);
                DEBUG_logEmoteForMove(move, "EMO: React on wink ;)", reasons);
            }
            break;
        case VNHGameStateMoveEmoticonSurprised:                                                   // R5
            if (chance(2)) {
                // A tie or a deficit of up to 20 changes nothing: 10 against 30 keeps the face, 10
                // against 31 shows surprise.
                if (newScore > otherScore) {
                    move.setEmoticonType(VNHGameStateMoveEmoticonSmile);
                } else if (newScore + 20 < otherScore) {
                    move.setEmoticonType(VNHGameStateMoveEmoticonSurprised);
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
    // The test of n comes first, so later in the game no roll is used up here.
    if (at.n >= 35 && chance(5)) {                                                                // R9: warm-up
        set(platform::random() % 2 != 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile,
            "EMO: Warm up :) / ;)");
    }
    if (newScore == reply.myScore && newScore < -50 && chance(3)) {                               // R10
        set(VNHGameStateMoveEmoticonCry, "EMO: Score stayed low ;(");
    }
    at.ruleOpponentDiscardedNeededCard(move, reply, *this, reasons);                              // R11
    if (newScore > reply.myScore + 19) set(VNHGameStateMoveEmoticonTongue, "EMO: Score >= +20 :P");  // R12
    const VNHCard* lastPlayed = reply.last ? reply.last->cardPlayed() : nullptr;                 // R27
    if (lastPlayed && reply.other) {
        const uint8_t colour = lastPlayed->expeditionType();
        const auto& mine = me.expeditionStackForExpeditionType(colour);
        const VNHCard* myTop = mine.currentTopExpeditionCard();
        // The opponent's last card is alone in its colour, so it has just been opened, and the
        // seat's own stack there still ends in a bet.
        if (reply.other->expeditionStackForExpeditionType(colour).cards().size() == 1 && myTop && myTop->isBet()) {
            // The roll stands first and is used up even when three cards on the stack make the
            // reaction certain.
            if (chance(5) || mine.cards().size() >= 3) {
                set(VNHGameStateMoveEmoticonSurprised, "EMO: opened twobetexpedition o_O");
            }
        }
    }
    at.ruleOpeningBesideOpponent(move, reply, *this, reasons);                                    // R13
    at.ruleThreeBets(move, reply, *this, reasons);                                                // R15
    // With lastTotal 5 a lastDifference of 16 may anger, while 6 to 15 may only surprise. The roll
    // sits inside the branch, so a failed strong reaction does not fall through to the milder one.
    if (otherScore >= 1 && reply.lastDifference >= 1 && reply.lastDifference > reply.lastTotal + 10) {  // R16
        if (chance(3)) set(VNHGameStateMoveEmoticonAngry, "EMO: opponent went into positive points >:(");
    } else if (otherScore >= 1 && reply.lastDifference >= 1 && reply.lastDifference > reply.lastTotal) {
        if (chance(3)) set(VNHGameStateMoveEmoticonSurprised, "EMO: opponent went into positive points o_O");
    }
    at.ruleOvertaken(move, reply, *this, reasons);                                                // R17
    // Against 30, a new score of 41 may bring the tongue and 31 to 40 the smile; both need the
    // seat to have been behind before the move.
    if (reply.myScore < otherScore && newScore > otherScore + 10) {                               // R18
        if (chance(3)) set(VNHGameStateMoveEmoticonTongue, "will overtake opponent with this move: :P");
    } else if (reply.myScore < otherScore && newScore > otherScore) {
        if (chance(3)) set(VNHGameStateMoveEmoticonSmile, "will overtake opponent with this move: :)");
    }
    at.ruleBonusesAndRandomWink(move, reply, *this, reasons);                                     // R19-R23
    // Runs after the rules above, whose choice it can then still see, and before R26, whose
    // closing face it does not touch.
    at.ruleRestraint(move, reply);                                                                // R25
    // No roll is involved: this face replaces whatever the earlier rules chose.
    if (at.n <= 2 && !move.isDrawCardFromDiscardPile()) {                                         // R26
        const int64_t diff = newScore - otherScore;
        uint8_t emoticon = VNHGameStateMoveEmoticonAngry;
        // The bands are tested from the top, so each needs only its lower bound. A final 45
        // against 60 is -15 and shows surprise; below -20 the initial angry face remains.
        if (diff >= 61) {
            emoticon = VNHGameStateMoveEmoticonHeart;
        } else if (diff >= 41) {
            emoticon = VNHGameStateMoveEmoticonTongue;
        } else if (diff >= 21) {
            emoticon = VNHGameStateMoveEmoticonSmile;
        } else if (diff >= 0) {
            emoticon = VNHGameStateMoveEmoticonWink;
        } else if (diff >= -20) {
            emoticon = VNHGameStateMoveEmoticonSurprised;
        }
        set(emoticon, VNHKorvelPosition::lastMoveReason(diff, emoticon));
    }
}
