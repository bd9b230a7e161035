// Head-to-head statistics of one player against one opponent (entity
// "VNHPairingStats"), counted from the side of `myPlayerID`: one record per
// pair of ids. The local player's records are updated after every finished
// game; an opponent's snapshot from an online match may mirror into them.
// Also the spoken summary of the pairing for VoiceOver.
//
// Main thread only, like every object of the game manager's context.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/NumberFormatter.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectModel.h"

class VNHPairingStats : public platform::ManagedObject {
public:
    static constexpr const char* kEntityName = "VNHPairingStats";
    // The entity as the game store's model declares it; totals start at zero.
    static platform::EntityDescription entityDescription();

    std::string myPlayerID() const { return stringForKey("myPlayerID"); }
    void setMyPlayerID(const std::string& value) { setValueForKey("myPlayerID", value); }
    std::string opponentPlayerID() const { return stringForKey("opponentPlayerID"); }
    void setOpponentPlayerID(const std::string& value) { setValueForKey("opponentPlayerID", value); }
    int32_t totalWin() const { return int32_t(integerForKey("totalWin")); }
    void setTotalWin(int32_t value) { setValueForKey("totalWin", value); }
    int32_t totalTie() const { return int32_t(integerForKey("totalTie")); }
    void setTotalTie(int32_t value) { setValueForKey("totalTie", value); }
    int32_t totalLoss() const { return int32_t(integerForKey("totalLoss")); }
    void setTotalLoss(int32_t value) { setValueForKey("totalLoss", value); }
    int64_t totalLocalScore() const { return integerForKey("totalLocalScore"); }
    void setTotalLocalScore(int64_t value) { setValueForKey("totalLocalScore", (long long)value); }
    int64_t totalOpponentScore() const { return integerForKey("totalOpponentScore"); }
    void setTotalOpponentScore(int64_t value) { setValueForKey("totalOpponentScore", (long long)value); }

    // totalWin + totalTie + totalLoss.
    uint64_t totalGames() const;

    // --- Display texts ---
    // Percent style, made once.
    static const platform::NumberFormatter& winQuotePercentFormatter();
    // n / totalGames as a percent text; the text of 0 without games.
    std::string totalQuoteForGameCount(int64_t n) const;
    // "3 games (75%)": the counted games and their quote.
    std::string combinedValueAndQuoteForGameCount(int64_t n) const;
    // The spoken summary: wins, losses, ties and games, and the points of both sides.
    std::string localizedDescription() const;
};
