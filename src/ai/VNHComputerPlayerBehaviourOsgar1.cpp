// Osgar1's planner: (A) build the plan, (B) trim a plan to the turns left,
// (C) rate each move by what it does to the plan, (D) choose with a one-move
// look-ahead for cards taken from a discard pile, (E) the final emoticon.
//
// The plan's numbers are doubles summed in list order, and every sort is a
// stable sort with a total order, so that a seeded game plays the same on
// every machine. Ties that have no defined order keep the order in which the
// cards were met (candidates: own hand, then the opponent's hand, then the
// draw pile; stacks: by colour).
#include "ai/VNHComputerPlayerBehaviourOsgar1.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHGameFlowController.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"

namespace {

using Stack = VNHAIPredictedExpeditionStack;
using PredictedCard = std::shared_ptr<VNHAIPredictedCard>;

const char* const kCalculateMove = "-[VNHComputerPlayerBehaviourOsgar1 calculateMoveForCurrentPlayerInGameFlowController:]";

bool oneChanceIn(long k) { return platform::random() % k == 0; }

// Making a game state makes its identifier, and the system's UUID maker
// reseeds the process's random() from the clock as it goes. The look-ahead
// copy is therefore read with a private generator state installed, so that
// a seeded game plays the same every time. One copy at a time: the states
// are swapped process-wide.
class PrivateRandomState {
public:
    PrivateRandomState() : lock_(mutex()) { previous_ = ::initstate(1, scratch_, sizeof scratch_); }
    ~PrivateRandomState() { ::setstate(previous_); }
    PrivateRandomState(const PrivateRandomState&) = delete;
    PrivateRandomState& operator=(const PrivateRandomState&) = delete;

private:
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    std::lock_guard<std::mutex> lock_;
    alignas(8) char scratch_[64] = {};  // glibc keeps 32-bit words in it
    char* previous_ = nullptr;
};

// Highest first with a total order: a value that is not a number first.
bool higherFirst(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && !std::isnan(b);
    return a > b;
}

double planValue(const VNHComputerPlayerBehaviourOsgar1::Plan& plan) {
    double sum = 0;
    for (const Stack& stack : plan) sum += stack.expectedScore();
    return sum;
}

// The entry of the list that holds the move (the list's own, after a sort).
template <typename List>
auto sameEntry(List& list, const VNHGameMove& move) -> decltype(&list.front()) {
    for (auto& entry : list) {
        const VNHGameMove& m = entry.gameMove();
        if (m.cardPlayed() == move.cardPlayed() && m.cardDiscarded() == move.cardDiscarded() &&
            m.cardDrawn() == move.cardDrawn() && m.isDrawCardFromDiscardPile() == move.isDrawCardFromDiscardPile()) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace

std::string VNHComputerPlayerBehaviourOsgar1::behaviourClassName() const { return "VNHComputerPlayerBehaviourOsgar1"; }

// --- The prediction model's weights ---

bool VNHComputerPlayerBehaviourOsgar1::trimmingOrder(const PredictedCard& a, const PredictedCard& b) {
    const bool aBet = a->card()->isBet(), bBet = b->card()->isBet();
    if (aBet != bBet) return aBet;
    const double av = a->expectedValue(), bv = b->expectedValue();
    if (higherFirst(av, bv)) return true;
    if (higherFirst(bv, av)) return false;
    return higherFirst(b->probability(), a->probability());
}

double VNHComputerPlayerBehaviourOsgar1::oneCardDrawExpectationWithStackSize(int64_t stackSize) {
    const int64_t q = stackSize / 2;
    return double(q - 1) / double(stackSize + 8);
}

bool VNHComputerPlayerBehaviourOsgar1::cardInHandOrOwnExpedition(const VNHCard* card, const VNHGameState& gameState) {
    const auto& seat = gameState.currentPlayer();
    if (!card || !seat) return false;
    if (seat->hasHandCard(card)) return true;
    const auto& laid = seat->expeditionStackForExpeditionType(card->expeditionType()).cards();
    return std::find(laid.begin(), laid.end(), card) != laid.end();
}

double VNHComputerPlayerBehaviourOsgar1::probabilityForCard(const VNHCard* card, const VNHGameState& gameState) {
    if (cardInHandOrOwnExpedition(card, gameState)) return 1.0;
    const auto other = gameState.nonCurrentPlayer();
    if (card && other && other != gameState.currentPlayer()) {
        const auto& laid = other->expeditionStackForExpeditionType(card->expeditionType()).cards();
        if (std::find(laid.begin(), laid.end(), card) != laid.end()) return 0.0;
    }
    return oneCardDrawExpectationWithStackSize(int64_t(gameState.drawPile().size()));
}

// --- A. The plan ---

VNHComputerPlayerBehaviourOsgar1::PlanResult VNHComputerPlayerBehaviourOsgar1::planForGameState(
    const VNHGameState& gameState) {
    PlanResult result;
    const auto& seat = gameState.currentPlayer();
    const auto other = gameState.nonCurrentPlayer();
    if (!seat || !other) return result;
    const int64_t h = int64_t(gameState.drawPile().size()) / 2;

    // 1. Candidates: cards the seat's opened expeditions can still take.
    std::vector<const VNHCard*> candidates = seat->handCards();
    candidates.insert(candidates.end(), other->handCards().begin(), other->handCards().end());
    candidates.insert(candidates.end(), gameState.drawPile().begin(), gameState.drawPile().end());
    struct Keyed {
        const VNHCard* card;
        double probability;
        double key;
    };
    std::vector<Keyed> numbered;
    std::array<std::vector<PredictedCard>, VNHExpeditionTypeCount> betLists;
    for (const VNHCard* card : candidates) {
        const auto& laid = seat->expeditionStackForExpeditionType(card->expeditionType());
        if (laid.cards().empty() || !laid.canTakeCard(card)) continue;
        const double p = probabilityForCard(card, gameState);
        if (card->isBet()) {
            betLists[card->expeditionType()].push_back(VNHAIPredictedCard::predictedCardWithCard(card, p));
        } else {
            numbered.push_back({card, p, p * double(card->cardValue()) * double(laid.betCount() + 1)});
        }
    }
    // 2. Likeliest and most valuable first.
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const Keyed& a, const Keyed& b) { return higherFirst(a.key, b.key); });

    // 3. What already lies on the table stays.
    Plan& plan = result.plan;
    for (uint8_t t = 0; t < VNHExpeditionTypeCount; ++t) {
        plan[t] = Stack();
        for (const VNHCard* card : seat->expeditionStackForExpeditionType(t).cards()) {
            auto laid = VNHAIPredictedCard::predictedCardWithCard(card, 1.0);
            laid->setRemovable(false);
            plan[t].cards().push_back(std::move(laid));
        }
    }

    // 4. Fill up to the turns left; the first card always goes in, and so
    //    does the one that carries the sum past them.
    double planned = 0;
    for (const Keyed& candidate : numbered) {
        plan[candidate.card->expeditionType()].cards().push_back(
            VNHAIPredictedCard::predictedCardWithCard(candidate.card, candidate.probability));
        planned += candidate.probability;
        if (planned > double(h)) break;
    }

    // 5. Bets, best stacks first, where they pay for the cards they push out.
    std::array<uint8_t, VNHExpeditionTypeCount> order{0, 1, 2, 3, 4};
    std::array<double, VNHExpeditionTypeCount> scores{};
    for (uint8_t t = 0; t < VNHExpeditionTypeCount; ++t) scores[t] = plan[t].expectedScore();
    std::stable_sort(order.begin(), order.end(), [&](uint8_t a, uint8_t b) { return higherFirst(scores[a], scores[b]); });
    for (uint8_t index : order) {
        Stack& s = plan[index];
        if (s.cards().empty()) continue;
        auto& cards = s.cards();
        const double r0 = s.requiredMoves();
        const double e0 = s.expectedScore();
        const uint8_t t = cards.back()->card()->expeditionType();
        const std::vector<PredictedCard>& bets = betLists[t];
        for (const PredictedCard& bet : bets) cards.insert(cards.begin(), bet);
        const double base = planned - r0;
        std::vector<PredictedCard> removed;
        bool failed = false;
        while (base + s.requiredMoves() > double(h)) {
            if (!cards.back()->isRemovable()) {
                failed = true;
                break;
            }
            removed.push_back(cards.back());
            cards.pop_back();
        }
        if (failed || s.expectedScore() < e0) {
            for (const PredictedCard& bet : bets) {
                const auto it = std::find(cards.begin(), cards.end(), bet);
                if (it != cards.end()) cards.erase(it);
            }
            for (auto it = removed.rbegin(); it != removed.rend(); ++it) cards.push_back(*it);
        }
        planned = base + s.requiredMoves();
    }

    // 6.
    result.current = planValue(plan);
    result.plannedSum = planned;
    return result;
}

// --- B. Trimming ---

namespace {

// A copy of the stack in the trimming order.
VNHAIPredictedExpeditionStack sortedCopy(const VNHAIPredictedExpeditionStack& stack) {
    VNHAIPredictedExpeditionStack copy = stack.copy();
    std::stable_sort(copy.cards().begin(), copy.cards().end(), VNHComputerPlayerBehaviourOsgar1::trimmingOrder);
    return copy;
}

}  // namespace

double VNHComputerPlayerBehaviourOsgar1::evaluateExpeditions(const Plan& stacks, int64_t remainingMoves) {
    Plan copies;
    for (size_t t = 0; t < copies.size(); ++t) copies[t] = sortedCopy(stacks[t]);
    return trimSortedCopies(copies, remainingMoves);
}

double VNHComputerPlayerBehaviourOsgar1::trimSortedCopies(Plan& copies, int64_t remainingMoves) {
    double total = 0;
    for (const Stack& copy : copies) total += copy.requiredMoves();
    const double r = double(remainingMoves);
    if (total > r) {
        // The weakest expeditions give up cards first; the order is fixed once.
        std::array<size_t, VNHExpeditionTypeCount> order{0, 1, 2, 3, 4};
        std::array<double, VNHExpeditionTypeCount> scores{};
        for (size_t t = 0; t < copies.size(); ++t) scores[t] = copies[t].expectedScore();
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return higherFirst(scores[b], scores[a]); });
        for (size_t index : order) {
            if (!(total > r)) continue;
            Stack& s = copies[index];
            auto& cards = s.cards();
            const double others = total - s.requiredMoves();
            while (true) {
                // Only the ends are looked at: the last numbered card or the first bet.
                PredictedCard a;
                double scoreA = -std::numeric_limits<double>::infinity();
                if (!cards.empty() && !cards.back()->card()->isBet() && cards.back()->isRemovable()) {
                    a = cards.back();
                    cards.pop_back();
                    scoreA = s.expectedScore();
                    cards.push_back(a);
                }
                bool tookOut = false;
                if (!cards.empty() && cards.front()->card()->isBet() && cards.front()->isRemovable()) {
                    PredictedCard b = cards.front();
                    cards.erase(cards.begin());
                    const double scoreB = s.expectedScore();
                    if (a && !(scoreB >= scoreA)) {  // on a tie the bet goes
                        cards.insert(cards.begin(), b);
                        cards.pop_back();
                    }
                    tookOut = true;
                } else if (a) {
                    cards.pop_back();
                    tookOut = true;
                }
                if (!tookOut) break;
                total = others + s.requiredMoves();
                if (!(total > r)) break;
            }
        }
    }
    return planValue(copies);
}

