// The friends screen on the embedded service: a player asked for by name,
// requests seen and accepted or declined, the friends listed, the lists
// following the other players' answers while the screen is up and the status
// line saying how they answered, and failures in the screen's own words.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "GameServiceTestSupport.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/ServiceScreenHeader.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

class FriendsScreenTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        for (const char* name : {"alice", "bob", "carol", "dave"}) {
            bool in = false;
            sessions_.push_back(gamekittest::signedInSession(dir_.path() + "/service.sqlite", name, &in));
            EXPECT_TRUE(in) << name;
        }
    }
    void TearDown() override {
        for (auto& s : sessions_) s->shutdown();
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<FriendsViewController> screenOf(size_t who) {
        auto screen = std::make_shared<FriendsViewController>(sessions_[who]);
        screen->loadViewIfNeeded();
        EXPECT_TRUE(settled(*screen));
        return screen;
    }
    // Until nothing is on its way; the run loop's change check brings the
    // other players' events of the shared file.
    bool settled(const FriendsViewController& screen) {
        for (int i = 0; i < 100; ++i) {
            advance(1.0);
            if (loop().runUntil([&] { return !screen.isBusy(); }, 0.2)) return true;
        }
        return false;
    }
    bool waitFor(const FriendsViewController& screen, const std::function<bool()>& done) {
        for (int i = 0; i < 40 && !done(); ++i) {
            advance(1.0);
            loop().runUntil(done, 0.2);
        }
        return settled(screen) && done();
    }
    static std::vector<std::string> names(const std::vector<std::shared_ptr<Player>>& players) {
        std::vector<std::string> out;
        for (const auto& p : players) out.push_back(p->alias());
        return out;
    }
    static std::string row(FriendsViewController& screen, long section, long row) {
        return screen.tableViewCellForRowAtIndexPath(*screen.tableView(), {section, row})->textLabel()->text();
    }

    testsupport::TempDir dir_;
    std::vector<std::shared_ptr<GameKitSession>> sessions_;
};

TEST_F(FriendsScreenTest, APlayerAskedByNameAcceptsAndAnotherIsDeclined) {
    auto alices = screenOf(0);
    EXPECT_TRUE(alices->requests().empty());
    EXPECT_EQ(row(*alices, FriendsViewController::kRequestsSection, 0), "No requests.");
    EXPECT_EQ(row(*alices, FriendsViewController::kFriendsSection, 0), "No friends yet.");

    // A name nobody has, her own, then Bob's (as typed, with a blank after it).
    alices->askPlayerNamed("dora");
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "Player not found.");
    alices->askPlayerNamed("alice");
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "You cannot send yourself a request.");
    alices->nameField()->setText("bob ");
    alices->textFieldShouldReturn(*alices->nameField());
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "Friend request sent to bob.");
    EXPECT_EQ(alices->nameField()->text(), "");
    EXPECT_TRUE(alices->friends().empty());

    // Bob sees her request and accepts it; her open screen follows, and
    // says so above the list that now shows him.
    auto bobs = screenOf(1);
    ASSERT_EQ(names(bobs->requests()), std::vector<std::string>{"alice"});
    EXPECT_EQ(row(*bobs, FriendsViewController::kRequestsSection, 0), "alice");
    bobs->acceptRequest(0);
    ASSERT_TRUE(settled(*bobs));
    EXPECT_EQ(bobs->statusLabel()->text(), "You and alice are friends now.");
    EXPECT_TRUE(bobs->requests().empty());
    EXPECT_EQ(names(bobs->friends()), std::vector<std::string>{"alice"});
    ASSERT_TRUE(waitFor(*alices, [&] { return alices->friends().size() == 1; }));
    EXPECT_EQ(names(alices->friends()), std::vector<std::string>{"bob"});
    EXPECT_EQ(row(*alices, FriendsViewController::kFriendsSection, 0), "bob");
    EXPECT_EQ(alices->statusLabel()->text(), "You and bob are friends now.");

    // Carol asks Bob from her screen while his is up; he declines: she stays
    // off both his lists, and her screen says he declined.
    auto carols = screenOf(2);
    carols->askPlayerNamed("bob");
    ASSERT_TRUE(settled(*carols));
    EXPECT_EQ(carols->statusLabel()->text(), "Friend request sent to bob.");
    ASSERT_TRUE(waitFor(*bobs, [&] { return bobs->requests().size() == 1; }));
    EXPECT_EQ(names(bobs->requests()), std::vector<std::string>{"carol"});
    bobs->declineRequest(0);
    ASSERT_TRUE(settled(*bobs));
    EXPECT_TRUE(bobs->requests().empty());
    EXPECT_EQ(names(bobs->friends()), std::vector<std::string>{"alice"});
    bobs->reload();
    ASSERT_TRUE(settled(*bobs));
    EXPECT_TRUE(bobs->requests().empty());
    ASSERT_TRUE(waitFor(*carols, [&] { return carols->statusLabel()->text() != "Friend request sent to bob."; }));
    EXPECT_EQ(carols->statusLabel()->text(), "Your friend request to bob was declined.");
    EXPECT_TRUE(carols->friends().empty());

    // She asks him again: it stays away from him, and her screen says at
    // once that he declined rather than leave her waiting for him.
    carols->askPlayerNamed("bob");
    ASSERT_TRUE(waitFor(*carols, [&] {
        return carols->statusLabel()->text() == "Your friend request to bob was declined.";
    })) << carols->statusLabel()->text();
    EXPECT_TRUE(sessions_[2]->localPlayer()->friendRequestsAwaitingAnswer().empty())
        << "the screen still waits for his answer";
    bobs->reload();
    ASSERT_TRUE(settled(*bobs));
    EXPECT_TRUE(bobs->requests().empty());
}

