#include <gtest/gtest.h>

#include <algorithm>

#include "AchievementTestSupport.h"
#include "PlayerTestSupport.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "players/DWKAchievementDescription.h"
#include "support/TestSupport.h"

using achievementtest::FakeAchievementGameCenter;

namespace {

class AchievementManagerTest : public playertest::PlayerTest {
protected:
    // The user defaults are cleared and the service is put in place before a manager exists. The
    // first call of manager() creates it, so a test can still set the sign-in state or a stored
    // date that the manager reads at its start.
    void SetUp() override {
        PlayerTest::SetUp();
        platform::UserDefaults::standard().resetForTesting();
        service = std::make_shared<FakeAchievementGameCenter>();
        VNHAchievementManager::resetSharedInstance();
        VNHAchievementManager::setGameCenter(service);
    }
    // The manager goes before its service is taken away, and the base class comes last because it
    // removes the home and the other shared objects.
    void TearDown() override {
        VNHAchievementManager::resetSharedInstance();
        VNHAchievementManager::setGameCenter(nullptr);
        platform::UserDefaults::standard().resetForTesting();
        PlayerTest::TearDown();
    }
    std::shared_ptr<VNHAchievementManager> manager() { return VNHAchievementManager::achievementManager(); }
    // The player signs in and the progress the service holds for him arrives.
    void signIn(const std::string& id, std::vector<std::pair<std::string, double>> held = {}) {
        // Set before manager() is called, because that call may create the manager, which then
        // starts with this player already signed in.
        service->authenticated = true;
        service->localID = id;
        manager()->checkForChangedGameCenterPlayer();
        // In a helper a failed ASSERT ends only the helper; the calling test runs on with the
        // failure recorded.
        ASSERT_FALSE(service->pendingProgressLoads.empty());
        auto load = service->pendingProgressLoads.back();
        // Taken off the list before it is answered, so a later sign-in in the same test can't
        // answer this load a second time.
        service->pendingProgressLoads.pop_back();
        // No error means the load succeeded; an empty list then says that the service holds no
        // progress for the player.
        load(std::move(held), std::nullopt);
        // The descriptions asked for with it (none new).
        auto descriptions = std::move(service->pendingDescriptionLoads);
        // The list was moved into a local first, so a load started by one of these answers can't
        // grow the vector being walked.
        for (auto& answer : descriptions) answer({}, std::nullopt);
    }
    std::shared_ptr<FakeAchievementGameCenter> service;
};

TEST_F(AchievementManagerTest, StoredProgressOnlyGrowsButEveryValueIsReported) {
    auto m = manager();
    signIn("G:7");
    struct Case {
        double percent;
        bool completed;
        double stored, reported;
    };
    // The cases build on each other, as all report the same achievement. After 60, a report of 50
    // leaves 60 stored but sends 50. Values are limited to 0 to 100, so -5 counts as 0 and 150 as
    // 100. The result is true only for the report that completes the achievement: 150 gives true,
    // the 100 after it false.
    const Case cases[] = {
        {-5, false, 0, 0}, {60, false, 60, 60}, {50, false, 60, 50}, {150, true, 100, 100}, {100, false, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(m->reportProgress(c.percent, "VNHRainbow"), c.completed);
        EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNHRainbow"), c.stored);
        EXPECT_DOUBLE_EQ(service->lastReport("VNHRainbow"), c.reported);
    }
    // One report for each case, so the value of 0 and the repeated 100 were sent as well.
    EXPECT_EQ(service->reportCount("VNHRainbow"), 5u);
    EXPECT_EQ(service->indicator, 0);
    // The progress survives a restart, under the player's id.
    VNHAchievementManager::resetSharedInstance();
    EXPECT_DOUBLE_EQ(manager()->progressOfAchievementIdentifier("VNHRainbow"), 100);
    EXPECT_EQ(manager()->lastUsedGameCenterID(), "G:7");
}

TEST_F(AchievementManagerTest, AFailedReportIsLoggedInOneLineAndTheProgressStillStored) {
    signIn("G:7");
    service->failReports = true;
    platform::LogCapture log;
    // The result tells of the stored progress, not of the delivery: it is true although the
    // service refuses the report.
    EXPECT_TRUE(manager()->reportProgress(100, "VNH0Rows"));
    // The whole capture is compared, so a second line would fail the test too. The capture begins
    // after the sign-in, which keeps that step's output out of it.
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "-[VNHAchievementManager updateProgress:forAchievementIdentifier:gameCenterID:] could not "
                               "report progress 100 % for achievement VNH0Rows: Error Domain=GKErrorDomain Code=3 "
                               "\"The operation couldn't be completed. (GKErrorDomain error 3.)\""});
    EXPECT_DOUBLE_EQ(manager()->progressOfAchievementIdentifier("VNH0Rows"), 100);
}

