/*
 * Checks how a cached player keeps its alias and photo on disk and when it asks for the photo
 * again. A fake source holds each photo request until the test answers it, so the state before and
 * after a load can both be checked. Files are written on an operation queue, so a test calls
 * settle() before it looks at them. The age of a photo is set by moving the virtual clock.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "PlayerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/Image.h"
#include "players/DWKGKCachedPlayer.h"

namespace {

// The members are public so that a test can rename the player through aliasText and answer photo
// requests through pending. Answered requests stay in the list until the test clears it.
class FakeSource : public DWKGKPlayerSource {
public:
    FakeSource(std::string id, std::string alias) : id(std::move(id)), aliasText(std::move(alias)) {}
    std::string playerID() const override { return id; }
    std::string alias() const override { return aliasText; }
    void loadSmallPhoto(PhotoCompletion completion) override { pending.push_back(std::move(completion)); }
    std::string id, aliasText;
    std::vector<PhotoCompletion> pending;
};

class CachedPlayerTest : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // The paths are reset after the base set-up and before the base tear-down, so a path
        // worked out in one test is not used in another.
        DWKGKCachedPlayer::resetPathsForTesting();
    }
    void TearDown() override {
        DWKGKCachedPlayer::resetPathsForTesting();
        PlayerTest::TearDown();
    }
    void settle() {
        // The queue comes first: work that its operations hand to the run loop is there only once
        // they have finished, and the drain then runs it.
        DWKGKCachedPlayer::writeAvatarImagesOperationQueue().waitIdle();
        loop().drain();
    }
    static platform::ui::ImageRef photo() { return platform::ui::Image::named("AvatarUnknown_128"); }
};

TEST_F(CachedPlayerTest, ANewPlayerIsWrittenAndHisPhotoStoredAsJpeg) {
    auto source = std::make_shared<FakeSource>("G:1", "Ada");
    int changes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(this, DWKGKCachedPlayerPhotoDidChangeNotification, nullptr,
                                                              [&](const platform::Notification&) { ++changes; });
    auto player = DWKGKCachedPlayer::initWithGKPlayer(source);
    settle();
    const std::string plist = DWKGKCachedPlayer::pathForCachedPlayerDictForID("G:1");
    const std::string jpeg = DWKGKCachedPlayer::pathForCachedAvatarImageForID("G:1");
    EXPECT_NE(plist.find("/Library/DWKGKCachedPlayers/"), std::string::npos);
    EXPECT_NE(jpeg.find("/Library/Caches/DWKGKCachedPlayers/"), std::string::npos);
    EXPECT_TRUE(platform::fileExists(plist));
    // The player's record is written at once, but there is no image file until the request is
    // answered. Until then avatarImage() gives the placeholder's name.
    EXPECT_FALSE(platform::fileExists(jpeg));
    EXPECT_EQ(player->avatarImage(), "AvatarUnknown_128.png");
    ASSERT_EQ(source->pending.size(), 1u);

    ASSERT_TRUE(photo());
    source->pending[0](photo(), std::nullopt);
    settle();
    EXPECT_TRUE(platform::fileExists(jpeg));
    auto bytes = platform::readFile(jpeg);
    // The size is checked before the bytes are read. A JPEG file begins with FF D8, which shows
    // that the photo was converted and not just copied under a new name.
    ASSERT_TRUE(bytes && bytes->size() > 3);
    EXPECT_EQ((*bytes)[0], 0xFF);
    EXPECT_EQ((*bytes)[1], 0xD8);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(player->avatarImage(), jpeg);
    auto record = players()->playerForPlayerID("G:1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name(), "Ada");
    platform::NotificationCenter::defaultCenter().removeObserver(this);

    auto again = DWKGKCachedPlayer::mostRecentCachedPlayerForGameCenterID("G:1");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->alias(), "Ada");
    EXPECT_TRUE(again->lastAvatarFetchDate());
    EXPECT_TRUE(again->avatarImageRef());
}

TEST_F(CachedPlayerTest, ThePhotoIsFetchedAgainAfterADayOrWhenItsFileIsGone) {
    auto source = std::make_shared<FakeSource>("G:2", "Bo");
    auto player = DWKGKCachedPlayer::initWithGKPlayer(source);
    source->pending.at(0)(photo(), std::nullopt);
    settle();
    source->pending.clear();

    struct Step {
        double advance;
        bool removePhoto;
        size_t requests;
    };
    // The limit is a day of 86400 s. After 86399 s nothing is asked; 2 s more make 86401 and one
    // request. Its answer renews the fetch date, so in the last step, with no time passed, only
    // the missing file can cause the request.
    const Step steps[] = {{86399, false, 0}, {2, false, 1}, {0, true, 1}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.advance);
        advance(step.advance);
        if (step.removePhoto) std::remove(DWKGKCachedPlayer::pathForCachedAvatarImageForID("G:2").c_str());
        source->pending.clear();
        // A new object is made in each step, so the decision rests on what was stored and not on
        // the state of the earlier player.
        auto fromDisk = DWKGKCachedPlayer::initWithGKPlayer(source);
        EXPECT_EQ(source->pending.size(), step.requests);
        if (step.requests) {
            source->pending[0](photo(), std::nullopt);
            settle();
        }
    }
    // A failed load changes nothing: tried again at the next update.
    std::remove(DWKGKCachedPlayer::pathForCachedAvatarImageForID("G:2").c_str());
    auto fromDisk = DWKGKCachedPlayer::initWithGKPlayer(source);
    ASSERT_FALSE(source->pending.empty());
    source->pending.back()(nullptr, platform::Error{"GKErrorDomain", 3, {}});
    settle();
    // No fetch date is held after the failure, so the update below asks again although the clock
    // has not moved.
    EXPECT_FALSE(fromDisk->lastAvatarFetchDate());
    source->pending.clear();
    fromDisk->updateWithGKPlayer(source);
    EXPECT_EQ(source->pending.size(), 1u);
}

TEST_F(CachedPlayerTest, AnAliasChangeIsWrittenAndOtherPlayersAreIgnored) {
    auto source = std::make_shared<FakeSource>("G:3", "Cy");
    auto player = DWKGKCachedPlayer::initWithGKPlayer(source);
    source->aliasText = "Cyrus";
    player->updateWithGKPlayer(source);
    // This source has another player's ID: it must neither rename G:3 nor leave a record for G:4,
    // and both are checked below.
    player->updateWithGKPlayer(std::make_shared<FakeSource>("G:4", "Other"));
    settle();
    EXPECT_EQ(player->alias(), "Cyrus");
    EXPECT_EQ(DWKGKCachedPlayer::mostRecentCachedPlayerForGameCenterID("G:3")->alias(), "Cyrus");
    EXPECT_FALSE(DWKGKCachedPlayer::mostRecentCachedPlayerForGameCenterID("G:4"));
    EXPECT_EQ(DWKGKCachedPlayer::hashStringForUserID("G:3").size(), 32u);
}

}  // namespace