// --- C. Rating ---

void VNHComputerPlayerBehaviourOsgar1::ratePossibleMovesCollection(VNHComputerPlayerPossibleMoves& moves,
                                                                   std::vector<std::string>* reasons) const {
    const auto& gameState = moves.gameState();
    if (!gameState || !gameState->currentPlayer()) return;
    const VNHGameState& game = *gameState;
    const VNHGamePlayer& seat = *game.currentPlayer();
    const auto other = game.nonCurrentPlayer();
    if (!other) return;
    const int64_t h = int64_t(game.drawPile().size()) / 2;
    std::vector<std::string> noReasons;
    std::vector<std::string>& why = reasons ? *reasons : noReasons;
    auto set = [&](VNHGameMove& move, uint8_t emoticon, const std::string& reason) {
        move.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(move, reason, why);
    };

    const PlanResult built = planForGameState(game);
    const Plan& plan = built.plan;
    int64_t openedCount = 0;
    for (const auto& expedition : seat.expeditions()) {
        if (!expedition.cards().empty()) ++openedCount;
    }

    Plan sortedPlan;
    for (size_t t = 0; t < plan.size(); ++t) sortedPlan[t] = sortedCopy(plan[t]);

    // A played card is rated the same whichever pile the move draws from: its
    // plan values are worked out once per card and reused by its other moves.
    std::array<std::optional<std::pair<double, double>>, VNHDeckSize> dropped, opened;
    // 2: the plan's score for c's colour without the removable cards below c, and with them.
    auto droppedBelow = [&](const VNHCard* c) {
        auto& known = dropped[size_t(c->deckIndex())];
        if (known) return *known;
        const Stack& planned = plan[c->expeditionType()];
        Stack without = planned.copy();
        auto& cards = without.cards();
        cards.erase(std::remove_if(cards.begin(), cards.end(),
                                   [&](const PredictedCard& p) {
                                       return p->isRemovable() && p->card()->cardValue() < c->cardValue();
                                   }),
                    cards.end());
        known = std::make_pair(without.expectedScore(), planned.expectedScore());
        return *known;
    };
    // 3: the trimmed plan with c's colour opened by c (a) and with every card of that colour (b).
    auto newColour = [&](const VNHCard* c) {
        auto& known = opened[size_t(c->deckIndex())];
        if (known) return *known;
        const uint8_t t = c->expeditionType();
        Stack withCard, everything;
        for (const VNHCard* bet : VNHCard::betCardsForExpeditionType(t)) {
            auto predicted = VNHAIPredictedCard::predictedCardWithCard(bet, probabilityForCard(bet, game));
            if (c->isBet()) {
                if (bet == c) {
                    predicted->setRemovable(false);
                    withCard.cards().push_back(predicted);
                } else {
                    withCard.cards().insert(withCard.cards().begin(), predicted);
                }
            }
            everything.cards().push_back(predicted);
        }
        for (int v = 10; v >= 2; --v) {
            const VNHCard* card = VNHCard::cardForExpeditionType(t, uint8_t(v));
            auto predicted = VNHAIPredictedCard::predictedCardWithCard(card, probabilityForCard(card, game));
            if (v >= int(c->cardValue())) {
                if (card == c) predicted->setRemovable(false);
                withCard.cards().push_back(predicted);
            }
            everything.cards().push_back(predicted);
        }
        // evaluateExpeditions, with the plan's other stacks sorted once for every move.
        Plan trial = sortedPlan;
        trial[t] = sortedCopy(withCard);
        const double a = trimSortedCopies(trial, h);
        trial = sortedPlan;
        trial[t] = sortedCopy(everything);
        const double b = trimSortedCopies(trial, h);
        known = std::make_pair(a, b);
        return *known;
    };

    for (auto& entry : moves.possibleMoves()) {
        VNHGameMove& move = entry.gameMove();
        entry.setEvaluation(0);
        const VNHCard* c = move.cardPlayed() ? move.cardPlayed() : move.cardDiscarded();
        if (!c) continue;
        const uint8_t t = c->expeditionType();
        const VNHExpeditionStack& mine = seat.expeditionStackForExpeditionType(t);
        const VNHExpeditionStack& theirs = other->expeditionStackForExpeditionType(t);
        const Stack& planned = plan[t];
        double evaluation = 0;

        if (move.cardPlayed() && !mine.cards().empty()) {
            if (c->isBet()) {                                                                     // 1
                evaluation += planned.expectedScore();
                if (oneChanceIn(10)) set(move, VNHGameStateMoveEmoticonSmile, "perfect move");
            } else {                                                                              // 2
                const auto [after, before] = droppedBelow(c);
                evaluation = after - before;
                if (after == before) {
                    evaluation += 10;
                    if (oneChanceIn(10)) set(move, VNHGameStateMoveEmoticonSmile, "perfect move");
                }
            }
        } else if (move.cardPlayed()) {                                                           // 3: a new colour
            const auto [a, b] = newColour(c);
            if (a == b && oneChanceIn(10)) set(move, VNHGameStateMoveEmoticonSmile, "perfect move");
            if (a - built.current >= 0) {
                evaluation += 0.5 * (a - b);
                evaluation += 0.5 * (a - built.current);
            } else {
                evaluation += -30;
                if (oneChanceIn(10)) set(move, VNHGameStateMoveEmoticonAngry, "Don't want to open new lane");
            }
            evaluation += -3 * double(openedCount);
        } else {                                                                                  // 4: a discard
            const double w = c->isBet() ? 10 : double(c->cardValue());
            if (theirs.canTakeCard(c)) {
                evaluation -= w * double(theirs.betCount() + 1);
                if (oneChanceIn(10)) {
                    set(move, platform::random() % 2 == 0 ? VNHGameStateMoveEmoticonWink : VNHGameStateMoveEmoticonSad,
                        "discarded card that opponent can use");
                }
            } else if (oneChanceIn(10)) {
                set(move, VNHGameStateMoveEmoticonTongue, "discarded card that opponent can NOT use");
            }
            if (mine.canTakeCard(c)) evaluation -= w * (planned.expectedBetCount() + 1);
        }

        if (entry.isDrawingFromTable() && move.cardDrawn()) {                                      // 5
            const VNHCard* d = move.cardDrawn();
            const VNHExpeditionStack& target = seat.expeditionStackForExpeditionType(d->expeditionType());
            const VNHCard* x = move.cardPlayed();
            const bool playsColour = x && x->expeditionType() == d->expeditionType();
            if (!target.canTakeCard(d)) {
                evaluation -= 1;
            } else if (playsColour && x->cardValue() >= d->cardValue()) {
                evaluation -= 1;
            } else if (!target.cards().empty() || playsColour) {
                evaluation += 1;
                if (oneChanceIn(10)) set(move, VNHGameStateMoveEmoticonSmile, "drawing card we can use");
            }
        }
        entry.setEvaluation(evaluation);
    }
}