// Nobody signed in, or the player the progress belongs to is not the one
// signed in: nothing is reported (it could only fail). The progress goes at
// the sign-in: made before any sign-in with the upmerge, the player's own
// where it is ahead of what the service holds.
TEST_F(AchievementManagerTest, OnlyTheSignedInPlayersProgressIsReportedAndWhatWaitedGoesAtTheSignIn) {
    auto m = manager();
    platform::LogCapture log;
    m->revealHiddenAchievementByAchievementIdentifier("VNHStartAllExpeditionsWithBets");
    m->reportProgress(40, "VNHWonLocal10");
    EXPECT_TRUE(service->reports.empty());
    EXPECT_EQ(service->indicator, 0);
    signIn("G:7");
    // Has to follow the sign-in: with nobody signed in, the offline progress would stay where it
    // is.
    m->upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
    // Revealing a hidden achievement reaches the service as a report of 0 percent, next to the 40
    // percent made offline.
    EXPECT_EQ(service->reports, (std::vector<std::pair<std::string, double>>{{"VNHStartAllExpeditionsWithBets", 0},
                                                                            {"VNHWonLocal10", 40}}));

    // Signed out again (the service away as the app starts): his progress
    // grows without a report, and goes once he is back, where it is ahead.
    service->reports.clear();
    // Only the sign-in flag changes and no check is made, so the manager goes on storing under
    // G:7, the last used id.
    service->authenticated = false;
    m->reportProgress(60, "VNHWonLocal10");
    m->reportProgress(100, "VNH0Rows");
    m->reportProgress(20, "VNHRainbow");
    EXPECT_TRUE(service->reports.empty());
    VNHAchievementManager::resetSharedInstance();
    // Compared with what the service holds: 60 is ahead of 40 and goes out, 100 for VNH0Rows meets
    // nothing and goes out, and 20 is behind 30.
    signIn("G:7", {{"VNHWonLocal10", 40}, {"VNHRainbow", 30}});
    const auto reports = service->reports;
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(std::string("VNHWonLocal10"), 60.0)),
              reports.end());
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::make_pair(std::string("VNH0Rows"), 100.0)), reports.end());
    EXPECT_EQ(service->lastReport("VNHRainbow"), 30) << "the service holds more";
    // The larger of the two values wins, so 30 from the service replaces the local 20.
    EXPECT_DOUBLE_EQ(manager()->progressOfAchievementIdentifier("VNHRainbow"), 30);
    EXPECT_EQ(service->indicator, 0);
    EXPECT_FALSE(log.contains("could not report"));
}

TEST_F(AchievementManagerTest, LevelTableAndConditionalReports) {
    auto m = manager();
    EXPECT_EQ(VNHAchievementManager::allAchievementIdentifiers().size(), 98u);
    ASSERT_TRUE(m->achievementIdentifiersForLevelIndex(9));
    // Rows are counted from 0 and levels from 1: index 9 is the row of level 10, and its fourth
    // entry is the achievement for the level itself.
    EXPECT_EQ((*m->achievementIdentifiersForLevelIndex(9))[3], "VNHLevel10");
    // There are ten rows, so index 10 gives an empty optional instead of an empty row.
    EXPECT_FALSE(m->achievementIdentifiersForLevelIndex(10));
    EXPECT_TRUE(m->isLevelAchievement("VNHLevel3"));
    // Belonging to a level doesn't show in the name; this one has no number in it.
    EXPECT_TRUE(m->isLevelAchievement("VNHNoTens"));
    EXPECT_FALSE(m->isLevelAchievement("VNHRainbow"));

    auto me = players()->myPlayer();
    me->setCurrentLevel(2);
    // The same percentage for the same achievement is turned down at level 2 and accepted at level
    // 4, so the player's current level decides.
    EXPECT_FALSE(m->conditionallyReportProgress(100, "VNHDefeatAI4", *me));
    EXPECT_EQ(service->reportCount("VNHDefeatAI4"), 0u);
    me->setCurrentLevel(4);
    EXPECT_TRUE(m->conditionallyReportProgress(100, "VNHDefeatAI4", *me));

    // What is left at level 4: VNHDefeatAI4 was completed just above and has dropped out.
    EXPECT_EQ(m->remainingLevelAchievementIdentifiers(),
              (std::vector<std::string>{"VNHStartAllExpeditionsWithBets", "VNHConsecutiveCards1"}));
    EXPECT_FALSE(m->localizedAccessiblityTextForRemainingLevelAchievements().empty());
    m->reportProgress(100, "VNHStartAllExpeditionsWithBets");
    m->reportProgress(100, "VNHConsecutiveCards1");
    EXPECT_EQ(m->localizedAccessiblityTextForRemainingLevelAchievements(), "");
    // Level 11 lies past the last row, and the answer is an empty list, not a failed lookup.
    me->setCurrentLevel(11);
    EXPECT_TRUE(m->remainingLevelAchievementIdentifiers().empty());
}

