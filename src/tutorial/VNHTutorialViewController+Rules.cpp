// The teaching rules: for each game event, which hint to activate, under which
// conditions of the game, in which order of preference. A candidate is tried
// with showHintForIdentifier(), which answers YES unless the hint is unknown
// or was shown already; a YES ends the handler unless a step says otherwise.
#include <algorithm>

#include "model/VNHExpeditionStack.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
#include "tutorial/VNHTutorialViewController.h"

using platform::Notification;

namespace {

std::shared_ptr<VNHGameState> eventGameState(const Notification& n) {
    return n.userInfo[VNHEventUserInfoGameStateKey].objectAs<VNHGameState>();
}

const VNHCard* eventCard(const Notification& n, const char* key) { return n.userInfo[key].pointerAs<VNHCard>(); }

int topValue(const VNHExpeditionStack& stack) {
    const VNHCard* top = stack.currentTopExpeditionCard();
    return top ? top->cardValue() : 0;
}

int openedCount(const VNHGamePlayer& player) {
    int count = 0;
    for (int c = 0; c < VNHExpeditionTypeCount; ++c)
        if (!player.expeditionStackForExpeditionType(uint8_t(c)).cards().empty()) ++count;
    return count;
}

bool playable(const VNHGameState& state, const VNHGamePlayer& player, const VNHCard* card) {
    return card && state.gamePlayer(player, card);
}

// A ten laid while the cards between the top and it are still to be had: walk
// the opponent's cards of that colour in the order laid; every card above the
// top that follows the top without a gap raises k, and the first card that
// leaves a gap (it exceeds t + k) decides. With no opponent card above the top,
// a top of 8 or less leaves room below the ten as well.
bool tenSkipsCards(int t, const std::vector<const VNHCard*>& opponentCards) {
    int k = 1;
    bool anyAbove = false;
    for (const VNHCard* card : opponentCards) {
        const int value = card->cardValue();
        if (value <= t) continue;
        anyAbove = true;
        if (value > t + k) return true;
        ++k;
    }
    return !anyAbove && t <= 8;
}

// The moments of the turn a hint speaks of (bits of VNHTurnMoment). A hint
// not listed speaks of the game as a whole and fits any moment.
constexpr unsigned bit(VNHTurnMoment moment) { return 1u << unsigned(moment); }
constexpr unsigned kWaiting = bit(VNHTurnMoment::Waiting), kMustPlay = bit(VNHTurnMoment::MustPlay),
                   kLaid = bit(VNHTurnMoment::CardLaid), kDiscarded = bit(VNHTurnMoment::CardDiscarded);

struct HintMoments {
    const char* hint;
    unsigned moments;
};

constexpr HintMoments kHintMoments[] = {
    // How to lay a card, or what to lay: not while one lies laid or discarded.
    {kVNHHintIntroductionFirstCard, kWaiting | kMustPlay},
    {kVNHHintIntroductionDetail1, kWaiting | kMustPlay},
    // That a laid card can be taken back until the draw: before a card is
    // laid, or while one lies there.
    {kVNHHintIntroductionDetail3, kMustPlay | kLaid},
    {kVNHHintDidAccidentlyDrawCard, kWaiting | kMustPlay},
    // The player hesitates over his move.
    {kVNHHintMyFirstTurn2, kMustPlay},
    {kVNHHintYawn, kMustPlay},
    {kVNHHintNoPlayableCard, kMustPlay},
    // The tutor's own turn.
    {kVNHHintMyFirstTurn1, kWaiting},
    // What the card just laid did: while it lies there, or once drawn.
    {kVNHHintDidPlayFirstCardInExpedition, kLaid | kWaiting},
    {kVNHHintOk, kLaid | kWaiting},
    {kVNHHintFirstOk, kLaid | kWaiting},
    {kVNHBetPlayed, kLaid | kWaiting},
    {kVNHHintMultipleBets, kLaid | kWaiting},
    {kVNHHintOverZeroEarly, kLaid | kWaiting},
    {kVNHHintOverZeroLate, kLaid | kWaiting},
    {kVNHHintPlayedTen, kLaid | kWaiting},
    {kVNHHint8inARowCurrentlyPossible, kLaid | kWaiting},
    // The card just laid, to be taken back or exchanged before the draw.
    {kVNHHintLowerCard1, kLaid},
    {kVNHHintLowerCard1Short1, kLaid},
    {kVNHHintLowerCard1Short2, kLaid},
    {kVNHHintLowerCard2, kLaid},
    {kVNHHintDidPlayFirstCardAlternativeBad, kLaid},
    {kVNHHintDidPlayFirstCardAlternativeOk, kLaid},
    {kVNHHintTooHigh, kLaid},
    {kVNHHintUndo, kLaid},
    {kVNHHintExchangeWithoutDrawing, kLaid},
    // The card just discarded.
    {kVNHHintDidPlayFirstCardAccidentlyDiscarded, kDiscarded},
    {kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo, kDiscarded},
    {kVNHHintDiscardingOpponentCanUse, kDiscarded | kWaiting},
    {kVNHHintDiscardingOpponentCantUse, kDiscarded | kWaiting},
    // The draw that ends the turn.
    {kVNHHintDrawFromPile, kLaid | kDiscarded},
    {kVNHHintDrawFromTable, kLaid | kDiscarded},
    {kVNHHintDrawFromTableButNotNowDiscarded, kLaid | kDiscarded},
};

}  // namespace

