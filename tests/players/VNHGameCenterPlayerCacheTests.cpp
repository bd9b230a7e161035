/*
 * Checks how the player cache asks for players and friends, when it asks again, and on which
 * thread it handles the answers. The cache gets its loaders as functions; the fixture's versions
 * only record each request with its completion, so a test plays the service by calling the
 * completion itself. Answers may be handled away from the main thread and avatar images are
 * written on a queue of their own, so the tests wait for that queue or run the loop before they
 * look at results.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "PlayerTestSupport.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Image.h"
#include "players/VNHGameCenterPlayerCache.h"

namespace {

// Notes on which thread its player was processed.
class ThreadNotingSource : public DWKGKPlayerSource {
public:
    ThreadNotingSource(std::string id, std::string alias) : id_(std::move(id)), alias_(std::move(alias)) {}
    // Called by the cache while it handles a player, so counting here by thread shows where that
    // happened.
    std::string playerID() const override {
        (platform::isMainThread() ? onMain : offMain)++;
        return id_;
    }
    std::string alias() const override { return alias_; }
    // Never answers, so these players remain without a photo.
    void loadSmallPhoto(PhotoCompletion) override {}
    // Atomic because calls may come from several threads, and mutable because playerID() is const.
    mutable std::atomic<int> onMain{0}, offMain{0};

private:
    std::string id_, alias_;
};

class PlayerCacheTest : public playertest::PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Comes after the base class has set up the test's own home, so that no path from an
        // earlier test's home stays in use.
        DWKGKCachedPlayer::resetPathsForTesting();
        cache = std::make_shared<VNHGameCenterPlayerCache>(
            [this](const std::vector<std::string>& ids, auto completion) {
                requested.push_back(ids);
                playerCompletions.push_back(completion);
            },
            [this](auto completion) { friendCompletions.push_back(completion); }, [this] { return authenticated; },
            this);
        platform::NotificationCenter::defaultCenter().addObserver(
            this, VNHGameCenterManagerDidReceiveNewPlayersNotification, this,
            [this](const platform::Notification&) { ++newPlayers; });
    }
    // The observer goes first, as its block uses this fixture. The queue must be idle before the
    // base class removes the home, or an image could still be written into a folder that is going
    // away.
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        cache.reset();
        DWKGKCachedPlayer::writeAvatarImagesOperationQueue().waitIdle();
        DWKGKCachedPlayer::resetPathsForTesting();
        PlayerTest::TearDown();
    }
    std::vector<std::shared_ptr<DWKGKPlayerSource>> sources(size_t n) {
        std::vector<std::shared_ptr<DWKGKPlayerSource>> list;
        for (size_t i = 0; i < n; ++i)
            list.push_back(std::make_shared<ThreadNotingSource>("G:" + std::to_string(i), "P" + std::to_string(i)));
        return list;
    }

    std::shared_ptr<VNHGameCenterPlayerCache> cache;
    std::vector<std::vector<std::string>> requested;
    std::vector<std::function<void(std::vector<std::shared_ptr<DWKGKPlayerSource>>, std::optional<platform::Error>)>>
        playerCompletions;
    std::vector<std::function<void(std::vector<std::string>, std::optional<platform::Error>)>> friendCompletions;
    bool authenticated = true;
    int newPlayers = 0;
};

TEST_F(PlayerCacheTest, ElevenPlayersOrMoreAreProcessedOffTheMainThread) {
    // One count on each side of the threshold: 10 players stay on the main thread, 11 do not.
    for (size_t count : {size_t(10), size_t(11)}) {
        SCOPED_TRACE(count);
        newPlayers = 0;
        // A new cache for each round, because the one before already knows G:0 to G:9 and is
        // waiting for their photos.
        cache = std::make_shared<VNHGameCenterPlayerCache>(
            [this](const std::vector<std::string>& ids, auto completion) {
                requested.push_back(ids);
                playerCompletions.push_back(completion);
            },
            [](auto) {}, [] { return true; }, this);
        std::vector<std::string> ids;
        const auto list = sources(count);
        for (const auto& s : list) ids.push_back(s->playerID());
        cache->cachePlayerInformationForPlayerIDs(ids);
        playerCompletions.back()(list, std::nullopt);
        // The work may end on another thread, so the loop runs until the notification has come;
        // the drain after it handles what is still queued.
        ASSERT_TRUE(loop().runUntil([&] { return newPlayers == 1; }));
        loop().drain();
        for (const auto& s : list) {
            auto noting = std::static_pointer_cast<ThreadNotingSource>(s);
            // Only offMain can be judged: the test itself called playerID() on the main thread
            // when it collected the ids, so onMain is never 0.
            if (count < VNHGameCenterPlayerCache::kBackgroundProcessingThreshold) EXPECT_EQ(noting->offMain, 0);
            else EXPECT_GT(noting->offMain, 0);
        }
        // Cached now: asking again loads nothing; the records have the names.
        const size_t loads = requested.size();
        // The photos have not come, yet nothing is loaded, since a photo still on its way counts
        // as asked for.
        cache->cachePlayerInformationForPlayerIDs(ids);
        EXPECT_EQ(requested.size(), loads);
        EXPECT_EQ(players()->playerForPlayerID("G:3")->name(), "P3");
    }
}

// A source whose photo load waits for the test to answer it.
class PhotoWaitingSource : public DWKGKPlayerSource {
public:
    explicit PhotoWaitingSource(std::string id) : id_(std::move(id)) {}
    std::string playerID() const override { return id_; }
    std::string alias() const override { return "Photo " + id_; }
    // Keeps the completion instead of calling it, so the test can look at the time between request
    // and photo.
    void loadSmallPhoto(PhotoCompletion completion) override { pending.push_back(std::move(completion)); }
    std::vector<PhotoCompletion> pending;

private:
    std::string id_;
};

// A player the cache knows from his property list alone (the run that loaded
// him ended before his photo came) is asked for again, and his photo comes;
// one whose photo is on its way, or has come, is not.
TEST_F(PlayerCacheTest, APlayerKnownWithoutAPhotoIsAskedForAgainUntilItComes) {
    auto source = std::make_shared<PhotoWaitingSource>("G:7");
    DWKGKCachedPlayer::initWithGKPlayer(source);  // written to disk, his photo never answered
    DWKGKCachedPlayer::writeAvatarImagesOperationQueue().waitIdle();
    ASSERT_TRUE(cache->cachedPlayerForPlayerID("G:7"));  // known from disk only
    // Creating the player above may have left a photo request here; with the list emptied, the
    // count of 1 below stands for the cache's own request.
    source->pending.clear();

    cache->cachePlayerInformationForPlayerIDs({"G:7"});
    ASSERT_EQ(requested.size(), 1u);
    playerCompletions.back()({source}, std::nullopt);
    ASSERT_EQ(source->pending.size(), 1u) << "the answer did not ask for his photo";
    cache->cachePlayerInformationForPlayerIDs({"G:7"});
    EXPECT_EQ(requested.size(), 1u) << "asked again while his photo is on its way";

    source->pending[0](platform::ui::Image::named("AvatarUnknown_128"), std::nullopt);
    // First the image must be on disk, then the loop runs whatever that work left for the main
    // thread; only after both does the photo count as there.
    DWKGKCachedPlayer::writeAvatarImagesOperationQueue().waitIdle();
    loop().drain();
    cache->cachePlayerInformationForPlayerIDs({"G:7"});
    EXPECT_EQ(requested.size(), 1u) << "asked again with his photo there";
    // The avatar is given as the path of the stored file, not as the image.
    EXPECT_EQ(cache->cachedPlayerForPlayerID("G:7")->avatarImage(), DWKGKCachedPlayer::pathForCachedAvatarImageForID("G:7"));
}

// Only a signed-in player's friends are asked for, and retried.
TEST_F(PlayerCacheTest, AFailedFriendListIsRetriedEvery30SecondsWhileSignedIn) {
    int results = 0;
    // The sum tells the answers apart: success adds 100, a failure of this first call 1, a failure
    // of the later call 10.
    cache->refreshFriendListWithCompletionHandler([&](bool ok) { results += ok ? 100 : 1; });
    ASSERT_EQ(friendCompletions.size(), 1u);
    friendCompletions[0]({}, platform::Error{"GKErrorDomain", 3, {}});
    loop().drain();
    EXPECT_EQ(results, 1);
    // Just short of the 30 seconds; the next 0.2 bring the total to 30.1 and with it the retry.
    advance(29.9);
    EXPECT_EQ(friendCompletions.size(), 1u);
    advance(0.2);
    ASSERT_EQ(friendCompletions.size(), 2u);
    // Signed out meanwhile: no further retry.
    authenticated = false;
    friendCompletions[1]({}, platform::Error{"GKErrorDomain", 3, {}});
    loop().drain();
    // Twice the retry interval, so a retry still planned would have shown up.
    advance(60);
    EXPECT_EQ(friendCompletions.size(), 2u);
    EXPECT_EQ(results, 1);  // the retries carry no block
    // Asked while nobody is signed in (a pull on the list): the service is
    // not asked, the answer is no at once, and the list stays as it was.
    cache->refreshFriendListWithCompletionHandler([&](bool ok) { results += ok ? 100 : 10; });
    EXPECT_EQ(friendCompletions.size(), 2u);
    // 1 from the first call and 10 from this one, given without running the loop.
    EXPECT_EQ(results, 11);
}

TEST_F(PlayerCacheTest, FriendsAreSortedByAliasAndUnknownOnesLeftOut) {
    // The completion handler may be left out.
    cache->refreshFriendListWithCompletionHandler(nullptr);
    friendCompletions[0]({"G:b", "G:a", "G:c", "G:unknown"}, std::nullopt);
    loop().drain();
    // All four ids are kept as the service gave them; the unknown one is missing only from
    // cachedFriends() below.
    EXPECT_EQ(cache->friendIDsForCurrentPlayer().size(), 4u);
    // The friend list brings only ids, so its arrival makes the cache ask for the players by
    // itself.
    ASSERT_EQ(requested.size(), 1u);
    playerCompletions[0]({std::make_shared<ThreadNotingSource>("G:b", "bert"),
                          std::make_shared<ThreadNotingSource>("G:a", "Zoe"),
                          std::make_shared<ThreadNotingSource>("G:c", "anna")},
                         std::nullopt);
    loop().drain();
    std::vector<std::string> aliases;
    for (const auto& f : cache->cachedFriends()) aliases.push_back(f->alias());
    // Upper and lower case don't matter for the order: compared by character codes, Zoe would come
    // first.
    EXPECT_EQ(aliases, (std::vector<std::string>{"anna", "bert", "Zoe"}));
}

}  // namespace
