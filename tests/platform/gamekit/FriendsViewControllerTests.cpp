// The friends screen on the embedded service: a player asked for by name,
// requests seen and accepted or declined, the friends listed, and the lists
// following the other player's answers while the screen is up.
#include <gtest/gtest.h>

#include <future>

#include "GameServiceTestSupport.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

class FriendsScreenTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        for (const char* name : {"alice", "bob", "carol"}) {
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

    // A name nobody has, then Bob's (as typed, with a blank after it).
    alices->askPlayerNamed("dora");
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "No player of that name.");
    alices->nameField()->setText("bob ");
    alices->textFieldShouldReturn(*alices->nameField());
    ASSERT_TRUE(settled(*alices));
    EXPECT_EQ(alices->statusLabel()->text(), "bob is asked to be your friend.");
    EXPECT_EQ(alices->nameField()->text(), "");
    EXPECT_TRUE(alices->friends().empty());

    // Bob sees her request and accepts it; her open screen follows.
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

    // Carol asks Bob while his screen is up; he declines: she stays off both lists.
    std::promise<void> sent;
    sessions_[2]->localPlayer()->sendFriendRequest(sessions_[1]->localPlayer()->playerID(),
                                                   [&](auto) { sent.set_value(); });
    sent.get_future().get();
    ASSERT_TRUE(waitFor(*bobs, [&] { return bobs->requests().size() == 1; }));
    EXPECT_EQ(names(bobs->requests()), std::vector<std::string>{"carol"});
    bobs->declineRequest(0);
    ASSERT_TRUE(settled(*bobs));
    EXPECT_TRUE(bobs->requests().empty());
    EXPECT_EQ(names(bobs->friends()), std::vector<std::string>{"alice"});
    bobs->reload();
    ASSERT_TRUE(settled(*bobs));
    EXPECT_TRUE(bobs->requests().empty());
}

}  // namespace
