// An online game somebody else started by invitation opens with the
// accept/decline dialog over its table, whoever is to move first: the game
// waits until it is accepted. Other games start at once.
#include <gtest/gtest.h>

#include "EndSheetTestSupport.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHInvitationDialog.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHGameViewController.h"

using namespace endsheettest;
namespace gk = platform::gamekit;

namespace {

// Seed 11 lets the local player begin, seed 0 the inviter.
std::shared_ptr<VNHGameState> invitation(const std::string& startedBy, uint32_t seed = 11) {
    auto game = tabletest::playedGame(seed, 0);
    game->setGameType(1);
    gk::ServiceMatch m;
    m.matchID = "invitation";
    m.status = 1;
    m.currentIndex = 1;
    gk::ServiceParticipant inviter, invited;
    inviter.playerID = startedBy;
    inviter.status = invited.status = 1;
    m.participants = {inviter, invited};
    game->setMatch(VNHGameKitMatch::wrap(std::make_shared<gk::TurnBasedMatch>(m, std::weak_ptr<gk::GameKitSession>()),
                                         nullptr));
    return game;
}

// The game as the store has it before its match came, the local player in `seat`.
std::shared_ptr<VNHGameState> withoutMatch(std::shared_ptr<VNHGameState> game, int64_t seat) {
    game->setMatch(nullptr);
    if (seat != game->myPlayerIndex()) {
        std::swap(game->gamePlayers()[0], game->gamePlayers()[1]);
        game->setMyPlayerIndex(seat);
    }
    return game;
}

TEST_F(EndSheetTest, AnInvitationWaitsForItsAcceptanceAndOtherGamesStartAtOnce) {
    const auto previous = VNHGameViewController::collaborators();
    VNHInstallInvitationDialog();
    VNHRegisterScreenScenes();  // the dialog's scene
    const struct {
        const char* name;
        std::shared_ptr<VNHGameState> game;
        bool meFirst;
        bool asks;
    } cases[] = {{"invited by another", invitation("G:other"), true, true},
                 // Opened before the inviter's first move, the game asks as well.
                 {"invited by another, who moves first", invitation("G:other", 0), false, true},
                 {"local game", tabletest::playedGame(11, 0), true, false},
                 // Opened from the store before the match has come: the seats tell.
                 {"invited, the match not yet come", withoutMatch(invitation("G:other"), 1), true, true},
                 {"made here, the match not yet come", withoutMatch(invitation("G:other"), 0), true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.game->currentPlayer()->isMe(), c.meFirst);
        EXPECT_EQ(VNHGameState_isUnconfirmedInvitation(*c.game), c.asks);
        auto screen = showGame(c.game);
        window->addSubview(screen->view());
        screen->viewDidAppear(false);
        runFor(0.5);
        std::shared_ptr<VNHShortDialogView> dialog;
        for (const auto& v : screen->view()->subviews())
            if (auto d = std::dynamic_pointer_cast<VNHShortDialogView>(v)) dialog = d;
        ASSERT_EQ(dialog != nullptr, c.asks);
        EXPECT_EQ(flow->needsStarting(), c.asks) << "the game waits for the answer";
        if (c.asks) {
            EXPECT_EQ(dialog->alpha(), 1);
            EXPECT_EQ(dialog->o_messageLabel.lock()->text(), "You have been invited to this game. Do you want to play?");
            dialog->o_rightButton.lock()->sendActionsForControlEvents(platform::ui::ControlEvent::TouchUpInside);
            runFor(0.5);
            EXPECT_FALSE(dialog->superview());
            EXPECT_TRUE(VNHGameState_didAcceptInvitation(*c.game));
            EXPECT_FALSE(VNHGameState_isUnconfirmedInvitation(*c.game));
            EXPECT_FALSE(flow->needsStarting()) << "accepted, the game goes on";
        }
        screen->view()->removeFromSuperview();
    }
    VNHGameViewController::setCollaborators(previous);
}

}  // namespace
