/*
 * Computes the figures of one position that the personas' ratings are built from, and applies the
 * emoticon rules they share. The constructor takes the whole-position figures once; the per-colour
 * and per-card methods then work from those and from the borrowed game state, on copies wherever
 * cards are added. For the emoticon, reply() gathers the context of the chosen move and the rule
 * methods take it in turn. A later rule overwrites the emoticon of an earlier one, so the order of
 * the calls decides the result, and the restraint rule has to come after the bonus rule whose flag
 * it reads.
 */
#include "ai/VNHKorvelPosition.h"

#include <algorithm>

#include "platform/base/Format.h"
#include "platform/base/Random.h"

// k must not be 0. With k = 3 one remainder of the three, 0, succeeds; with k = 1 the answer is
// always true.
bool VNHKorvelOneChanceIn(long k) { return platform::random() % k == 0; }

void VNHKorvelSetEmoticon(VNHGameMove& move, uint8_t emoticon, const std::string& reason,
                          const VNHComputerPlayerBehaviour& behaviour, std::vector<std::string>& reasons) {
    // Set before the hook is called, so the hook sees the move with its new emoticon.
    move.setEmoticonType(emoticon);
    behaviour.DEBUG_logEmoteForMove(move, reason, reasons);
}

// Keeps a reference to the possible moves and raw pointers into their game state, so both must
// outlive this object. lastMove points into the play log, which must not change meanwhile.
VNHKorvelPosition::VNHKorvelPosition(const VNHComputerPlayerPossibleMoves& possibleMoves) : moves(possibleMoves) {
    const auto& gameState = moves.gameState();
    if (!gameState || !moves.gamePlayer()) return;
    const auto other = gameState->nonCurrentPlayer();
    if (!other || other == moves.gamePlayer()) return;
    game = gameState.get();
    // Set only after both seats are known to exist and differ, which is why isValid() can test
    // this pointer alone. It must also be set before the loops below, because opened()
    // dereferences it.
    me = moves.gamePlayer().get();
    opp = other.get();
    lastMove = game->playLog().empty() ? nullptr : &game->playLog().back();
    n = int64_t(game->drawPile().size());
    // Grows as the draw pile shrinks: 0 at 44 cards, 1 at one card and slightly above 1 (44/43) at
    // none.
    p = double(44 - n) / 43;
    half = n / 2;
    playable = moves.allPlayableCards();
    for (const VNHCard* card : playable) {
        if (opened(card->expeditionType())) ++pis;
    }
    // With 7 cards in the draw pile half is 3, so a fourth playable card in opened colours brings
    // pressure.
    pressure = pis > half;
    for (const auto& pile : game->expeditionDrawPiles()) discardTotal += int64_t(pile.size());
    anyDiscard = discardTotal > 0;
    for (uint8_t colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
        if (opened(colour)) ++openedCount;
    }
}

// The top of a pile is its last element. An empty pile gives null, so callers have to test the
// result.
const VNHCard* VNHKorvelPosition::discardTop(uint8_t colour) const {
    const auto& pile = game->expeditionDrawPiles()[colour];
    return pile.empty() ? nullptr : pile.back();
}

// Counts as if the given colour were already opened. A card that meets both conditions counts
// once, so for a colour that is open the result equals pis.
int64_t VNHKorvelPosition::playableCountOpenedOr(uint8_t colour) const {
    int64_t cnt = 0;
    for (const VNHCard* card : playable) {
        if (card->expeditionType() == colour || opened(card->expeditionType())) ++cnt;
    }
    return cnt;
}

int64_t VNHKorvelPosition::handSum(uint8_t colour) const {
    int64_t sum = 0;
    for (const VNHCard* card : me->handCards()) {
        if (card->expeditionType() == colour) sum += card->cardValue();
    }
    return sum;
}

int64_t VNHKorvelPosition::handAndDiscardSum(uint8_t colour) const {
    int64_t sum = handSum(colour);
    for (const VNHCard* card : game->expeditionDrawPiles()[colour]) sum += card->cardValue();
    return sum;
}

bool VNHKorvelPosition::isHidden(const VNHCard* card) const {
    if (!card) return false;
    if (opp->hasHandCard(card)) return true;
    const auto& pile = game->drawPile();
    // Compares pointers, not colour and value, so the card must be the game's own object.
    return std::find(pile.begin(), pile.end(), card) != pile.end();
}