bool VNHTutorialViewController::fitsTheTurn(const VNHTutorialItem& item) const {
    const auto h = host();
    if (!h) return true;
    for (const auto& entry : kHintMoments)
        if (item.identifier() == entry.hint) return (entry.moments & bit(h->turnMoment())) != 0;
    return true;
}

// Exposed for the table tests of the walk.
bool VNHTutorialTenSkipsCards(int topValue, const std::vector<const VNHCard*>& opponentCards) {
    return tenSkipsCards(topValue, opponentCards);
}

bool VNHTutorialViewController::speaksOfTheLaidCard(const VNHTutorialItem& item) const {
    const auto h = host();
    return item.identifier() == kVNHHintIntroductionDetail3 && h && h->turnMoment() == VNHTurnMoment::CardLaid;
}

bool VNHTutorialViewController::countsAsGiven(const VNHTutorialItem& item) const {
    // Cut off by the draw (or a discard) half-said, the take-back lesson is
    // still owed: it comes again at the next lay.
    return !(cuttingShort_ && item.identifier() == kVNHHintIntroductionDetail3 && !fitsTheTurn(item));
}

void VNHTutorialViewController::giveTheTakeBackLessonIfOwed() {
    // The introduction ends on it, but a learner who lays a card first cuts
    // the introduction off: the lesson then comes with the card, behind what
    // the rules have just said of it. It is queued quietly: the timed hint
    // and the queued hints the rules have just started stay.
    if (!didShowHintForKey(kVNHHintIntroductionBasic) || didShowHintForKey(kVNHHintIntroductionDetail3)) return;
    auto item = VNHTutorialItem::create(kVNHHintIntroductionDetail3);
    if (!item) return;
    enqueueTutorialItem(item);
    setDidActivateHintForKey(kVNHHintIntroductionDetail3);
    ensureHintShowing();
}

void VNHTutorialViewController::callOff() {
    cancelTimer();
    cancelHints(VNHTutorialCancelConditionNextAction, true);
}

void VNHTutorialViewController::queueReminder(const std::string& identifier) {
    auto item = VNHTutorialItem::create(identifier);
    cancelHintsWithCancelCondition(VNHTutorialCancelConditionNextHint);
    cancelTimer();
    if (!item) return;
    enqueueTutorialItem(item);
    ensureHintShowing();
}

