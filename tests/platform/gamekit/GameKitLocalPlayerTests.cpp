// The local player's sign-in, players and photos, friends, leaderboards,
// achievements and the test hooks, on the embedded service.
#include <gtest/gtest.h>

#include <ctime>
#include <future>

#include "GameServiceTestSupport.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/Achievement.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/ui/Image.h"

using namespace platform::gamekit;
using platform::Error;

namespace {

class GameKitLocalPlayerTest : public testsupport::VirtualClockTest {
protected:
    std::shared_ptr<GameKitSession> session(const std::string& name) {
        GameKitSession::Configuration c;
        c.service = dir_.path() + "/service.sqlite";
        c.playerName = name;
        sessions_.push_back(GameKitSession::make(c));
        return sessions_.back();
    }
    std::optional<Error> signIn(const std::shared_ptr<GameKitSession>& s) {
        std::optional<Error> result;
        bool done = false;
        s->localPlayer()->authenticateWithCompletionHandler([&](std::optional<Error> e) {
            result = e;
            done = true;
        });
        EXPECT_TRUE(loop().runUntil([&] { return done; }, 20));
        return result;
    }
    void TearDown() override {
        for (auto& s : sessions_) s->shutdown();
        VirtualClockTest::TearDown();
    }
    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
};

TEST_F(GameKitLocalPlayerTest, SignInErrorsAsTheGameSeesThem) {
    auto s = session("alice");
    auto player = s->localPlayer();
    int notifications = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kPlayerAuthenticationDidChangeNotificationName, nullptr, [&](const auto&) { ++notifications; });

    struct Case {
        const char* name;
        long code;
    } cases[] = {{"cancelled", GameServiceErrorCancelled}, {"refused", GameServiceErrorUserDenied}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s->testHooks().failNext(GameKitCall::SignIn, gameKitError(c.code, c.name));
        auto error = signIn(s);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, kGameKitErrorDomain);
        EXPECT_EQ(error->code, c.code);
        EXPECT_FALSE(player->isAuthenticated());
    }
    EXPECT_EQ(notifications, 0);  // nothing changed

    // A second sign-in while the first is under way: code 7, and the first still succeeds.
    s->testHooks().delayCompletions(GameKitCall::SignIn, 2.0);
    std::vector<long> codes;
    player->authenticateWithCompletionHandler([&](auto e) { codes.push_back(e ? e->code : 0); });
    player->authenticateWithCompletionHandler([&](auto e) { codes.push_back(e ? e->code : 0); });
    // The refusal comes at once; the held-back sign-in when the clock passes 2 s.
    ASSERT_TRUE(loop().runUntil([&] { return codes.size() == 1; }, 20));
    EXPECT_EQ(codes[0], GameServiceErrorAuthenticationInProgress);
    EXPECT_FALSE(player->isAuthenticated());
    // The worker hands the answer to the run loop's delayed queue; step the
    // clock until it is due.
    for (int i = 0; i < 200 && codes.size() < 2; ++i) {
        advance(0.5);
        loop().runUntil([&] { return codes.size() == 2; }, 0.05);
    }
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[1], 0);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(player->isAuthenticated());
    EXPECT_EQ(player->alias(), "alice");
    EXPECT_EQ(notifications, 1);

    // Signing in again as the same player changes nothing and posts nothing.
    s->testHooks().delayCompletions(GameKitCall::SignIn, 0);
    EXPECT_FALSE(signIn(s));
    EXPECT_EQ(notifications, 1);

    // The session limit arrives as code 3 with the server's 5068 underneath.
    s->testHooks().failNext(GameKitCall::FindMatch,
                            gameKitError(GameServiceError{GameServiceErrorCommunicationsFailure, "session limit",
                                                          kGameServiceSessionLimitCode}));
    std::promise<std::optional<Error>> found;
    TurnBasedMatch::findMatchForRequest({}, [&](auto, auto e) { found.set_value(e); }, s);
    auto error = found.get_future().get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 3);
    auto under = underlyingError(*error);
    ASSERT_TRUE(under);
    EXPECT_EQ(under->domain, kGameKitServerErrorDomain);
    EXPECT_EQ(under->code, kGameServiceSessionLimitCode);
}

