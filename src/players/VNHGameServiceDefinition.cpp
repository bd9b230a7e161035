/*
 * Sets up the service's description of the game from two sources: the achievement manager's
 * identifier list fixes which achievements exist, and the bundle's language folders add the words.
 * The achievements are entered first without texts, because the tables are matched to them by
 * identifier. One pass over the languages then fills in the texts and builds the leaderboards as
 * it goes. A language that lacks either file adds nothing from it, but at least one achievement
 * table must be readable.
 */
#include "players/VNHGameServiceDefinition.h"

#include <algorithm>
#include <set>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/StringsFile.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHLeaderboardReconciler.h"

using namespace platform::gamekit;

namespace {

constexpr int64_t kPointsPerAchievement = 10;
constexpr size_t kLevels = 10, kRowLength = 4;  // the level table: three goals and the level achievement per row

// The goals of every level but the first wait for their level.
std::set<std::string> hiddenAchievements() {
    // Relies on the identifier list being laid out in rows of four, level by level. Level index 1
    // hides entries 4, 5 and 6 and leaves entry 7, its level achievement, visible; the last index
    // read is 38.
    std::set<std::string> hidden;
    const auto& all = VNHAchievementManager::allAchievementIdentifiers();
    for (size_t level = 1; level < kLevels; ++level)
        for (size_t goal = 0; goal + 1 < kRowLength; ++goal) hidden.insert(all[level * kRowLength + goal]);
    return hidden;
}

// A missing or non-string value becomes empty text, so an incomplete entry is still taken.
std::string text(const platform::Value& entry, const char* key) {
    const platform::Value& v = entry[key];
    return v.isString() ? v.stringValue() : std::string();
}

}  // namespace

std::shared_ptr<const ServiceGameDefinition> VNHGameServiceDefinition(const platform::Bundle& bundle, std::string* why) {
    auto game = std::make_shared<ServiceGameDefinition>();
    game->gameID = bundle.bundleIdentifier();
    game->defaultLanguage = "en";
    const auto& identifiers = VNHAchievementManager::allAchievementIdentifiers();
    const auto hidden = hiddenAchievements();
    for (const auto& identifier : identifiers)
        game->achievements.push_back({identifier, kPointsPerAchievement, hidden.count(identifier) > 0, {}});

    bool anyTable = false;
    for (const std::string& language : bundle.localizations()) {
        const std::string folder = bundle.bundlePath() + "/" + language + ".lproj/";
        platform::Error error;
        const auto bytes = platform::readFile(folder + "AchievementDescriptions.json", &error);
        const auto table = bytes ? platform::parseJson(*bytes, &error) : std::nullopt;
        if (table && table->asArray()) {
            anyTable = true;
            for (const platform::Value& entry : *table->asArray()) {
                const std::string id = text(entry, "id");
                // An entry whose id matches no achievement is ignored, and a repeated id
                // overwrites the earlier texts for that language.
                for (auto& a : game->achievements)
                    if (a.identifier == id)
                        a.texts[language] = {text(entry, "title"), text(entry, "achievedDescription"),
                                             text(entry, "unachievedDescription")};
            }
        }
        const auto strings = platform::StringsFile::readFile(folder + "Localizable.strings");
        for (const char* prefix : {"VNHOnline", "VNHLocal"})
            for (const char* suffix : VNHLeaderboardReconciler::suffixes()) {
                const std::string board = VNHLeaderboardReconciler::boardID(prefix, suffix);
                auto at = std::find_if(game->leaderboards.begin(), game->leaderboards.end(),
                                       [&board](const auto& b) { return b.identifier == board; });
                // The board is added before the string table is checked, so it exists even without
                // a title. The iterator returned by insert replaces the old one, which the
                // insertion may invalidate.
                if (at == game->leaderboards.end()) at = game->leaderboards.insert(at, {board, {}});
                if (!strings) continue;
                const auto title = strings->find("LEADERBOARD_" + board);
                if (title != strings->end()) at->titles[language] = title->second;
            }
    }
    if (!anyTable) {
        if (why) *why = "no achievement table in the bundle at " + bundle.bundlePath();
        return nullptr;
    }
    return game;
}
