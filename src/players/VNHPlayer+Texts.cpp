// What the new-game screen, the statistics views and VoiceOver show of a
// player's strength: the skill as a percent (or unknown), trend and shield
// spoken, and the chalice of a level.
#include "platform/base/Bundle.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerStats.h"

namespace {

using platform::localized;

// The shield of a skill, as the shield view grades it: "1" wood below 0.2,
// "2" leather, "3" iron, "4" bronze, "5" silver below 0.9, "6" gold.
std::string shieldIdentifierForSkill(double skill) {
    if (skill < 0.2) return "1";
    if (skill < 0.4) return "2";
    if (skill < 0.6) return "3";
    if (skill < 0.8) return "4";
    if (skill < 0.9) return "5";
    return "6";
}

std::string accessibilityDescriptionForShieldIdentifier(const std::string& identifier) {
    static const char* const keys[] = {"ACCESS_SHIELD_WOOD",   "ACCESS_SHIELD_LEATHER", "ACCESS_SHIELD_IRON",
                                       "ACCESS_SHIELD_BRONZE", "ACCESS_SHIELD_SILVER",  "ACCESS_SHIELD_GOLD"};
    if (identifier.size() == 1 && identifier[0] >= '1' && identifier[0] <= '6') return localized(keys[identifier[0] - '1']);
    return localized("ACCESS_SHIELD_UNKNOWN");
}

std::string accessibilityDescriptionForTrend(double trend) {
    if (trend < 0.5) return localized("ACCESS_TREND_DESCENDING");
    if (trend > 0.5) return localized("ACCESS_TREND_ASCENDING");
    return localized("ACCESS_TREND_STABLE");
}

}  // namespace

const platform::NumberFormatter& VNHPlayer::playerSkillNumberFormatter() {
    static const platform::NumberFormatter* formatter = [] {
        auto* made = new platform::NumberFormatter(platform::NumberFormatter::Style::Percent);
        made->setMinimumFractionDigits(1);
        return made;
    }();
    return *formatter;
}

std::string VNHPlayer::unknownSkillLocalizedDisplayString() { return localized("GAME_END_SKILL_UNKNOWN"); }

std::string VNHPlayer::unknownSkillAccessibilityString() { return localized("ACCESS_SKILL_UNKNOWN"); }

bool VNHPlayer::isSkillKnown() const {
    auto stats = ensuredPlayerStatsRecord();
    return stats && stats->playerStatsStatus() == PlayerStatsStatusKnown;
}

std::string VNHPlayer::currentSkillLocalizedDisplayString() const {
    if (!isSkillKnown()) return unknownSkillLocalizedDisplayString();
    return playerSkillNumberFormatter().stringFromNumber(currentSkillRounded());
}

std::string VNHPlayer::localizedCurrentTrendAndSkillDescription() const {
    // The dash that shows an unknown skill is not read out.
    const std::string skill = isSkillKnown() ? currentSkillLocalizedDisplayString() : unknownSkillAccessibilityString();
    return skill + ", " + accessibilityDescriptionForTrend(skillTrend()) + ", " +
           accessibilityDescriptionForShieldIdentifier(shieldIdentifierForSkill(currentSkill()));
}

std::string VNHPlayer::chaliceImageForLevel(int64_t level) {
    if (level >= 1 && level <= 3) return "LevelChaliceWood.png";
    if (level >= 4 && level <= 6) return "LevelChaliceBronze.png";
    if (level >= 7 && level <= 9) return "LevelChaliceSilver.png";
    return "LevelChaliceGold.png";
}