// A name no player can have is said as the service says it, in the screen's
// words and in both languages: too long, or with characters nobody sees (a
// taken name with a zero-width space after it); a name like a taken one
// that nobody has is a player not found. None asks anybody.
TEST_F(FriendsScreenTest, ANameNoPlayerCanHaveIsSaidWithWhy) {
    const struct {
        const char* what;
        std::string name;
        const char* key;
    } cases[] = {
        {"65 characters", std::string(65, 'x'), "GK_NAME_TOO_LONG"},
        {"300 characters", std::string(300, 'x'), "GK_NAME_TOO_LONG"},
        {"a zero-width space after a taken name", "bob\u200b", "GK_NAME_INVISIBLE"},
        {"a no-break space inside", "b\u00a0ob", "GK_NAME_INVISIBLE"},
        {"a Cyrillic o in a taken name", "b\u043eb", "GK_PLAYER_NOT_FOUND"},
    };
    auto alices = screenOf(0);
    for (const char* language : {"en", "de"}) {
        platform::Bundle::main().setPreferredLocalizations({language});
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + language);
            alices->askPlayerNamed(c.name);
            ASSERT_TRUE(settled(*alices));
            EXPECT_EQ(alices->statusLabel()->text(), gameKitString(c.key));
        }
    }
    platform::Bundle::main().setPreferredLocalizations({});
    auto bobs = screenOf(1);
    EXPECT_TRUE(bobs->requests().empty());
}