void VNHTutorialViewController::eventGameStarted(const Notification&) {
    tutorialViewMode_ = VNHTutorialViewModeGameStarted;
    startRoundOfHints();
    if (!VNHTutorialItem::create(kVNHHintIntroductionBasic)) {
        // The game screen waits for the basic introduction before the first
        // turn: without one, the game must still start.
        setDidShowHintForKey(kVNHHintIntroductionBasic);
        return;
    }
    if (showHintForIdentifier(kVNHHintIntroductionBasic)) showHintForIdentifier(kVNHHintIntroductionFirstCard);
}

void VNHTutorialViewController::eventPlayerMustPlay(const Notification& notification) {
    tutorialViewMode_ = VNHTutorialViewModeMustPlay;
    cancelTimer();
    auto state = eventGameState(notification);
    if (!state || !state->myGamePlayer()) return;
    const auto& me = *state->myGamePlayer();

    if (didActivateHintForKey(kVNHHintMyFirstTurn1) && showHintForIdentifier(kVNHHintAscending)) return;

    const auto& hand = me.handCards();
    const auto playableCount = std::count_if(hand.begin(), hand.end(),
                                             [&](const VNHCard* c) { return playable(*state, me, c); });
    if (playableCount <= 3 && !didShowHintForKey(kVNHHintDiscardingOpponentCanUse) &&
        !didShowHintForKey(kVNHHintDiscardingOpponentCantUse) && showHintForIdentifier(kVNHHintNoPlayableCard))
        return;

    if (!showHintForIdentifier(kVNHHintIntroductionFirstCard)) startTimerWithHint(kVNHHintMyFirstTurn2, 15.0);
}

void VNHTutorialViewController::eventPlayerMustDrawAfterPlay(const Notification& notification) {
    callOff();
    auto state = eventGameState(notification);
    const VNHCard* played = eventCard(notification, VNHEventUserInfoPlayedCardKey);
    if (!state || !played || !state->myGamePlayer() || !state->opponentGamePlayer()) return;
    mustDrawAfterPlay(*state, played);
    giveTheTakeBackLessonIfOwed();
}