// --- D. The choice ---

std::shared_ptr<VNHGameState> VNHComputerPlayerBehaviourOsgar1::gameStateCopy(const VNHGameState& gameState) const {
    const std::optional<Bytes> record = gameState.binaryRepresentation();
    if (!record) return nullptr;
    const PrivateRandomState keepTheSeededRun;
    return VNHGameState::initWithBinaryRepresentation(*record);
}

bool VNHComputerPlayerBehaviourOsgar1::bestAnswerDiscardsDrawnCard(VNHGameState& copy, const VNHGameMove& move) const {
    const auto& seat = copy.currentPlayer();
    const VNHCard* drawn = move.cardDrawn();
    const VNHCard* handCard = move.handcard();
    if (!seat || !drawn || !handCard) return false;
    auto& pile = copy.expeditionDrawPiles()[drawn->expeditionType()];
    const auto onPile = std::find(pile.begin(), pile.end(), drawn);
    if (onPile == pile.end()) return false;

    // The copy stands for a fresh one on every pass: what is changed here is
    // put back before returning (the whole seat, so its hand keeps its order).
    const VNHGamePlayer seatBefore = *seat;
    const VNHGameState::Pile pileBefore = pile;
    seat->discardHandCard(handCard);
    seat->receiveHandCard(drawn);
    pile.erase(onPile);

    bool discards = false;
    {
        VNHComputerPlayerPossibleMoves answers(copy.shared_from_this());
        ratePossibleMovesCollection(answers, nullptr);
        for (const auto& answer : answers.bestMoves()) {
            if (answer.gameMove().cardDiscarded() == drawn) discards = true;
        }
    }
    *seat = seatBefore;
    pile = pileBefore;
    return discards;
}

