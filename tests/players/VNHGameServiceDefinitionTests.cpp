// The game as the game service is configured for it, read from the bundle:
// every achievement with its texts in both languages as the bundle's tables
// hold them, the goals of levels 2 to 10 hidden, and the ten leaderboards
// titled in both languages; the service takes it as it is.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/SqliteDatabase.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameServiceDefinition.h"
#include "support/TestSupport.h"

namespace {

using platform::gamekit::ServiceGameDefinition;

// The bundle's own table of a language: id -> (title, achieved, unachieved).
std::map<std::string, std::array<std::string, 3>> table(const std::string& language) {
    std::map<std::string, std::array<std::string, 3>> out;
    const auto bytes = platform::readFile(platform::Bundle::main().bundlePath() + "/" + language +
                                          ".lproj/AchievementDescriptions.json");
    const auto parsed = bytes ? platform::parseJson(*bytes) : std::nullopt;
    if (!parsed || !parsed->asArray()) return out;
    for (const auto& entry : *parsed->asArray())
        out[entry["id"].stringValue()] = {entry["title"].stringValue(), entry["achievedDescription"].stringValue(),
                                          entry["unachievedDescription"].stringValue()};
    return out;
}

TEST(GameServiceDefinition, EveryAchievementInBothLanguagesAndTheTenBoards) {
    auto game = VNHGameServiceDefinition(platform::Bundle::main());
    ASSERT_TRUE(game);
    EXPECT_EQ(game->gameID, platform::Bundle::main().bundleIdentifier());
    EXPECT_EQ(game->defaultLanguage, "en");

    const auto& ids = VNHAchievementManager::allAchievementIdentifiers();
    ASSERT_EQ(game->achievements.size(), 98u);
    size_t hidden = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto& a = game->achievements[i];
        SCOPED_TRACE(a.identifier);
        EXPECT_EQ(a.identifier, ids[i]);
        EXPECT_EQ(a.maximumPoints, 10);
        // Rows of the level table: three goals and the level achievement;
        // the goals of the levels after the first wait for their level.
        EXPECT_EQ(a.hidden, i >= 4 && i < 40 && i % 4 != 3);
        hidden += a.hidden;
        for (const std::string language : {"en", "de"}) {
            const auto texts = table(language);
            auto found = texts.find(a.identifier);
            ASSERT_NE(found, texts.end()) << language;
            ASSERT_EQ(a.texts.count(language), 1u) << language;
            const auto& t = a.texts.at(language);
            EXPECT_EQ(t.title, found->second[0]);
            EXPECT_EQ(t.achievedDescription, found->second[1]);
            EXPECT_EQ(t.unachievedDescription, found->second[2]);
            EXPECT_FALSE(t.title.empty());
        }
    }
    EXPECT_EQ(hidden, 27u);

    std::set<std::string> boards;
    for (const auto& board : game->leaderboards) {
        boards.insert(board.identifier);
        EXPECT_EQ(board.titles.size(), 2u) << board.identifier;
    }
    EXPECT_EQ(boards, (std::set<std::string>{"VNHOnlineGamesWon", "VNHOnlineCurrentSkill", "VNHOnlineBestSkill",
                                             "VNHOnlineCurrentPoints", "VNHOnlineTotalPoints", "LocalGamesWon",
                                             "VNHLocalCurrentSkill", "VNHLocalBestSkill", "VNHLocalCurrentPoints",
                                             "VNHLocalTotalPoints"}));

    // The service takes it whole, once.
    testsupport::TempDir dir;
    platform::gamekit::GameServiceCore core(std::make_shared<platform::gamekit::SqliteDatabase>(dir.path() + "/s.sqlite"));
    auto registered = core.registerGame(*game);
    ASSERT_TRUE(registered.ok()) << registered.error->message;
    EXPECT_TRUE(*registered.value);
    EXPECT_FALSE(*core.registerGame(*VNHGameServiceDefinition(platform::Bundle::main())).value);
}

TEST(GameServiceDefinition, ABundleWithoutTablesGivesNoneAndSaysWhy) {
    testsupport::TempDir empty;
    platform::Bundle bundle(empty.path());
    std::string why;
    EXPECT_EQ(VNHGameServiceDefinition(bundle, &why), nullptr);
    EXPECT_NE(why.find(empty.path()), std::string::npos) << why;
}

}  // namespace