TEST_F(GameKitLocalPlayerTest, PlayersFriendsAndGeneratedPhotos) {
    auto a = session("Alice Smith");
    auto b = session("bob");
    ASSERT_FALSE(signIn(a));
    ASSERT_FALSE(signIn(b));
    std::string aliceID = a->localPlayer()->playerID(), bobID = b->localPlayer()->playerID();
    EXPECT_NE(aliceID, bobID);

    std::promise<std::vector<std::shared_ptr<Player>>> loaded;
    Player::loadPlayersForIdentifiers({bobID, "G:0000000000000000"}, [&](auto players, auto) { loaded.set_value(players); }, a);
    auto players = loaded.get_future().get();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0]->alias(), "bob");

    // Friends are mutual requests; the list arrives on the main thread.
    std::promise<void> asked[2];
    a->localPlayer()->sendFriendRequest(bobID, [&](auto) { asked[0].set_value(); });
    b->localPlayer()->sendFriendRequest(aliceID, [&](auto) { asked[1].set_value(); });
    asked[0].get_future().get();
    asked[1].get_future().get();
    std::vector<std::string> friends;
    bool done = false;
    a->localPlayer()->loadFriendsWithCompletionHandler([&](auto ids, auto error) {
        EXPECT_TRUE(platform::isMainThread());
        EXPECT_FALSE(error);
        friends = ids;
        done = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
    EXPECT_EQ(friends, std::vector<std::string>{bobID});

    EXPECT_EQ(Player::initials("Alice Smith"), "AS");
    EXPECT_EQ(Player::initials("bob"), "B");
    EXPECT_EQ(Player::initials("  "), "?");
    std::promise<platform::ui::ImageRef> photo;
    a->localPlayer()->loadPhotoForSize(Player::PhotoSizeNormal, [&](auto image, auto) { photo.set_value(image); });
    auto image = photo.get_future().get();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 128);
    auto png = image->pngData();
    ASSERT_TRUE(png);
    if (const char* out = std::getenv("VNH_GAMEKIT_AVATAR_PNG")) {
        FILE* f = std::fopen(out, "wb");
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
    }
    // The same player always gets the same picture; another player another colour.
    auto again = Player::avatarImage(aliceID, "Alice Smith", 128, 2.0);
    EXPECT_EQ(again->pngData(), png);
    // (Two fixed ids: the ids the service gives now and then share a colour.)
    EXPECT_NE(Player::avatarImage("G:0000000000000001", "Alice Smith", 128, 2.0)->pngData(),
              Player::avatarImage("G:0000000000000002", "Alice Smith", 128, 2.0)->pngData());
    // A photo is opaque to its corners, so kept as a JPEG (as players' photos
    // are cached) its corners come back as they were, not black.
    EXPECT_FALSE(image->hasAlpha());
    auto jpeg = image->jpegData(0.9);
    ASSERT_TRUE(jpeg);
    auto kept = platform::ui::Image::withData(*jpeg, 2.0);
    ASSERT_TRUE(kept);
    for (const auto& [x, y] : {std::pair{1, 1}, std::pair{kept->pixelWidth() - 2, kept->pixelHeight() - 2}}) {
        const uint32_t drawn = image->pixelAt(x, y), back = kept->pixelAt(x, y);
        for (int shift : {24, 16, 8}) EXPECT_NEAR(int((back >> shift) & 0xFF), int((drawn >> shift) & 0xFF), 12);
        EXPECT_GT((drawn >> 24 & 0xFF) + (drawn >> 16 & 0xFF) + (drawn >> 8 & 0xFF), 90u) << "a dark corner";
    }
}

