/*
 * Rates a finished game for the local user in two stages. The play log and the final stacks are
 * first reduced to a plain struct of counters; conditions on these, on both players' skills and on
 * the running totals then go through one lambda to record(), which reports to the achievement
 * manager and collects the newly completed ids. In a won local game the level goals come first,
 * because the level loop reads their progress back from the manager and may raise the player's
 * level. The remaining checks apply to local and online games alike.
 */
#include "players/VNHLevelAchievementsCalculator.h"

#include <algorithm>
#include <set>

#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

// Compares each value with the one before it, so a gap starts again at 1. For 0, 0, 2, 3, 4, 7 the
// run goes 1, 1, 1, 2, 3, 1 and the result is 3. An empty list gives 0, any other at least 1.
int VNHFinishedGameCounters::longestRunForValues(const std::vector<int>& values) {
    int longest = 0, run = 0, previous = -1;
    for (int value : values) {
        run = (value != 0 && previous >= 0 && value == previous + 1) ? run + 1 : 1;
        previous = value;
        longest = std::max(longest, run);
    }
    return longest;
}

VNHFinishedGameCounters VNHFinishedGameCounters::forGameState(const VNHGameState& gameState) {
    VNHFinishedGameCounters c;
    auto me = gameState.myGamePlayer();
    auto opponent = gameState.opponentGamePlayer();
    // Without a local seat the defaults are returned; won is false in them, which switches off the
    // conditions that need a win.
    if (!me) return c;
    c.ownScore = me->currentScore();
    c.opponentScore = opponent ? opponent->currentScore() : 0;
    // A tie is not a win. A missing opponent counts as a score of 0.
    c.won = c.ownScore > c.opponentScore;
    if (opponent && opponent->player()) c.opponentPlayerID = opponent->player()->playerID();

    // The moves of the local seat's player, in play order.
    std::set<const VNHCard*> discardedByMe;
    bool leading = true, first = true;
    int64_t previousTotal = 0;
    std::array<bool, 5> played{};
    for (const auto& move : gameState.playLog()) {
        const auto& seat = move.gamePlayer();
        if (!seat || seat->player() != me->player()) continue;
        if (move.isDrawCardFromDiscardPile()) {
            ++c.discardDraws;
            // Matches the card by address against the player's own earlier discards. Cards are not
            // removed from the set, so drawing the same one back twice counts twice.
            if (discardedByMe.count(move.cardDrawn())) ++c.redraws;
        }
        if (move.cardDiscarded()) {
            ++c.ownDiscards;
            discardedByMe.insert(move.cardDiscarded());
            // Counts discards only up to the player's first played card; the flag is not raised
            // again after that.
            if (leading) ++c.leadingDiscards;
            if (move.cardDiscarded()->cardValue() == 10) c.ownDiscardedTens.push_back(move.cardDiscarded()->expeditionType());
        }
        if (const VNHCard* card = move.cardPlayed()) {
            leading = false;
            const int colour = card->expeditionType();
            // Only the first card of a colour decides whether it was opened late, so later plays
            // do not change the answer.
            if (!played[colour]) {
                played[colour] = true;
                c.lateColour[colour] = move.remainingDrawPileCountBeforeMove() <= 10;
            }
        }
        // Compares the totals after two successive moves of this player: going from -20 to 40 is a
        // gain of 60 and counts. The first move only sets the baseline, which is why the total is
        // stored on every pass.
        if (!first && move.updatedPlayerTotalScore() - previousTotal >= 60) c.bigTurn = true;
        previousTotal = move.updatedPlayerTotalScore();
        first = false;
    }

    for (int colour = 0; colour < VNHExpeditionTypeCount; ++colour) {
        const auto& stack = me->expeditions()[colour];
        const auto& cards = stack.cards();
        c.cardCount[colour] = int(cards.size());
        c.betCount[colour] = int(VNHExpeditionStack::betCountForCards(cards));
        c.progress[colour] = int(VNHExpeditionStack::expeditionProgressForCards(cards));
        c.expeditionValue[colour] = stack.expeditionValue();
        if (!cards.empty()) ++c.openedExpeditions;
        if (c.betCount[colour] > 0) ++c.expeditionsWithBets;
        c.totalBets += c.betCount[colour];
        if (!cards.empty() && stack.expeditionValue() > 10) ++c.expeditionsOver10;
        if (stack.expeditionValue() < 0) c.negativeExpedition = true;
        std::vector<int> values;
        for (const VNHCard* card : cards) {
            const int value = card->cardValue();
            values.push_back(value);
            // The range check also keeps the index inside the eleven entries of valueCounts.
            if (value >= 2 && value <= 10) ++c.valueCounts[value];
            if (value >= 2 && value <= 4) c.no234 = false;
        }
        c.longestRun[colour] = longestRunForValues(values);
        const bool opponentOpened = opponent && !opponent->expeditions()[colour].cards().empty();
        // One colour opened by only one side is enough to clear the flag. Without an opponent, any
        // colour the player opened clears it.
        if (opponentOpened != !cards.empty()) c.sameOpening = false;
        c.discardPileCards += int(gameState.expeditionDrawPiles()[colour].size());
    }
    for (const VNHCard* card : me->handCards()) c.handColours[card->expeditionType()] = true;
    return c;
}