void VNHTutorialViewController::mustDrawAfterPlay(const VNHGameState& state, const VNHCard* P) {
    const auto& me = *state.myGamePlayer();
    const auto& opponent = *state.opponentGamePlayer();
    const int D = int(state.drawPile().size());
    const int value = P->cardValue();
    const uint8_t colour = P->expeditionType();
    const auto& myStack = me.expeditionStackForExpeditionType(colour);
    const int n = int(myStack.cards().size());
    const int top = topValue(myStack);
    const auto& hand = me.handCards();
    const int myOpened = openedCount(me);

    // 1. A second play in the same turn.
    if (tutorialViewMode_ == VNHTutorialViewModeMustDrawAfterPlaying) {
        const bool firstTen = value == 10 && !didShowHintForKey(kVNHHintPlayedTen);
        if (!firstTen && D <= 42 && P != previousPlayedCard_ && showHintForIdentifier(kVNHHintExchangeWithoutDrawing))
            return;
    }
    // 2.
    previousPlayedCard_ = P;
    tutorialViewMode_ = VNHTutorialViewModeMustDrawAfterPlaying;

    // 3. The lowest value among the numbered cards that could be laid now.
    int lowestPlayable = 10;
    for (const VNHCard* c : hand)
        if (!c->isBet() && playable(state, me, c)) lowestPlayable = std::min<int>(lowestPlayable, c->cardValue());

    // 4.
    if (P->isBet() && n > 0 && showHintForIdentifier(kVNHHintMultipleBets)) return;

    // 5. Opening yet another expedition high.
    if (D >= 30) {
        int strong = 0;
        for (int c = 0; c < VNHExpeditionTypeCount; ++c) {
            const bool isStrong = topValue(me.expeditionStackForExpeditionType(uint8_t(c))) >= 6 ||
                                  (c == colour && value >= 7);
            if (isStrong) ++strong;
        }
        if (strong >= 3 && n == 0 && value >= 6) {
            // Any hand card of lower value that could be laid instead, a bet
            // (value 0) included: it too would open lower.
            const bool lowerPlayable = std::any_of(hand.begin(), hand.end(), [&](const VNHCard* c) {
                return c->cardValue() < value && playable(state, me, c);
            });
            if (showHintForIdentifier(lowerPlayable ? kVNHHintTooHigh : kVNHHintDiscardingGeneral)) return;
        }
    }

    // 6.
    if (n == 0 && myOpened >= 4 && openedCount(opponent) <= 4 && showHintForIdentifier(kVNHHintDontHaveToOpenAll))
        return;

    // 7. A lower card of the same colour still in the hand.
    bool lowerCardFlag = false;
    const bool lowerInHand = std::any_of(hand.begin(), hand.end(), [&](const VNHCard* c) {
        return c != P && c->expeditionType() == colour && c->cardValue() < value && c->cardValue() > top;
    });
    if (lowerInHand) {
        if (D < 11) {
            lowerCardFlag = true;
        } else if (showHintForIdentifier(kVNHHintLowerCard1)) {
            blockCasualHintsInThisTurn_ = true;
            startTimerWithHint(kVNHHintLowerCard2, 4.0);
            return;
        } else if (blockCasualHintsInThisTurn_) {
            lowerCardFlag = true;
        } else if (showHintForIdentifier(kVNHHintLowerCard1Short1) || showHintForIdentifier(kVNHHintLowerCard1Short2)) {
            blockCasualHintsInThisTurn_ = true;
            startTimerWithHint(kVNHHintLowerCard2, 4.0);
            return;
        } else {
            lowerCardFlag = true;
        }
    }

    // 8. The first card of an expedition.
    if (n == 0) {
        const char* alternative =
            value > 6 ? kVNHHintDidPlayFirstCardAlternativeBad : kVNHHintDidPlayFirstCardAlternativeOk;
        auto tryAlternative = [&] {
            if (!showHintForIdentifier(alternative)) return false;
            dontPlayHintToNotDraw_ = true;
            startTimerWithHint(kVNHHintDrawFromPile, 10.0);
            return true;
        };
        bool toStep9 = false;
        bool firstCardHint = true;
        if (lowestPlayable < value) {
            if (value >= 6 && (lowerCardFlag || D >= 43)) {
                if (showHintForIdentifier(kVNHHintLowerCard1)) {
                    startTimerWithHint(kVNHHintLowerCard2, 4.0);
                    return;
                }
                if (D >= 42 && tryAlternative()) return;
                toStep9 = true;
            } else if (D >= 42) {
                if (tryAlternative()) return;
                toStep9 = true;
            }
            firstCardHint = !toStep9;
        }
        if (firstCardHint && value <= 7 && showHintForIdentifier(kVNHHintDidPlayFirstCardInExpedition)) {
            dontPlayHintToNotDraw_ = true;
            return;
        }
    }

    // 9.
    if (D <= 35 && !blockCasualHintsInThisTurn_ && showHintForIdentifier(kVNHHintAscending)) {
        blockCasualHintsInThisTurn_ = true;
        return;
    }

    // 10.
    if (!P->isBet() && n > 0 && !didShowHintForKey(kVNHHintTriedToPlayInDescendingOrder1) &&
        !didShowHintForKey(kVNHHintTriedToPlayInDescendingOrder2) && !blockCasualHintsInThisTurn_ &&
        showHintForIdentifier(kVNHHintAscending)) {
        blockCasualHintsInThisTurn_ = true;
        return;
    }
    if (P->isBet()) {
        if (!showHintForIdentifier(kVNHBetPlayed)) setDidShowHintForKey(kVNHHintOk);
        return;
    }

    // 11. The expedition goes over zero.
    std::vector<const VNHCard*> withP = myStack.cards();
    const int64_t before = VNHExpeditionStack::expeditionProgressForCards(withP);
    withP.push_back(P);
    if (VNHExpeditionStack::expeditionProgressForCards(withP) > 20) {
        if (myOpened <= 2 && before <= 20 && !didShowHintForKey(kVNHHintOverZeroLate) &&
            showHintForIdentifier(kVNHHintOverZeroEarly))
            return;
        if (myOpened > 2 || D <= 23) {
            if (!didActivateHintForKey(kVNHHintOverZeroEarly) && showHintForIdentifier(kVNHHintOverZeroLate)) return;
        } else if (!didShowHintForKey(kVNHHintOverZeroLate) && showHintForIdentifier(kVNHHintOverZeroEarly)) {
            return;
        }
    }

    // 12. A ten.
    if (value == 10 &&
        tenSkipsCards(top, opponent.expeditionStackForExpeditionType(colour).cards()) &&
        didShowHintForKey(kVNHHintAscending) && showHintForIdentifier(kVNHHintPlayedTen))
        return;

    // 13.
    const auto& piles = state.expeditionDrawPiles();
    const bool discardTopPlayable = std::any_of(piles.begin(), piles.end(), [&](const auto& pile) {
        return !pile.empty() && playable(state, me, pile.back());
    });
    if (discardTopPlayable && showHintForIdentifier(kVNHHintDrawFromTable)) return;

    // 14. Points.
    if (D <= 42 && !blockCasualHintsInThisTurn_) {
        if (n == 0) {
            bool shown = false;
            if (myOpened < 4) {
                shown = !didShowHintForKey(kVNHHintPoints2) && showHintForIdentifier(kVNHHintPoints2Short1);
            } else {
                shown = !didShowHintForKey(kVNHHintPoints2Short1) && showHintForIdentifier(kVNHHintPoints2);
            }
            if (shown) {
                blockCasualHintsInThisTurn_ = true;
                return;
            }
        }
        static const char* const kAfter[] = {kVNHHintMyFirstTurn1, kVNHHintMyFirstTurn2, kVNHHintPoints1,
                                              kVNHHintPoints2, kVNHHintPoints3};
        const bool afterTeaching =
            previousTutorialItem_ && std::any_of(std::begin(kAfter), std::end(kAfter), [&](const char* id) {
                return previousTutorialItem_->identifier() == id;
            });
        if (!lowerCardFlag && value <= 6 && afterTeaching && showHintForIdentifier(kVNHHintOk)) {
            blockCasualHintsInThisTurn_ = true;
            return;
        }
        if (showHintForIdentifier(kVNHHintPoints1) || showHintForIdentifier(kVNHHintPoints3)) {
            blockCasualHintsInThisTurn_ = true;
            return;
        }
    }

    // 15, 16. Once the bonus is known: an expedition that can still reach
    // eight cards (those laid, this one and every higher value) says so. The
    // rule's condition is the hint's own text; ending here without it would
    // leave a recorded hint no game could ever give.
    if (D <= 22 && showHintForIdentifier(kVNHHint8inARow)) return;
    if (didShowHintForKey(kVNHHint8inARow) && n >= 3 && n <= 6 && n - value + 11 >= 8) {
        showHintForIdentifier(kVNHHint8inARowCurrentlyPossible);
        return;
    }

    // 17, 18.
    if (!blockCasualHintsInThisTurn_ && D >= 7 && D <= 33 && showHintForIdentifier(kVNHHintIdle)) return;
    if (!lowerCardFlag && D >= 39 && value <= 6 && showHintForIdentifier(kVNHHintFirstOk)) return;

    // 19.
    if (D <= 34) {
        const bool anyDiscard = std::any_of(piles.begin(), piles.end(), [](const auto& pile) { return !pile.empty(); });
        if (anyDiscard) {
            if (!didShowHintForKey(kVNHHintDrawFromTableButNotNowPlayed) &&
                !didShowHintForKey(kVNHHintDrawFromTableButNotNowDiscarded) && showHintForIdentifier(kVNHHintDrawFromTable))
                return;
        } else if (!didShowHintForKey(kVNHHintDrawFromTable) &&
                   !didShowHintForKey(kVNHHintDrawFromTableButNotNowDiscarded) &&
                   showHintForIdentifier(kVNHHintDrawFromTableButNotNowPlayed)) {
            return;
        }
    }

    // 20.
    if (D <= 12 && !didShowHintForKey(kVNHHintNoPlayableCard) && !didShowHintForKey(kVNHHintDiscardingOpponentCanUse) &&
        !didShowHintForKey(kVNHHintTriedToPlayInDescendingOrder3) &&
        !didShowHintForKey(kVNHHintDidPlayFirstCardAccidentlyDiscarded))
        showHintForIdentifier(kVNHHintDiscardingGeneral);
}