TEST_F(AchievementManagerTest, DescriptionsImagesAndDictionaryForm) {
    // Levels at the edges of the bands: wood up to 3, bronze from 4, silver from 7, gold at 10.
    // Both 0, which means no level, and 11, beyond the table, get the general image.
    const struct {
        int level;
        const char* image;
    } images[] = {{0, "AchievementGeneral"}, {1, "AchievementWood"},    {3, "AchievementWood"},
                  {4, "AchievementBronze"},  {7, "AchievementSilver"}, {10, "AchievementGold"},
                  {11, "AchievementGeneral"}};
    for (const auto& c : images) EXPECT_EQ(DWKAchievementDescription::imageNameForLevel(c.level), c.image) << c.level;

    // A dictionary without an id can't be made into a description, whatever else it holds.
    EXPECT_EQ(DWKAchievementDescription::initWithDictionaryRepresentation(platform::Value(platform::Dictionary{
                  {"title", platform::Value("x")}})),
              nullptr);
    auto d = DWKAchievementDescription::initWithDictionaryRepresentation(
        platform::Value(platform::Dictionary{{"id", platform::Value("VNHLevel4")}, {"title", platform::Value("T")}}));
    ASSERT_TRUE(d);
    // A missing level reads as 0. That the description still counts as a combined level
    // achievement can therefore not come from its level.
    EXPECT_EQ(d->level(), 0);
    EXPECT_TRUE(d->isCombinedLevelAchievement());
    EXPECT_FALSE(d->achievedDescription());
    d->setLevel(4);
    // The level is set by hand first, so the round trip shows that it is written out and read back
    // and not just left at its default.
    auto back = DWKAchievementDescription::initWithDictionaryRepresentation(d->dictionaryRepresentation());
    EXPECT_EQ(back->level(), 4);
    EXPECT_EQ(*back->title(), "T");

    platform::LogCapture log;
    // The id differs from the description's own VNHLevel4, so the whole update is refused and
    // logged, and the title stays as it was.
    d->updateWithGKAchievementDescription("VNHLevel5", std::string("other"), std::nullopt, std::nullopt);
    EXPECT_EQ(*d->title(), "T");
    EXPECT_TRUE(log.contains("I don't allow cross achievement updates!"));
}

TEST_F(AchievementManagerTest, BundleTableHoldsEveryAchievementWithItsLevel) {
    auto m = manager();
    // Runs with no answer from the service, so each title and text must come from the app's own
    // table.
    for (const auto& id : VNHAchievementManager::allAchievementIdentifiers()) {
        SCOPED_TRACE(id);
        auto d = m->achievementDescriptionForAchievementIdentifier(id);
        ASSERT_TRUE(d);
        EXPECT_TRUE(d->title() && !d->title()->empty());
        EXPECT_TRUE(d->achievedDescription() && d->unachievedDescription());
    }
    // Ties the two tables together: the achievements in row 0 must carry level 1, and so on up to
    // row 9 with level 10.
    for (uint64_t index = 0; index < 10; ++index) {
        const auto row = m->achievementIdentifiersForLevelIndex(index);
        for (const auto& id : *row)
            EXPECT_EQ(m->achievementDescriptionForAchievementIdentifier(id)->level(), int(index + 1)) << id;
    }
    EXPECT_EQ(m->achievementDescriptionForAchievementIdentifier("VNHRainbow")->level(), 0);
}