VNHKorvelPosition::ColourCounts VNHKorvelPosition::colourCounts(uint8_t colour) const {
    ColourCounts c;
    Cards own;
    for (const VNHCard* card : me->handCards()) {
        if (card->expeditionType() != colour) continue;
        own.push_back(card);
        ++c.count;
        c.sum += card->cardValue();
        if (card->isBet()) ++c.bets;
        c.low = std::min<int64_t>(c.low, card->cardValue());
    }
    // The search below looks strictly above low and would pass over a second bet, so two bets are
    // settled here. A hand of 0, 4 and 7 takes the other branch and gets second = 4.
    if (c.bets >= 2) {
        c.second = 0;
    } else {
        for (const VNHCard* card : own) {
            if (card->cardValue() > c.low) c.second = std::min<int64_t>(c.second, card->cardValue());
        }
    }
    const auto& oppStack = opp->expeditionStackForExpeditionType(colour);
    c.oppBets = oppStack.betCount();
    c.betsAvail = c.low == 0 ? 4 - c.oppBets : 1;
    c.potential = -20;
    // With low = 5 this is 5 + … + 10 − 20 = 25; an opponent's 6 and 8 then bring it down to 11. A
    // low of 0 starts at 2 and gives 34, the largest value possible, and the opponent's bets take
    // nothing off.
    for (int64_t v = std::max<int64_t>(c.low, 2); v <= 10; ++v) c.potential += v;
    for (const VNHCard* card : oppStack.cards()) {
        if (card->cardValue() >= c.low) c.potential -= card->cardValue();
    }
    // Highest first, on a copy: the hand itself is the game's.
    std::vector<int64_t> values;
    for (const VNHCard* card : own) values.push_back(card->cardValue());
    std::sort(values.begin(), values.end(), [](int64_t a, int64_t b) { return a > b; });
    // The 20 is worked off from the highest card down: 10, 8 and 5 give −10, −2 and 3, so k is 3.
    // With only 9 and 8 the total stays at −3 and k is 60.
    int64_t total = -20, taken = 0;
    for (int64_t v : values) {
        total += v;
        ++taken;
        if (total >= 0) break;
    }
    c.k = total > 0 ? taken : 60;
    return c;
}

// Adds each rule's share to d and returns the sum. The shares in thousandths mostly separate
// colours that the larger ones leave level, while those of 0.4 and more decide between colours.
double VNHKorvelPosition::applyBaseColourRules(double d, const ColourCounts& c) const {
    if (c.count == 2) {                                                           // A2
        d += double(6 - c.low) * 0.001;
        if (c.low == 0) d += -1.2;
    } else if (c.count == 1) {
        d += -1.0;
    } else {
        d += 0.01 * double(c.count) + double(6 - c.low) * 0.001;
    }
    // The factor is 1 without bets and larger with them, so ev has the sign of potential and is 0
    // only when potential is. One own bet, none of the opponent's and a potential of 34 give (1.6
    // + 0.8) · 34 = 81.6, cut to 81.
    const double evReal = (double(c.bets + 1) * 0.8 + double(c.betsAvail) * 0.2) * double(c.potential);  // A3
    const auto ev = int64_t(evReal);  // truncated toward zero
    if (ev < 0) {
        d += -1.0;
    } else if (ev == 0) {
        // pis <= half is the absence of pressure; under pressure a colour that merely breaks even
        // costs as much as a losing one.
        d += pis <= half ? -0.5 : -1.0;
    }
    if (c.sum > 20) d += double(6 - c.low) * 0.002;                              // A4
    if (c.sum < 14 && c.bets > 0) {                                              // A5
        d += -0.4 * p - 0.1;
    } else if (c.sum >= 14 && c.bets == 0) {
        // The charge for strong colours without a bet fades as the draw pile empties and with each
        // bet the opponent has laid. At n = 22 and no opposing bets it is about 0.49 · 0.5 · 3 =
        // 0.73; with three opposing bets it is 0.
        d -= (1 - p) * 0.5 * double(3 - c.oppBets);
    }
    if (c.count > 1) d += double(6 - c.second) * 0.0025;                         // A6
    if (c.count == c.bets) d += -0.4;                                            // A7
    // potential lies between −20 and 34, so the quotient is 1 only at 34 and otherwise 0. The 0.5
    // thus goes only to a colour whose lowest hand card is at most 2 and in which the opponent has
    // laid no number card.
    d += double(c.potential / 34) * 0.5;                                         // A8: whole-number quotient
    d += double(10 - c.low) * 0.001;                                             // A9
    // This division is not a whole-number one. The two parts balance at a sum of about 28.3:
    // higher sums gain and lower ones lose, more strongly as p grows.
    d += 0.3 * p * double(c.sum) / 34 - 0.25 * p;                                // A10
    if (n <= 7) {                                                                // A11
        d += -1.0;
    } else if (c.sum < 20 && n < 12) {
        d += -0.8;
    }
    return d;
}