void VNHTutorialViewController::eventPlayerTriedToPlayCard(const Notification& notification) {
    tutorialViewMode_ = VNHTutorialViewModeTriedToPlayUnplayableCard;
    callOff();
    if (const VNHCard* card = eventCard(notification, VNHEventUserInfoPlayedCardKey)) {
        if (showHintForIdentifier(card->isBet() ? kVNHHintTriedToPlayInDescendingOrderBet
                                                : kVNHHintTriedToPlayInDescendingOrder1))
            return;
    }
    if (showHintForIdentifier(kVNHHintTriedToPlayInDescendingOrder2)) return;
    showHintForIdentifier(kVNHHintTriedToPlayInDescendingOrder3);
}

void VNHTutorialViewController::eventPlayerMustDrawAfterDiscard(const Notification& notification) {
    tutorialViewMode_ = VNHTutorialViewModeMustDrawAfterDiscarding;
    callOff();
    auto state = eventGameState(notification);
    const VNHCard* P = eventCard(notification, VNHEventUserInfoPlayedCardKey);
    if (!state || !P || !state->myGamePlayer() || !state->opponentGamePlayer()) return;
    const auto& me = *state->myGamePlayer();
    const auto& opponent = *state->opponentGamePlayer();
    const int D = int(state->drawPile().size());
    const bool opponentCanUse = playable(*state, opponent, P);

    // 1.
    if (!didShowHintForKey(kVNHHintMyFirstTurn1) && (playable(*state, me, P) || opponentCanUse) &&
        showHintForIdentifier(kVNHHintDidPlayFirstCardAccidentlyDiscarded)) {
        dontPlayHintToNotDraw_ = false;
        return;
    }
    // 2.
    if (opponentCanUse) {
        if (!didShowHintForKey(kVNHHintDiscardingOpponentCantUse) && showHintForIdentifier(kVNHHintDiscardingOpponentCanUse))
            return;
    } else if (!didShowHintForKey(kVNHHintDiscardingOpponentCanUse) &&
               showHintForIdentifier(kVNHHintDiscardingOpponentCantUse)) {
        return;
    }
    // 3.
    const auto& piles = state->expeditionDrawPiles();
    bool otherTopPlayable = false;
    for (int c = 0; c < VNHExpeditionTypeCount; ++c) {
        if (c == P->expeditionType() || piles[size_t(c)].empty()) continue;
        const VNHCard* topCard = piles[size_t(c)].back();
        if (topCard != P && playable(*state, me, topCard)) otherTopPlayable = true;
    }
    if (otherTopPlayable && !didShowHintForKey(kVNHHintDrawFromTable) &&
        !didShowHintForKey(kVNHHintDrawFromTableButNotNowPlayed) &&
        showHintForIdentifier(kVNHHintDrawFromTableButNotNowDiscarded))
        return;
    // 4.
    if (D < 30) {
        if (showHintForIdentifier(kVNHHintBetsGeneral) || showHintForIdentifier(kVNHHintAscending) ||
            showHintForIdentifier(kVNHHint8inARow))
            return;
        const int opened = openedCount(me);
        if (opened > 0 && showHintForIdentifier(kVNHHintPoints1)) return;
        if (opened >= 4 && !blockCasualHintsInThisTurn_ && showHintForIdentifier(kVNHHintPoints3))
            blockCasualHintsInThisTurn_ = true;
    }
}