TEST_F(AchievementManagerTest, DescriptionsFromGameCenterAreCachedAndKeepOurLevels) {
    service->authenticated = true;
    service->localID = "G:1";
    auto m = manager();
    ASSERT_EQ(service->pendingDescriptionLoads.size(), 1u);  // once, though start checks twice
    // One id the app knows and one it doesn't. The answer has no levels in it.
    service->pendingDescriptionLoads[0]({{"VNHLevel4", std::string("Level four"), std::string("done"), std::string("open")},
                                         {"VNHNew", std::string("New"), std::nullopt, std::nullopt}},
                                        std::nullopt);
    EXPECT_EQ(*m->achievementDescriptionForAchievementIdentifier("VNHLevel4")->title(), "Level four");
    // The title was replaced, while the level still comes from the app's table; the unknown VNHNew
    // has none there and gets 0.
    EXPECT_EQ(m->achievementDescriptionForAchievementIdentifier("VNHLevel4")->level(), 4);
    EXPECT_EQ(m->achievementDescriptionForAchievementIdentifier("VNHNew")->level(), 0);

    VNHAchievementManager::resetSharedInstance();
    service->pendingDescriptionLoads.clear();
    auto again = manager();
    EXPECT_TRUE(service->pendingDescriptionLoads.empty());  // loaded less than a day ago
    // The new manager was given no answer, so this title can only come from what the one before it
    // stored.
    EXPECT_EQ(*again->achievementDescriptionForAchievementIdentifier("VNHLevel4")->title(), "Level four");
    EXPECT_EQ(again->achievementDescriptionForAchievementIdentifier("VNHLevel4")->level(), 4);
}

TEST_F(AchievementManagerTest, DescriptionsAreLoadedAgainOnlyAfterADay) {
    service->authenticated = true;
    service->localID = "G:1";
    const double now = platform::currentDate().secondsSince1970;
    // A day has 86400 seconds: one second more leads to a load, one second less does not.
    for (const auto& [age, loads] : std::vector<std::pair<double, size_t>>{{86401, 1}, {86399, 0}}) {
        SCOPED_TRACE(age);
        VNHAchievementManager::resetSharedInstance();
        service->pendingDescriptionLoads.clear();
        // Written after the old manager is gone and before the next is created, since the new one
        // decides at its start whether to load.
        platform::UserDefaults::standard().setObject("LastAchievementUpdateDate", platform::Value(platform::Date{now - age}));
        manager();
        EXPECT_EQ(service->pendingDescriptionLoads.size(), loads);
    }
}

TEST_F(AchievementManagerTest, FailedDescriptionLoadIsRetriedAtTheNextCheck) {
    service->authenticated = true;
    service->localID = "G:1";
    auto m = manager();
    ASSERT_EQ(service->pendingDescriptionLoads.size(), 1u);
    platform::LogCapture log;
    service->pendingDescriptionLoads[0]({}, platform::Error{"GKErrorDomain", 3, {}});
    EXPECT_TRUE(log.contains("could not load descriptions of Achievements because of error:"));
    EXPECT_TRUE(m->achievementsNeedLoading());
    m->checkForChangedGameCenterPlayer();
    // Answered loads stay in this list, so 2 means the failed one and one new request.
    EXPECT_EQ(service->pendingDescriptionLoads.size(), 2u);
}