TEST_F(GameKitLocalPlayerTest, LeaderboardsAndAchievementsThroughTheClient) {
    auto a = session("alice");
    ASSERT_FALSE(signIn(a));
    ASSERT_TRUE(gamekittest::registerBoardsAndAchievements(dir_.path() + "/service.sqlite", {"VNHOnlineTotalPoints"},
                                                           {"Level1Goal1"}));
    // A board the game never registered takes nothing.
    auto stray = std::make_shared<Score>("NoSuchBoard");
    std::promise<std::optional<Error>> refused;
    Score::reportScores({stray}, [&](auto e) { refused.set_value(e); }, a);
    EXPECT_TRUE(refused.get_future().get());
    // Today's board begins at midnight (UTC): a score reported just before it
    // is yesterday's by the time it is loaded, and is then reported again.
    const auto utcDay = [] { return std::time(nullptr) / 86400; };
    std::vector<std::shared_ptr<Score>> list;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto day = utcDay();
        auto score = std::make_shared<Score>("VNHOnlineTotalPoints");
        score->setValue(1234);
        score->setContext(0x8000000000000001ull);
        std::promise<std::optional<Error>> reported;
        Score::reportScores({score}, [&](auto e) { reported.set_value(e); }, a);
        EXPECT_FALSE(reported.get_future().get());

        Leaderboard board({a->localPlayer()->playerID()});
        board.setCategory("VNHOnlineTotalPoints");
        board.setTimeScope(LeaderboardTimeScopeToday);
        std::promise<std::vector<std::shared_ptr<Score>>> scores;
        board.loadScoresWithCompletionHandler([&](auto l, auto) { scores.set_value(l); }, a);
        list = scores.get_future().get();
        if (utcDay() == day) break;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->value(), 1234);
    EXPECT_EQ(list[0]->context(), 0x8000000000000001ull);
    EXPECT_EQ(list[0]->rank(), 1);

    auto goal = std::make_shared<Achievement>("Level1Goal1");
    goal->setPercentComplete(40);
    std::promise<std::optional<Error>> sent;
    Achievement::reportAchievements({goal}, [&](auto e) { sent.set_value(e); }, a);
    EXPECT_FALSE(sent.get_future().get());
    std::promise<std::vector<std::shared_ptr<Achievement>>> progress;
    Achievement::loadAchievementsWithCompletionHandler([&](auto l, auto) { progress.set_value(l); }, a);
    auto achieved = progress.get_future().get();
    ASSERT_EQ(achieved.size(), 1u);
    EXPECT_EQ(achieved[0]->percentComplete(), 40);

    // A hook fails the next call of a kind, without reaching the service.
    a->testHooks().failNext(GameKitCall::ResetAchievements, gameKitError(GameServiceErrorCommunicationsFailure, "offline"));
    std::promise<std::optional<Error>> reset;
    Achievement::resetAchievementsWithCompletionHandler([&](auto e) { reset.set_value(e); }, a);
    auto failed = reset.get_future().get();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, GameServiceErrorCommunicationsFailure);
    std::promise<size_t> still;
    Achievement::loadAchievementsWithCompletionHandler([&](auto l, auto) { still.set_value(l.size()); }, a);
    EXPECT_EQ(still.get_future().get(), 1u);
}

TEST_F(GameKitLocalPlayerTest, TheEndMatchHookRaisesOnceAndSendsNothing) {
    auto a = session("alice");
    ASSERT_FALSE(signIn(a));
    std::promise<std::shared_ptr<TurnBasedMatch>> found;
    TurnBasedMatch::findMatchForRequest({}, [&](auto m, auto) { found.set_value(m); }, a);
    auto match = found.get_future().get();
    ASSERT_TRUE(match);
    for (const auto& p : match->participants()) p->setMatchOutcome(MatchOutcomeTied);
    a->testHooks().setEndMatchRaises(1);
    EXPECT_THROW(match->endMatchInTurnWithMatchData({1}, nullptr), TurnBasedMatchException);
    EXPECT_EQ(match->status(), MatchStatusOpen);
    std::promise<std::optional<Error>> ended;
    match->endMatchInTurnWithMatchData({1}, [&](auto e) { ended.set_value(e); });
    EXPECT_FALSE(ended.get_future().get());
    EXPECT_EQ(match->status(), MatchStatusEnded);
}

}  // namespace

namespace {

// Whether the service answers follows the calls' outcomes: a call that could
// not reach it says no (once, however many fail after it), any answer says
// yes again; a refusal for a limit, or of a call the service understood,
// comes from a service that answers. Each change is posted on the main thread.
TEST_F(GameKitLocalPlayerTest, TheSessionSaysWhetherTheServiceAnswers) {
    auto s = session("alice");
    ASSERT_FALSE(signIn(s));
    std::vector<bool> heard;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kGameServiceReachabilityDidChangeNotificationName, s.get(), [&](const auto&) {
            EXPECT_TRUE(platform::isMainThread());
            heard.push_back(s->isServiceReachable());
        });
    Error limit = gameKitError(GameServiceError{GameServiceErrorCommunicationsFailure, "session limit", 5068});
    struct Step {
        const char* name;
        std::optional<Error> failure;
        bool reachable;
    } steps[] = {
        {"an answer", std::nullopt, true},
        {"unreachable", gameKitError(GameServiceErrorCommunicationsFailure, "cannot be reached"), false},
        {"unreachable again", gameKitError(GameServiceErrorCommunicationsFailure, "cannot be reached"), false},
        {"an answer again", std::nullopt, true},
        {"a limit", limit, true},
        {"a refusal", gameKitError(GameServiceErrorInvalidParameter, "no such match"), true},
    };
    std::vector<bool> expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.failure) s->testHooks().failNext(GameKitCall::LoadMatches, *step.failure);
        bool done = false;
        TurnBasedMatch::loadMatches([&](auto, std::optional<Error>) { platform::dispatchAsyncMain([&] { done = true; }); }, s);
        ASSERT_TRUE(loop().runUntil([&] { return done; }, 20));
        loop().drain();
        EXPECT_EQ(s->isServiceReachable(), step.reachable);
        if (expected.empty() ? !step.reachable : expected.back() != step.reachable) expected.push_back(step.reachable);
        EXPECT_EQ(heard, expected);
    }
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

}  // namespace