void VNHTutorialViewController::eventPlayerEndedTurn(const Notification& notification) {
    blockCasualHintsInThisTurn_ = false;
    previousPlayedCard_ = nullptr;
    tutorialViewMode_ = VNHTutorialViewModeTurnEnded;
    callOff();
    auto state = eventGameState(notification);
    if (!state || !state->myGamePlayer()) return;
    const auto& me = *state->myGamePlayer();
    const int D = int(state->drawPile().size());

    // 1.
    const VNHCard* drawn = eventCard(notification, VNHEventUserInfoDrawnCardKey);
    if (drawn && drawn->isBet() && !didShowHintForKey(kVNHBetPlayed) && showHintForIdentifier(kVNHHintBetsGeneral)) {
        blockCasualHintsInThisTurn_ = true;
        return;
    }
    // 2.
    if (D <= 10 && showHintForIdentifier(kVNHHintEnd)) return;
    // 3. - 5.
    const bool noExpedition = openedCount(me) == 0;
    bool reminder = noExpedition;
    if (noExpedition && !dontPlayHintToNotDraw_) {
        if (showHintForIdentifier(kVNHHintDidAccidentlyDrawCard)) return;
    } else {
        if (didShowHintForKey(kVNHHintIntroductionFirstCard) && showHintForIdentifier(kVNHHintMyFirstTurn1)) return;
    }
    if (reminder && D <= 40) {
        if (D % 5 == 0) queueReminder(kVNHHintIntroductionFirstCard);
        else if (D % 5 == 4) queueReminder(kVNHHintIntroductionDetail1);
        else if (D % 5 == 3) queueReminder(kVNHHintDidAccidentlyDrawCard);
    }
    // 6.
    if (D <= 22 && !didShowHintForKey(kVNHBetPlayed)) showHintForIdentifier(kVNHHintBetsGeneral);
}

