/*
 * Counts two-player results under each player's name and turns the counts into a text report.
 * registerResultForGameState enters a game twice, once from each seat, so one player's win is the
 * other's loss. neatDescription then reads the tallies without changing them. As the name is the
 * key, players of the same name share one entry.
 */
#include "screens/VNHDebugGameStatistics.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/Log.h"

namespace {

uint64_t total(const VNHDebugGameStatistics::CountedSet& set) {
    uint64_t n = 0;
    for (const auto& [name, count] : set) n += count;
    return n;
}

}  // namespace

VNHDebugGameStatistics::PlayerTally& VNHDebugGameStatistics::statsticsDictionaryForPlayer(const VNHGamePlayer& player) {
    return statistics_[player.playerName()];
}

void VNHDebugGameStatistics::registerResultForGameState(const VNHGameState& state) {
    const auto& seats = state.gamePlayers();
    // A game without exactly two filled seats is left out of both the tallies and the total.
    if (seats.size() != 2 || !seats[0] || !seats[1]) return;
    const int64_t score0 = seats[0]->currentScore(), score1 = seats[1]->currentScore();
    // -1 marks a tie, as it equals neither seat nor 1 - seat. With scores 310 and 295 the winner
    // is 0: seat 0 adds to its wins, and seat 1, where 1 - seat is 0, to its losses.
    const int winner = score0 > score1 ? 0 : score1 > score0 ? 1 : -1;
    for (int seat = 0; seat < 2; ++seat) {
        const auto& other = *seats[size_t(1 - seat)];
        PlayerTally& tally = statsticsDictionaryForPlayer(*seats[size_t(seat)]);
        CountedSet& set = winner == seat ? tally.wins : winner == 1 - seat ? tally.losses : tally.ties;
        ++set[other.playerName()];
    }
    // Goes up once per game, although the loop has just made two entries.
    ++totalGameCount_;
}

std::string VNHDebugGameStatistics::neatDescription() const {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "\n===== %lu games played =====", static_cast<unsigned long>(totalGameCount_));
    std::string out = buffer;
    std::vector<std::pair<std::string, const PlayerTally*>> players;
    for (const auto& [name, tally] : statistics_) players.emplace_back(name, &tally);
    // Fewest wins first, so the strongest player is printed last; the stable sort keeps the map's
    // name order among equals.
    std::stable_sort(players.begin(), players.end(),
                     [](const auto& a, const auto& b) { return total(a.second->wins) < total(b.second->wins); });
    for (const auto& [name, tally] : players) {
        const uint64_t wins = total(tally->wins), ties = total(tally->ties), losses = total(tally->losses);
        // Ties count as games played: 6 wins, 1 tie and 3 losses make 10 games and 60.00 %.
        const uint64_t games = wins + ties + losses;
        // A player looked up but never counted has no games: 0 %, not a division by zero.
        const double percent = games ? 100.0 * double(wins) / double(games) : 0.0;
        std::string opponents;
        if (shouldLogOpponents_) {
            // Merges the three outcomes, so 2 wins and 1 loss against one opponent show as a
            // single entry of 3.
            CountedSet all;
            for (const CountedSet* set : {&tally->wins, &tally->ties, &tally->losses})
                for (const auto& [opponent, count] : *set) all[opponent] += count;
            std::vector<std::pair<std::string, uint64_t>> sorted(all.begin(), all.end());
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            std::string list;
            for (const auto& [opponent, count] : sorted) {
                std::snprintf(buffer, sizeof buffer, "%3lu ", static_cast<unsigned long>(count));
                list += (list.empty() ? "" : ", ") + std::string(buffer) + opponent;
            }
            opponents = " [" + list + "]";
        }
        std::snprintf(buffer, sizeof buffer, "   %4lu of %4lu (%2lu tied) %02.2f%% ", static_cast<unsigned long>(wins),
                      static_cast<unsigned long>(games), static_cast<unsigned long>(ties), percent);
        // The name is appended as a string, not printed into the buffer, so a long one is not cut
        // off.
        out += "\n" + std::string(buffer) + name + "  " + opponents;
    }
    return out;
}

void VNHDebugGameStatistics::logNeatDescription() const { platform::logf("%@", neatDescription()); }
