// Tallies the results of many games per player (by name) and prints a summary:
// a developer's tool for runs of computer against computer. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class VNHGamePlayer;
class VNHGameState;

class VNHDebugGameStatistics {
public:
    // Opponent name -> number of games.
    using CountedSet = std::map<std::string, uint64_t>;
    struct PlayerTally {
        CountedSet wins, losses, ties;
    };

    std::map<std::string, PlayerTally>& statsticsPerPlayer() { return statistics_; }
    uint64_t totalGameCount() const { return totalGameCount_; }
    bool shouldLogOpponents() const { return shouldLogOpponents_; }
    void setShouldLogOpponents(bool log) { shouldLogOpponents_ = log; }

    // The seat's entry, created empty when absent.
    PlayerTally& statsticsDictionaryForPlayer(const VNHGamePlayer& player);
    // Counts a finished game: the seat with the higher score won, equal scores tie.
    void registerResultForGameState(const VNHGameState& state);
    std::string neatDescription() const;
    void logNeatDescription() const;

private:
    std::map<std::string, PlayerTally> statistics_;
    uint64_t totalGameCount_ = 0;
    bool shouldLogOpponents_ = false;
};