// The answers to requests made while the screen was closed are told the next
// time it opens, each once, declined or accepted alike; a request still
// unanswered is told once it is answered. A load that failed tells nothing
// and loses nothing.
TEST_F(FriendsScreenTest, AnswersThatCameWhileTheScreenWasClosedAreToldWhenItNextOpensOnce) {
    // The answers Alice's app heard of (they reload a screen that is up).
    std::set<std::string> heard;
    int token = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        &token, kLocalPlayerFriendsDidChangeNotificationName, sessions_[0]->localPlayer().get(),
        [&](const platform::Notification& n) {
            if (const auto* ids = n.userInfo[kFriendsChangedPlayerIDsKey].asArray())
                for (const auto& id : *ids) heard.insert(id.stringValue());
        });
    {
        auto alices = screenOf(0);
        for (const char* name : {"bob", "carol", "dave"}) {
            alices->askPlayerNamed(name);
            ASSERT_TRUE(settled(*alices));
            EXPECT_EQ(alices->statusLabel()->text(), std::string("Friend request sent to ") + name + ".");
        }
        alices->done();
    }
    // Bob declines and Carol accepts, from their own screens, while Alice's
    // is closed; Dave does not answer.
    auto bobs = screenOf(1);
    ASSERT_EQ(names(bobs->requests()), std::vector<std::string>{"alice"});
    bobs->declineRequest(0);
    ASSERT_TRUE(settled(*bobs));
    auto carols = screenOf(2);
    ASSERT_EQ(names(carols->requests()), std::vector<std::string>{"alice"});
    carols->acceptRequest(0);
    ASSERT_TRUE(settled(*carols));
    const std::set<std::string> answered = {sessions_[1]->localPlayer()->playerID(), sessions_[2]->localPlayer()->playerID()};
    for (int i = 0; i < 40 && heard != answered; ++i) {
        advance(1.0);
        loop().runUntil([&] { return heard == answered; }, 0.2);
    }
    ASSERT_EQ(heard, answered);
    platform::NotificationCenter::defaultCenter().removeObserver(&token);

    // The first load that fails tells nothing; the next one tells both.
    const auto unreachable = [] {
        return gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached: Connection");
    };
    sessions_[0]->testHooks().failNext(GameKitCall::LoadSentFriendRequests, unreachable());
    auto alices = screenOf(0);
    EXPECT_EQ(alices->statusLabel()->text(), "The game service cannot be reached. Try again later.");
    alices->reload();
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(),
              "Your friend request to bob was declined. You and carol are friends now.");
    EXPECT_EQ(names(alices->friends()), std::vector<std::string>{"carol"});
    alices.reset();

    // Told once: the screen opened again says nothing of them.
    alices = screenOf(0);
    EXPECT_EQ(alices->statusLabel()->text(), "");
    alices.reset();

    // Dave declines later: that answer is told at the next opening.
    auto daves = screenOf(3);
    ASSERT_EQ(names(daves->requests()), std::vector<std::string>{"alice"});
    daves->declineRequest(0);
    ASSERT_TRUE(settled(*daves));
    alices = screenOf(0);
    EXPECT_EQ(alices->statusLabel()->text(), "Your friend request to dave was declined.");
    EXPECT_TRUE(sessions_[0]->localPlayer()->friendRequestsAwaitingAnswer().empty());
}

// A failed call says what the player can do in the screen's language; the
// service's own words go to the log.
TEST_F(FriendsScreenTest, AFailedCallSaysSoInTheScreensWords) {
    auto alices = screenOf(0);
    platform::LogCapture log;
    sessions_[0]->testHooks().failNext(GameKitCall::RequestFriend,
                                       gameKitError(GameServiceErrorCommunicationsFailure,
                                                    "the game service cannot be reached: Connection"));
    alices->askPlayerNamed("bob");
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "The game service cannot be reached. Try again later.");
    EXPECT_TRUE(log.contains("the game service cannot be reached: Connection"));
}

// Lists the service never gave claim nothing ("No friends yet." would be a
// guess); once it answers, the empty lists say so.
TEST_F(FriendsScreenTest, ListsThatCouldNotBeLoadedClaimNothing) {
    const auto unreachable = [] {
        return gameKitError(GameServiceErrorCommunicationsFailure, "the game service cannot be reached: Connection");
    };
    sessions_[0]->testHooks().failNext(GameKitCall::LoadFriendRequests, unreachable());
    sessions_[0]->testHooks().failNext(GameKitCall::LoadFriends, unreachable());
    auto alices = screenOf(0);
    EXPECT_EQ(alices->statusLabel()->text(), "The game service cannot be reached. Try again later.");
    EXPECT_EQ(row(*alices, FriendsViewController::kRequestsSection, 0), "");
    EXPECT_EQ(row(*alices, FriendsViewController::kFriendsSection, 0), "");

    alices->reload();
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "");
    EXPECT_EQ(row(*alices, FriendsViewController::kRequestsSection, 0), "No requests.");
    EXPECT_EQ(row(*alices, FriendsViewController::kFriendsSection, 0), "No friends yet.");
}

}  // namespace