std::optional<VNHGameMove> VNHComputerPlayerBehaviourOsgar1::calculateMoveForCurrentPlayerInGameFlowController(
    const VNHGameFlowController& controller) const {
    const std::shared_ptr<VNHGameState> gameState = controller.gameState();
    if (!gameState) return std::nullopt;
    VNHComputerPlayerPossibleMoves moves(gameState);
    ratePossibleMovesCollection(moves, nullptr);
    std::optional<VNHComputerPlayerEvaluatedMove> best = moves.bestEvaluatedMove();
    if (!best) return std::nullopt;

    // A card taken from a discard pile that the best answer would throw away
    // again is not worth the turn. One copy of the game serves every pass.
    std::shared_ptr<VNHGameState> copy;
    while (best->isDrawingFromTable() && std::isfinite(best->evaluation())) {
        if (!copy) copy = gameStateCopy(*gameState);
        if (!copy) {
            platform::logf("%s no copy of the game for the look-ahead", kCalculateMove);
            break;
        }
        if (!bestAnswerDiscardsDrawnCard(*copy, best->gameMove())) break;
        VNHComputerPlayerEvaluatedMove* entry = sameEntry(moves.possibleMoves(), best->gameMove());
        if (!entry) break;
        entry->setEvaluation(entry->evaluation() - 10);
        best = moves.bestEvaluatedMove();
    }

    VNHGameMove chosen = best->gameMove();
    chooseEmoticonForMove(chosen, moves);
    return chosen;
}

