// Decides after a finished game which achievements made progress: counters
// from the play log and the final position are checked against every
// condition, progress goes to the achievement manager, and the level rises
// when the goals of the current level are complete.
//
// Threads: main thread, while the game state records its result (after the
// statistics took it in).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

class VNHGameState;
class VNHPlayer;

// What the conditions read of a finished game, from the local seat's view.
struct VNHFinishedGameCounters {
    bool won = false;
    int64_t ownScore = 0, opponentScore = 0;
    std::string opponentPlayerID;
    int discardDraws = 0, redraws = 0, ownDiscards = 0, leadingDiscards = 0;
    bool bigTurn = false;
    std::array<bool, 5> lateColour{};
    std::vector<int> ownDiscardedTens;  // colours of the discarded 10s
    int openedExpeditions = 0, expeditionsWithBets = 0, totalBets = 0, expeditionsOver10 = 0;
    bool negativeExpedition = false, no234 = true, sameOpening = true;
    std::array<int, 11> valueCounts{};
    std::array<int, 5> longestRun{}, progress{}, cardCount{}, betCount{};
    std::array<int64_t, 5> expeditionValue{};
    int discardPileCards = 0;
    std::array<bool, 5> handColours{};

    static VNHFinishedGameCounters forGameState(const VNHGameState& gameState);
    // Longest run of consecutive values in laying order (bets never extend one).
    static int longestRunForValues(const std::vector<int>& values);
};

class VNHLevelAchievementsCalculator {
public:
    // The ids newly completed by the game, in the order they were reported;
    // nothing (and nothing reported) when the local seat is not the local user.
    static std::optional<std::vector<std::string>> checkForAchievementsForFinishedGameState(VNHGameState& gameState);

    static void record(std::vector<std::string>& completed, double percent, const std::string& identifier,
                       VNHPlayer& player, const VNHGameState& gameState, bool levelBased);
};