void VNHTutorialViewController::eventGameEnded(const Notification&) {
    tutorialViewMode_ = VNHTutorialViewModeGameEnded;
    cancelTimer();
    emptyQueue();
    cancelHint();
    if (!gameFlowController_) return;
    auto state = gameFlowController_->gameState();
    if (!state || !state->myGamePlayer() || !state->opponentGamePlayer()) return;
    if (state->rematchState() == RematchStateClosed) return;
    auto result = VNHGameState_gameResult(*state);
    if (result && result->gameResultType() != 0) return;
    const auto mine = state->myGamePlayer()->currentScore();
    const auto theirs = state->opponentGamePlayer()->currentScore();
    showHintForIdentifier(mine > theirs ? kVNHHintGameEndWon : mine < theirs ? kVNHHintGameEndLost : kVNHHintGameEndTie);
}

void VNHTutorialViewController::eventPlayerSelectedCard(const Notification&) {
    if (timedTutorialItem_ && (timedTutorialItem_->cancelCondition() & VNHTutorialCancelConditionDragging)) cancelTimer();
    // A card picked up is no move yet: what is being said still holds.
    cancelHintsWithCancelCondition(VNHTutorialCancelConditionNextAction);
}

void VNHTutorialViewController::eventPlayerStartedDraggingCard(const Notification& notification) {
    eventPlayerSelectedCard(notification);
}

void VNHTutorialViewController::eventPlayerCanceledCard(const Notification&) {
    if (timedTutorialItem_ && (timedTutorialItem_->cancelCondition() & VNHTutorialCancelConditionCanceledCard))
        cancelTimer();
    // A card taken back ends the moment of what was said about it.
    cancelHints(VNHTutorialCancelConditionNextAction, true);
}