// Values three versions of the expedition: as it lies, with the gap cards and with x. The
// additions go into copies, so nothing is laid. x itself is not added to the gap version, nor the
// gap cards to the version with x.
VNHKorvelPosition::OpenedPlay VNHKorvelPosition::openedPlay(const VNHCard* x) const {
    OpenedPlay play;
    const Cards& expedition = me->expeditionStackForExpeditionType(x->expeditionType()).cards();
    play.before = VNHComputerPlayerPossibleMoves::valueOfCardArray(expedition);
    const Cards gap = moves.availableCardsInGapToCard(x, true);
    play.gapEmpty = gap.empty();
    Cards withGap = expedition;
    withGap.insert(withGap.end(), gap.begin(), gap.end());
    play.withGap = VNHComputerPlayerPossibleMoves::valueOfCardArray(withGap);
    Cards withCard = expedition;
    withCard.push_back(x);
    play.withCard = VNHComputerPlayerPossibleMoves::valueOfCardArray(withCard);
    return play;
}

int64_t VNHKorvelPosition::gainOfTaking(const VNHCard* z) const {
    const uint8_t colour = z->expeditionType();
    Cards cards = me->expeditionStackForExpeditionType(colour).cards();
    for (const VNHCard* card : me->handCards()) {
        if (card->expeditionType() == colour && canPlay(*me, card)) cards.push_back(card);
    }
    // Valued before z is added, so the difference is what z changes in the whole set rather than
    // its face value. Whether z can be played is not tested here, unlike for the hand cards.
    const int64_t without = VNHComputerPlayerPossibleMoves::valueOfCardArray(cards);
    cards.push_back(z);
    return VNHComputerPlayerPossibleMoves::valueOfCardArray(cards) - without;
}

// Works on the state before the chosen move is applied, so the played card is added to a copy of
// its stack. A discard leaves before and after at 0 and the new score equal to the old. With a
// score of 12 and an expedition going from −5 to 3, newScore is 12 + 5 + 3 = 20.
VNHKorvelPosition::Reply VNHKorvelPosition::reply(const VNHGameMove& chosen) const {
    Reply r;
    r.last = lastMove;
    r.other = lastMove && lastMove->gamePlayer() ? lastMove->gamePlayer().get() : nullptr;
    r.lastEmoticon = lastMove ? lastMove->emoticonType() : 0;
    r.otherScore = r.other ? r.other->currentScore() : 0;
    r.lastDifference = lastMove ? lastMove->playerTotalScoreDifference() : 0;
    r.lastTotal = lastMove ? lastMove->updatedPlayerTotalScore() : 0;
    r.myScore = me->currentScore();
    if (const VNHCard* x = chosen.cardPlayed()) {
        const auto& stack = me->expeditionStackForExpeditionType(x->expeditionType());
        Cards withCard = stack.cards();
        withCard.push_back(x);
        r.before = stack.expeditionValue();
        r.after = VNHExpeditionStack::expeditionValueForCards(withCard);
        r.playedStackSize = stack.cards().size();
    }
    r.newScore = r.myScore - r.before + r.after;
    return r;
}

void VNHKorvelPosition::ruleOpponentDiscardedNeededCard(VNHGameMove& move, const Reply& reply,
                                                        const VNHComputerPlayerBehaviour& behaviour,
                                                        std::vector<std::string>& reasons) const {
    const VNHCard* w = reply.last ? reply.last->cardDiscarded() : nullptr;
    if (!w) return;
    const VNHCard* top = me->expeditionStackForExpeditionType(w->expeditionType()).currentTopExpeditionCard();
    // Only a discard exactly one below my top card counts. Under a 9 the discarded 8 makes the
    // seat angry, under a 7 the 6 makes it sad, and discards below 6 set nothing.
    if (!top || int64_t(top->cardValue()) != int64_t(w->cardValue()) + 1) return;
    if (w->cardValue() >= 8) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonAngry, "EMO: Opponent discarded high card I needed >:/",
                             behaviour, reasons);
    } else if (w->cardValue() >= 6) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSad, "EMO: Opponent discarded card I needed :/", behaviour,
                             reasons);
    }
}