void VNHComputerPlayerBehaviourOsgar1::chooseEmoticonForMove(VNHGameMove& move,
                                                             const VNHComputerPlayerPossibleMoves& moves) const {
    const auto& gameState = moves.gameState();
    if (!gameState) return;
    // The move's rating as the list holds it (after the look-ahead's
    // corrections); a move the list does not hold counts as rated 0.
    const VNHComputerPlayerEvaluatedMove* entry = sameEntry(moves.possibleMoves(), move);
    chooseEmoticonForMove(move, entry ? entry->evaluation() : 0.0, *gameState, int64_t(gameState->drawPile().size()));
}

// --- E. The final emoticon ---

void VNHComputerPlayerBehaviourOsgar1::chooseEmoticonForMove(VNHGameMove& move, double evaluation,
                                                             const VNHGameState& gameState, int64_t n) const {
    std::vector<std::string> reasons;
    auto set = [&](uint8_t emoticon, const std::string& reason) {
        move.setEmoticonType(emoticon);
        DEBUG_logEmoteForMove(move, reason, reasons);
    };
    const auto& seat = gameState.currentPlayer();
    const auto other = gameState.nonCurrentPlayer();
    if (!seat || !other) return;

    if (evaluation < 0 && oneChanceIn(10)) set(VNHGameStateMoveEmoticonAngry, "playing negative rated move");  // 1
    const int64_t opp = other->currentScore();                                                    // 2
    int64_t mine = seat->currentScore();
    if (const VNHCard* x = move.cardPlayed()) {
        const auto& stack = seat->expeditionStackForExpeditionType(x->expeditionType());
        std::vector<const VNHCard*> cards = stack.cards();
        cards.push_back(x);
        mine = mine - stack.expeditionValue() + VNHExpeditionStack::expeditionValueForCards(cards);
    }
    const int64_t behind = opp - mine;
    const uint8_t emoticon = move.emoticonType();
    if (n <= 9 && behind >= 31 &&                                                                 // 3
        (emoticon == VNHGameStateMoveEmoticonSmile || emoticon == VNHGameStateMoveEmoticonWink ||
         emoticon == VNHGameStateMoveEmoticonTongue)) {
        move.setEmoticonType(VNHGameStateMoveEmoticonNone);
    }
    if (n <= 9 && behind > (n / 2) * 20 && oneChanceIn(5)) set(VNHGameStateMoveEmoticonAngry, "Too much behind!");  // 4
    if (n <= 2 && !move.isDrawCardFromDiscardPile()) {                                            // 5
        const int64_t d = mine - opp;
        uint8_t last = VNHGameStateMoveEmoticonAngry;
        if (d >= 31) {
            last = VNHGameStateMoveEmoticonTongue;
        } else if (d >= 1) {
            last = VNHGameStateMoveEmoticonSmile;
        } else if (d == 0) {
            last = VNHGameStateMoveEmoticonSurprised;
        } else if (d >= -30) {
            last = VNHGameStateMoveEmoticonSad;
        }
        set(last, platform::format("last move:, score diff %ld", d));
    }
}