TEST_F(AchievementManagerTest, OfflineProgressMovesToTheFirstSignedInPlayer) {
    auto m = manager();
    m->reportProgress(40, "VNHWonLocal10");
    m->reportProgress(100, "VNH0Rows");
    // Nobody signed in yet: the offline progress stays.
    m->upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
    // Progress made before any sign-in is kept under this placeholder id, and an upmerge without a
    // player must not lose it.
    EXPECT_EQ(m->achievementProgressByGameCenterID().count("NoGameCenterID"), 1u);
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNH0Rows"), 100);

    service->authenticated = true;
    service->localID = "G:7";
    // The check alone makes G:7 the current player; the offline progress moves only with the
    // upmerge that follows.
    m->checkForChangedGameCenterPlayer();
    EXPECT_EQ(m->lastUsedGameCenterID(), "G:7");
    m->upmergeAchievementsFromOfflinePlayerToCurrentPlayer();
    EXPECT_EQ(m->achievementProgressByGameCenterID().count("NoGameCenterID"), 0u);
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNH0Rows"), 100);
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNHWonLocal10"), 40);

    m->forgetLastUsedGameCenterID();
    EXPECT_EQ(m->lastUsedGameCenterID(), "NoGameCenterID");
    // The manager is back on the offline id, which is empty because the upmerge moved its progress
    // and did not copy it.
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNH0Rows"), 0);
    EXPECT_FALSE(platform::UserDefaults::standard().stringForKey("GameCenterAchievementLastUsedGameCenterID"));
}

TEST_F(AchievementManagerTest, LoadedProgressBelongsToThePlayerItWasLoadedFor) {
    service->authenticated = true;
    service->localID = "G:A";
    auto m = manager();
    ASSERT_EQ(service->pendingProgressLoads.size(), 1u);
    // A copy, because the second request below may make the vector grow and move its elements.
    auto forA = service->pendingProgressLoads[0];
    // B signs in before A's progress arrives.
    service->localID = "G:B";
    m->checkForChangedGameCenterPlayer();
    ASSERT_EQ(service->pendingProgressLoads.size(), 2u);
    // A's late answer is dropped altogether: it must not count for B, who is now signed in, and it
    // isn't filed under A either.
    forA({{"VNHRainbow", 100}}, std::nullopt);
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNHRainbow"), 0);
    EXPECT_EQ(m->achievementProgressByGameCenterID().count("G:A"), 0u);
    service->pendingProgressLoads[1]({{"VNHNoTens", 100}}, std::nullopt);
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNHNoTens"), 100);
}

TEST_F(AchievementManagerTest, FailedProgressLoadIsRetried) {
    service->authenticated = true;
    service->localID = "G:A";
    auto m = manager();
    ASSERT_EQ(service->pendingProgressLoads.size(), 1u);
    platform::LogCapture log;
    service->pendingProgressLoads[0]({}, platform::Error{"GKErrorDomain", 3, {}});
    EXPECT_TRUE(log.contains("-[VNHAchievementManager checkForChangedGameCenterPlayer]_block_invoke"));
    // The failure marks the progress as still to be loaded, which makes the next check ask again
    // although the player is the same.
    EXPECT_TRUE(m->progressNeedsLoading());
    m->checkForChangedGameCenterPlayer();
    EXPECT_EQ(service->pendingProgressLoads.size(), 2u);
    m->checkForChangedGameCenterPlayer();  // a load is under way, nothing changed
    EXPECT_EQ(service->pendingProgressLoads.size(), 2u);
}

TEST_F(AchievementManagerTest, ResetClearsProgressAndReloadsDescriptions) {
    auto m = manager();
    m->reportProgress(100, "VNH0Rows");
    platform::LogCapture log;
    m->debugResetAllAchievements();
    EXPECT_TRUE(log.contains("Did RESET achievement progress"));
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNH0Rows"), 0);
    // The reset asks for the descriptions anew, although this test signs nobody in.
    EXPECT_EQ(service->pendingDescriptionLoads.size(), 1u);
}

}  // namespace

namespace {

TEST_F(AchievementManagerTest, ASignInChangeLoadsTheNewPlayersProgress) {
    auto m = manager();
    EXPECT_TRUE(service->pendingProgressLoads.empty());
    service->authenticated = true;
    service->localID = "G:9";
    // No check is called by hand here; the manager itself must listen for this notification.
    platform::NotificationCenter::defaultCenter().post("GKPlayerAuthenticationDidChangeNotificationName");
    ASSERT_EQ(service->pendingProgressLoads.size(), 1u);
    service->pendingProgressLoads[0]({{"VNHRainbow", 30}}, std::nullopt);
    EXPECT_EQ(m->lastUsedGameCenterID(), "G:9");
    EXPECT_DOUBLE_EQ(m->progressOfAchievementIdentifier("VNHRainbow"), 30);
    // The new id is also written to the user defaults, where the next start of the app can find
    // it.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("GameCenterAchievementLastUsedGameCenterID"), "G:9");
}

}  // namespace