// An id already in the list is skipped, so it is neither reported nor listed twice. Level-based
// ids are dropped unless the game type is 0, and go through the manager's conditional call, which
// also gets the player. The id is added only when the manager says this report completed it.
void VNHLevelAchievementsCalculator::record(std::vector<std::string>& completed, double percent,
                                            const std::string& identifier, VNHPlayer& player,
                                            const VNHGameState& gameState, bool levelBased) {
    if (std::find(completed.begin(), completed.end(), identifier) != completed.end()) return;
    auto manager = VNHAchievementManager::achievementManager();
    bool newlyCompleted;
    if (levelBased) {
        if (gameState.gameType() != 0) return;
        newlyCompleted = manager->conditionallyReportProgress(percent, identifier, player);
    } else {
        newlyCompleted = manager->reportProgress(percent, identifier);
    }
    if (newlyCompleted) completed.push_back(identifier);
}

std::optional<std::vector<std::string>> VNHLevelAchievementsCalculator::checkForAchievementsForFinishedGameState(
    VNHGameState& gameState) {
    auto seat = gameState.myGamePlayer();
    auto player = seat ? std::dynamic_pointer_cast<VNHPlayer>(seat->player()) : nullptr;
    // Distinct from an empty list, which means that the game was rated but completed nothing new.
    if (!player || !player->isMe()) return std::nullopt;
    auto opponentSeat = gameState.opponentGamePlayer();
    auto opponent = opponentSeat ? std::dynamic_pointer_cast<VNHPlayer>(opponentSeat->player()) : nullptr;

    std::vector<std::string> A;
    const auto c = VNHFinishedGameCounters::forGameState(gameState);
    const bool local = gameState.gameType() == 0;
    auto manager = VNHAchievementManager::achievementManager();
    // A false condition reports nothing at all, not a progress of 0. The percentage defaults to
    // 100 for goals that are either met or not.
    auto report = [&](bool condition, const std::string& id, bool levelBased, double percent = 100) {
        if (condition) record(A, percent, id, *player, gameState, levelBased);
    };
    auto any = [](const auto& values, auto predicate) { return std::any_of(values.begin(), values.end(), predicate); };

    if (local) {
        // Has to come before the level loop, which compares its index with the player's current
        // level.
        player->ensureLevelIsUpToDate();
        if (c.won) {
            const auto& o = c.opponentPlayerID;
            report(c.discardDraws >= 1, "VNHDrawCard", true);
            report(c.redraws >= 1, "VNHRedrawOwnDiscardedCard", true);
            report(o == "AI:1", "VNHDefeatAI1", true);
            report(o == "AI:M2", "VNHDefeatAI2", true);
            report(o == "AI:M1", "VNHDefeatAI3", true);
            report(o == "AI:T1", "VNHDefeatAI4", true);
            report(c.ownScore >= 40, "VNHScore1", true);
            report(c.ownScore - c.opponentScore > 20, "VNHPointDifference1", true);
            report(c.ownDiscards >= 8, "VNHDiscardMinCards1", true);
            report(c.ownDiscards == 0, "VNHNoDiscard", true);
            report(c.discardDraws >= 8, "VNHPlayMinTurns1", true);
            report(c.leadingDiscards >= 5, "VNHDontPlayCardsAtBeginning1", true);
            report(any(c.longestRun, [](int run) { return run >= 4; }), "VNHConsecutiveCards1", true);
            report(any(c.cardCount, [](int n) { return n >= 8; }), "VNH8CardsInExpedition", true);
            report(any(c.betCount, [](int n) { return n == 3; }), "VNH3BetsInExpedition", true);
            report(c.openedExpeditions == 2, "VNH2Rows", true);
            report(c.openedExpeditions == 3, "VNH3Rows", true);
            report(c.openedExpeditions == 4, "VNH4Rows", true);
            report(c.openedExpeditions == 5, "VNH5Rows", true);
            report(c.expeditionsOver10 <= 1, "VNHOnly1ExpeditionOver9Points", true);
            report(c.expeditionsWithBets == c.openedExpeditions, "VNHStartAllExpeditionsWithBets", true);
            report(c.no234, "VNHDontPlay234", true);
            report(c.totalBets == 0, "VNHNoBets", true);
            report(c.totalBets >= 6, "VNHMinimumBets1", true);
            report(any(c.valueCounts, [](int n) { return n >= 4; }), "VNH4OfAKind", true);
            report(c.valueCounts[10] == 0, "VNHNoTens", true);
            report(c.sameOpening, "VNHOpenSameExpeditionsAsOpponent", true);
            report(!c.negativeExpedition, "VNHNoNegativeExpeditions", true);
            report(c.discardPileCards == 0, "VNHNoCardsLeftInDiscardPiles", true);
            // Possible inside this block because a win only needs the higher score: -5 against -12
            // is one.
            report(c.ownScore < 0, "VNHNegativePoints", true);

            // The level pass: every level up to the current one, and on into
            // the next when this game completed the current one.
            for (uint64_t i = 0;; ++i) {
                // A row holds three goal ids followed by the id of the level itself. No row means
                // that the levels have run out, which ends the loop.
                auto row = manager->achievementIdentifiersForLevelIndex(i);
                if (!row) break;
                int done = 0;
                for (size_t g = 0; g < 3; ++g) done += manager->progressOfAchievementIdentifier((*row)[g]) >= 100.0;
                // The three goals give 0, 33, 66 or 99; the last is lifted to exactly 100 so that
                // the comparison below can rely on it.
                double p = 33.0 * done;
                if (p > 98) p = 100;
                const std::string& levelID = (*row)[3];
                manager->reportProgress(p, levelID);
                // Levels below the current one are reported again but not added to the list here.
                // For the current one the update must happen before the index is read again below.
                // If level 4 is complete and the player moves up to 5, the loop goes on to 5; if
                // the index stays at 4, it stops.
                if (p == 100 && i >= player->currentLevelIndex()) {
                    if (std::find(A.begin(), A.end(), levelID) == A.end()) A.push_back(levelID);
                    player->ensureLevelIsUpToDate();
                }
                auto me = VNHPlayerManager::playerManager()->myPlayer();
                if (!me || i >= me->currentLevelIndex()) break;
            }
        }
    }

    if (c.won) {
        const bool complete = any(c.progress, [](int p) { return p >= 54; });
        bool thirteen = false;
        // Both conditions must hold in the same colour; full progress in one and three bets in
        // another do not count.
        for (int colour = 0; colour < 5; ++colour) thirteen |= c.progress[colour] >= 54 && c.betCount[colour] == 3;
        const auto& p = c.progress;
        bool late = false;
        // A colour opened late counts only if its expedition did not end below zero.
        for (int colour = 0; colour < 5; ++colour) late |= c.lateColour[colour] && c.expeditionValue[colour] >= 0;
        const int eightCards = int(std::count_if(c.cardCount.begin(), c.cardCount.end(), [](int n) { return n >= 8; }));
        // The set removes repeats, so a ten that was discarded, drawn back and discarded again
        // counts as one colour.
        const std::set<int> tens(c.ownDiscardedTens.begin(), c.ownDiscardedTens.end());
        report(c.openedExpeditions == 1, "VNH1Row", false);
        report(c.openedExpeditions == 0, "VNH0Rows", false);
        report(complete, "VNH2TO10", false);
        report(thirteen, "VNH13CardsInExpedition", false);
        // Progress must rise to the middle colour and fall evenly on both sides: 5, 9, 14, 9, 5
        // passes, while 5, 9, 9, 9, 5 fails because the middle is not higher.
        report(p[0] == p[4] && p[0] < p[1] && p[1] == p[3] && p[1] < p[2], "VNHCardPlayedLikeAPyramid", false);
        report(late, "VNHLateInTheGame", false);
        report(std::all_of(c.handColours.begin(), c.handColours.end(), [](bool b) { return b; }), "VNHRainbow", false);
        report(eightCards >= 2, "VNH8CardsInTwoExpeditions", false);
        report(tens.size() >= 2, "VNH10DiscardedInTwoExpeditions", false);
        report(c.bigTurn, "VNH60PointsInOneTurn", false);
        report(c.valueCounts[2] >= 5, "VNH2PlayedInAllExpeditions", false);
    }

    static const char* const rows[] = {"VNHYellowRowComplete", "VNHBlueRowComplete", "VNHWhiteRowComplete",
                                       "VNHGreenRowComplete", "VNHRedRowComplete"};
    // Stands outside the block for won games, so a complete row counts after a loss or a tie too.
    // The names above are in the order of the colour index.
    for (int colour = 0; colour < 5; ++colour) report(c.progress[colour] >= 54, rows[colour], false);

    // Own shields.
    const std::string suffix = local ? "" : "Online";
    const double s = player->currentSkillRounded();
    // Each shield measures how far the skill has come through its own step. A skill of 0.3 gives
    // 150 here and 50 for the next shield; values above 100 are passed on uncapped. The last step
    // is only 0.1 wide, so it is full at 0.9.
    report(true, "VNHLeatherShield" + suffix, false, s * 100 / 0.2);
    report(s >= 0.2, "VNHIronShield" + suffix, false, (s - 0.2) * 100 / 0.2);
    report(s >= 0.4, "VNHBronzeShield" + suffix, false, (s - 0.4) * 100 / 0.2);
    report(s >= 0.6, "VNHSilverShield" + suffix, false, (s - 0.6) * 100 / 0.2);
    report(s >= 0.8, "VNHGoldenShield" + suffix, false, (s - 0.8) * 100 / 0.1);

    // Persona shields: each covers one step of the persona's skill down.
    if (opponent) {
        const double o = opponent->currentSkillRounded();
        const std::string& id = c.opponentPlayerID;
        struct Shield { const char* persona; const char* achievement; double limit, top, bottom; };
        static const Shield shields[] = {
            {"AI:1", "VNHQuennelWoodenShield", 0.35, 0.35, 0.2},
            {"AI:M2", "VNHHalvikWoodenShield", 0.4, 0.4, 0.2},
            {"AI:M2", "VNHHalvikLeatherShield", 0.57, 0.57, 0.4},
            {"AI:M1", "VNHTolmarWoodenShield", 0.4, 0.4, 0.2},
            {"AI:M1", "VNHTolmarLeatherShield", 0.6, 0.6, 0.4},
            // The persona starts at 0.64, the step is measured from 0.65.
            {"AI:M1", "VNHTolmarIronShield", 0.64, 0.65, 0.6},
            {"AI:T1", "VNHHallendrupWoodenShield", 0.4, 0.4, 0.2},
            {"AI:T1", "VNHHallendrupLeatherShield", 0.6, 0.6, 0.4},
            {"AI:T1", "VNHHallendrupIronShield", 0.8, 0.8, 0.6},
            {"AI:T1", "VNHHallendrupBronzeShield", 0.88, 0.88, 0.8},
        };
        // The result of the game plays no part here, only who the opponent was and how low its
        // skill now stands. For "AI:1" at 0.275 the progress is 0.075 of a step of 0.15, or 50.
        // The row with limit 0.64 and top 0.65 begins just above 20, since 0.01 of its 0.05 is
        // already covered at the limit.
        for (const auto& shield : shields)
            report(id == shield.persona && o < shield.limit, shield.achievement, false,
                   (shield.top - o) * 100 / (shield.top - shield.bottom));
    }

    // Totals.
    const auto stats = player->ensuredPlayerStats();
    const std::string where = local ? "Local" : "Online";
    // The goal is 100 ties, so the count is already the percentage.
    report(true, "VNHGamesTied" + where + "100", false, double(stats.totalTie));
    // One total feeds all the goals: 250 wins give 2500 for the goal of 10 and 25 for that of
    // 1000. The cast to an integer keeps decimals out of the id.
    for (double n : {10.0, 100.0, 1000.0, 10000.0, 100000.0})
        report(true, "VNHWon" + where + std::to_string(int64_t(n)), false, stats.totalWin * 100 / n);
    for (double n : {100.0, 1000.0, 10000.0, 100000.0, 1000000.0})
        report(true, "VNHPoints" + where + std::to_string(int64_t(n)), false, double(stats.totalScore) * 100 / n);
    return A;
}