void VNHKorvelPosition::ruleOpeningBesideOpponent(VNHGameMove& move, const Reply& reply,
                                                  const VNHComputerPlayerBehaviour& behaviour,
                                                  std::vector<std::string>& reasons) const {
    const VNHCard* x = move.cardPlayed();
    if (!x || reply.playedStackSize != 1) return;
    const auto& oppStack = opp->expeditionStackForExpeditionType(x->expeditionType());
    if (!oppStack.cards().empty() && oppStack.cards().front()->isBet() && VNHKorvelOneChanceIn(3)) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonWink,
                             "EMO: opening expedition other player has played bets in ;)", behaviour, reasons);
    }
    // Independent of the bet test above and able to replace its emoticon. No chance decides
    // whether it applies; the draw only picks the wink two times in three and the smile otherwise.
    if (oppStack.expeditionValue() >= 11) {
        const uint8_t emoticon = platform::random() % 3 != 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSmile;
        VNHKorvelSetEmoticon(move, emoticon, "EMO: opening expedition other player has many points in ;)", behaviour,
                             reasons);
    }
}

void VNHKorvelPosition::ruleThreeBets(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                                      std::vector<std::string>& reasons) const {
    const VNHCard* played = reply.last ? reply.last->cardPlayed() : nullptr;
    if (!played || !played->isBet() || !reply.other) return;
    // The opponent's move is already on its stack, so a count of 3 right after a bet means that
    // this bet was the third.
    if (reply.other->expeditionStackForExpeditionType(played->expeditionType()).betCount() == 3 &&
        VNHKorvelOneChanceIn(2)) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSurprised, "EMO: three-bet o_O", behaviour, reasons);
    }
}

void VNHKorvelPosition::ruleOvertaken(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                                      std::vector<std::string>& reasons) const {
    // otherScore less the last difference is the opponent's score before its move. With 15 now, a
    // difference of 10 and my score at 9, it went from 5 past me, and a newScore of 12 does not
    // catch up. Without a last move both figures are 0 and the first two conditions exclude each
    // other.
    if (reply.otherScore - reply.lastDifference < reply.myScore && reply.otherScore > reply.myScore &&
        reply.newScore < reply.otherScore && VNHKorvelOneChanceIn(6)) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonAngry,
                             "opponent overtook me AND I didn't overtake him back D:=", behaviour, reasons);
    }
}

void VNHKorvelPosition::ruleBonusesAndRandomWink(VNHGameMove& move, Reply& reply,
                                                 const VNHComputerPlayerBehaviour& behaviour,
                                                 std::vector<std::string>& reasons) const {
    // Reaching exactly 0 does not count; the expedition has to go from below 0 to at least 1.
    if (reply.before < 0 && reply.after >= 1 && VNHKorvelOneChanceIn(5)) {                          // R19
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSmile, " pass zero point in 1 expedition :)", behaviour,
                             reasons);
    }
    const VNHCard* lastPlayed = reply.last ? reply.last->cardPlayed() : nullptr;                    // R20
    if (lastPlayed && reply.other &&
        reply.other->expeditionStackForExpeditionType(lastPlayed->expeditionType()).cards().size() == 8) {
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSurprised, "opponent got bonus 8|", behaviour, reasons);
        reply.keepEmoticon = true;
    }
    if (move.cardPlayed() && reply.playedStackSize == 7) {                                          // R21
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonSmile, "got bonus :)", behaviour, reasons);
        reply.keepEmoticon = true;
    }
    // The ninth card. This rule does not set keepEmoticon, so ruleRestraint() can still remove its
    // emoticon, unless the opponent's bonus above has set the flag.
    if (move.cardPlayed() && reply.playedStackSize == 8) {                                          // R22
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonTongue, "got more than 8 :P", behaviour, reasons);
    }
    // The chance is drawn before the scores are compared, so each call uses up a random number
    // here. A seat more than 19 points behind does not wink.
    if (VNHKorvelOneChanceIn(40) && reply.myScore - reply.otherScore >= -19) {                      // R23
        VNHKorvelSetEmoticon(move, VNHGameStateMoveEmoticonWink, "EMO: random ;)", behaviour, reasons);
    }
}

void VNHKorvelPosition::ruleRestraint(VNHGameMove& move, const Reply& reply) const {
    if (reply.keepEmoticon) return;
    const auto& log = game->playLog();
    // The chosen move is not in the log yet, so with seats taking turns the last entry is the
    // opponent's and the entries 2, 4 and 6 from the end are the seat's own. The size test covers
    // a log that is still shorter.
    for (size_t k = 2; k <= 6; k += 2) {
        if (log.size() >= k && log[log.size() - k].emoticonType() != VNHGameStateMoveEmoticonNone) {
            move.setEmoticonType(VNHGameStateMoveEmoticonNone);
        }
    }
}

std::string VNHKorvelPosition::lastMoveReason(int64_t diff, uint8_t emoticon) {
    return platform::format("last move:, score diff %ld, %@", diff,
                            VNHGameState::debugStringForGameStateMoveEmoticon(emoticon));
}
