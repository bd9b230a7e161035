// The steps of the online window tests, taken in the app of this process with
// the mouse and the keyboard through the window's own event queue: waiting
// while another player's process goes on, the game on the table, the
// invitation's question, a move, and the way from the menu to the game
// service's matchmaker and friends screen. Shared by the window tests and by
// the second app instance they start (this executable again, in a child role).
#pragma once

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "WindowAppTestSupport.h"
#include "model/VNHCard.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/OnlineDriverProcess.h"
#include "platform/base/UserDefaults.h"
#include "platform/gamekit/FriendsViewController.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "online/VNHGameCenterManager.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameOpponentTableViewCell.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHCardView.h"
#include "table/VNHGameViewController.h"

namespace screentest {

using testsupport::freeLoopbackPort;

class OnlineWindowTest : public WindowAppTest {
protected:
    // The other player's process, read while waiting (none: nobody to read).
    virtual onlinetest::DriverProcess* peer() { return nullptr; }

    // The app started as the process starts it, signed in as `name` to the
    // service (a file or a URL).
    void launchSignedInAs(const std::string& service, const std::string& name) {
        platform::gamekit::GameKitSession::Configuration c;
        c.service = service;
        c.playerName = name;
        launchWith(c);
    }
    // The same on a session configured as given (over HTTP: with the file of
    // the player's secret).
    void launchWith(const platform::gamekit::GameKitSession::Configuration& configuration) {
        session_ = platform::gamekit::GameKitSession::make(configuration);
        platform::gamekit::GameKitSession::setShared(session_);
        launch();
    }
    // The menu at rest, its player signed in.
    std::shared_ptr<VNHMainViewController> menuOnceSignedIn() {
        auto menu = app.mainViewController;
        if (!menu || !waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }) ||
            !waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }))
            return nullptr;
        return menu;
    }
    // Each test's app starts with services of its own home and session.
    static void resetSharedServices() {
        VNHGameCenterManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
    }
    void shutDownSession() {
        if (session_) session_->shutdown();
        platform::gamekit::GameKitSession::setShared(nullptr);
    }

    // Steps the window and the clock until `done`, giving the other process
    // real time to answer; false after `seconds` of real time.
    bool waitFor(const std::function<bool()>& done, double seconds = 90) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            step(0.05);
            if (auto other = peer()) other->readAvailable();
        }
        return done();
    }
    std::string peerSaid() {
        std::string out;
        if (auto other = peer())
            for (const auto& line : other->lines()) out += "  " + line + "\n";
        return out;
    }

    // The game screen the menu shows, once it is in the window (null when it
    // does not come within `seconds`), settled.
    std::shared_ptr<VNHGameViewController> tableShownBy(VNHMainViewController& menu, double seconds = 90) {
        std::shared_ptr<VNHGameViewController> screen;
        if (!waitFor([&] { return (screen = menu.currentGameViewController()) && screen->view()->window(); }, seconds))
            return nullptr;
        settle();
        return screen;
    }

    // --- The table ---

    static std::shared_ptr<VNHGameState> gameOf(VNHGameViewController& screen) {
        return screen.gameFlowController() ? screen.gameFlowController()->gameState() : nullptr;
    }
    // The game's deal and moves in a form both sides write alike: the seed,
    // then per move the seat, played or discarded, the card and the card drawn.
    static std::string dealAndMovesOf(const VNHGameState& game) {
        std::string out = std::to_string(game.mersenneSeed());
        const auto name = [](const VNHCard* card) { return card ? card->identifier() : std::string("-"); };
        for (const auto& move : game.playLog())
            out += " " + std::to_string(move.gamePlayer() ? move.gamePlayer()->playerIndex() : -1) +
                   (move.isPlayMove() ? "p" : "d") + name(move.handcard()) + "/" + name(move.cardDrawn());
        return out;
    }
    // The invitation's question, when it is up, answered with "Play".
    static std::shared_ptr<VNHShortDialogView> invitationQuestionOn(VNHGameViewController& screen) {
        for (const auto& v : screen.view()->subviews())
            if (auto dialog = std::dynamic_pointer_cast<VNHShortDialogView>(v); dialog && dialog->alpha() == 1.0)
                return dialog;
        return nullptr;
    }
    std::shared_ptr<VNHShortDialogView> acceptInvitationIfAsked(VNHGameViewController& screen) {
        auto dialog = invitationQuestionOn(screen);
        if (!dialog) return nullptr;
        click(middleOf(dialog->o_rightButton.lock()));
        settle();
        return dialog;
    }
    bool myTurnOn(VNHGameViewController& screen) {
        acceptInvitationIfAsked(screen);
        for (const auto& v : screen.view()->subviews())
            if (std::dynamic_pointer_cast<VNHShortDialogView>(v)) return false;
        auto game = gameOf(screen);
        return game && !game->drawPile().empty() && game->currentPlayer() == game->myGamePlayer() &&
               !screen.isInOpponentMoveAnimation() && !screen.currentProposedMove() &&
               screen.handcardViews().size() == 8 && (reachableCard(screen, true).first || reachableCard(screen, false).first);
    }
    std::string describe(VNHGameViewController& screen) {
        auto game = gameOf(screen);
        if (!game) return "no game";
        std::string out = "type " + std::to_string(game->gameType()) + ", " + std::to_string(game->playLog().size()) +
                          " moves, pile " + std::to_string(game->drawPile().size()) + ", " +
                          (game->currentPlayer() == game->myGamePlayer() ? "this app" : "the other") +
                          " to move, hand " + std::to_string(screen.handcardViews().size()) +
                          (screen.isInOpponentMoveAnimation() ? ", showing the other's move" : "") +
                          (screen.currentProposedMove() ? ", a card in play" : "");
        for (const auto& v : screen.view()->subviews())
            if (std::dynamic_pointer_cast<VNHShortDialogView>(v)) out += ", a dialog up";
        return out;
    }
    // Lays or discards a hand card with the mouse: it is then in play. A card
    // that can be laid goes to its expedition, unless `discard`.
    void layACard(VNHGameViewController& screen, bool discard = false) {
        auto [card, at] = reachableCard(screen, !discard);
        if (!card) std::tie(card, at) = reachableCard(screen, discard);
        ASSERT_TRUE(card) << "no hand card can be reached with the mouse";
        const bool playing = !discard && screen.canPlayCard(card->card());
        drag(at, Point{at.x, playing ? 220.0 : 400.0});
        step(0.5);
        ASSERT_TRUE(screen.currentProposedMove());
    }
    // The card a discard pile offers this app's player to draw (of the last
    // pile that offers one); null when none does.
    static VNHCardViewRef drawableDiscard(VNHGameViewController& screen) {
        VNHCardViewRef top;
        for (const auto& pile : screen.centerRowPiles())
            if (pile.size() > 1 && pile.back()->cardState() == kVNHCardViewStateDrawable) top = pile.back();
        return top;
    }
    // One whole move of this app's player: a card laid (discarded when
    // `discard`), then a draw, from a discard pile when `fromDiscardPile` and
    // one offers a card.
    void playOneMove(VNHGameViewController& screen, bool fromDiscardPile, bool discard = false) {
        ASSERT_TRUE(waitFor([&] { return myTurnOn(screen); }))
            << "the turn did not come: " << describe(screen) << "\nThe other said:\n" << peerSaid()
            << (peer() ? peer()->errorLog() : std::string());
        auto game = gameOf(screen);
        const size_t before = game->playLog().size();
        ASSERT_NO_FATAL_FAILURE(layACard(screen, discard));
        const VNHCardViewRef top = fromDiscardPile ? drawableDiscard(screen) : nullptr;
        if (top) {
            click(middleOf(top));
        } else {
            const platform::ui::Rect pile = screen.drawPileView()->frame();
            click(Point{pile.midX(), std::min(pile.midY(), 560.0)});
        }
        step(0.1);
        // The move is applied (the other's answer may already have followed).
        ASSERT_GT(game->playLog().size(), before);
        ASSERT_TRUE(game->playLog()[before].gamePlayer()->isMe());
    }
    // Whoever begins, one move of this app's player and one of the other's,
    // both shown on the table.
    void playATurnEach(VNHGameViewController& screen) {
        auto mine = [&] {
            auto game = gameOf(screen);
            size_t n = 0;
            for (const auto& move : game->playLog()) n += move.gamePlayer() && move.gamePlayer()->isMe();
            return n;
        };
        ASSERT_TRUE(waitFor([&] { return mine() == 1 || myTurnOn(screen); }))
            << describe(screen) << "\nThe other said:\n" << peerSaid();
        if (mine() == 0) {
            ASSERT_NO_FATAL_FAILURE(playOneMove(screen, false));
        }
        ASSERT_TRUE(waitFor([&] {
            auto game = gameOf(screen);
            return game->playLog().size() >= 2 && !screen.isInOpponentMoveAnimation();
        })) << describe(screen) << "\nThe other said:\n" << peerSaid();
    }

    // --- The way to the game service's screens ---

    // The table's cell at `at` with its middle in view, the table dragged up
    // as a finger would until it is; null when the table has no such row.
    std::shared_ptr<platform::ui::TableViewCell> cellInView(platform::ui::TableView& table,
                                                           const platform::ui::IndexPath& at) {
        if (at.section >= table.numberOfSections() || at.row >= table.numberOfRowsInSection(at.section)) return nullptr;
        for (int drags = 0; drags < 10; ++drags) {
            const platform::ui::Rect shown = table.superview()->convertRect(table.frame(), nullptr);
            auto cell = table.cellForRowAtIndexPath(at);
            if (cell && shown.insetBy(0, 10).contains(middleOf(cell))) return cell;
            drag(Point{shown.midX(), shown.maxY() - 40}, Point{shown.midX(), shown.maxY() - 200});
            settle();
        }
        return nullptr;
    }

    // The header container's contained screen, once it is up.
    static std::shared_ptr<platform::ui::ViewController> shownContained(VNHMainViewController& menu) {
        auto container = std::dynamic_pointer_cast<VNHHeaderContainerViewController>(menu.presentedViewController());
        if (!container || container->presentedViewController()) return nullptr;
        return container->containedViewController();
    }
    // New Game from the menu; its tutorial offer counts as answered.
    std::shared_ptr<VNHNewGameTableViewController> openNewGame(VNHMainViewController& menu) {
        platform::UserDefaults::standard().setBool(VNHUserDefaultsDidAskAboutTutorial, true);
        click(middleOf(menu.newGameButton()));
        std::shared_ptr<VNHNewGameTableViewController> newGame;
        if (!waitFor([&] {
                return (newGame = std::dynamic_pointer_cast<VNHNewGameTableViewController>(shownContained(menu))) !=
                       nullptr;
            }))
            return nullptr;
        settle();
        return newGame;
    }
    // The new-game screen's Invite row: the service's matchmaker, loaded.
    std::shared_ptr<platform::gamekit::TurnBasedMatchmakerViewController> openMatchmaker(
        VNHNewGameTableViewController& newGame) {
        auto invite = cellInView(*newGame.tableView(), platform::ui::IndexPath{1, 1});
        if (!invite) return nullptr;
        click(middleOf(invite));
        return presentedAndLoaded<platform::gamekit::TurnBasedMatchmakerViewController>(newGame);
    }
    // The friends screen from the menu: New Game, Invite, Friends.
    std::shared_ptr<platform::gamekit::FriendsViewController> friendsFrom(VNHMainViewController& menu) {
        auto newGame = openNewGame(menu);
        auto matchmaker = newGame ? openMatchmaker(*newGame) : nullptr;
        return matchmaker ? openFriends(*matchmaker) : nullptr;
    }
    // The matchmaker's row to the friends screen, loaded.
    std::shared_ptr<platform::gamekit::FriendsViewController> openFriends(
        platform::gamekit::TurnBasedMatchmakerViewController& matchmaker) {
        const auto row = matchmaker.friendsRow();
        auto cell = row ? cellInView(*matchmaker.tableView(),
                                     platform::ui::IndexPath{
                                         platform::gamekit::TurnBasedMatchmakerViewController::kInviteSection, *row})
                        : nullptr;
        if (!cell) return nullptr;
        click(middleOf(cell));
        return presentedAndLoaded<platform::gamekit::FriendsViewController>(matchmaker);
    }
    // The game service screen `presenter` presents, once it has loaded what it shows.
    template <class Screen>
    std::shared_ptr<Screen> presentedAndLoaded(platform::ui::ViewController& presenter) {
        std::shared_ptr<Screen> screen;
        if (!waitFor([&] {
                screen = std::dynamic_pointer_cast<Screen>(presenter.presentedViewController());
                return screen && !screen->isBusy();
            }))
            return nullptr;
        settle();
        return screen;
    }
    // The button of a game service screen's head (Done, Cancel).
    static std::shared_ptr<platform::ui::Button> headerButton(platform::ui::TableViewController& screen) {
        const auto& header = screen.tableView()->tableHeaderView();
        if (header)
            for (const auto& v : header->subviews())
                if (auto button = std::dynamic_pointer_cast<platform::ui::Button>(v)) return button;
        return nullptr;
    }
    // The name the new-game list shows in the row of its first friend, that
    // row brought into view (empty: no such row).
    std::string firstFriendShownBy(VNHNewGameTableViewController& newGame) {
        auto cell = std::dynamic_pointer_cast<VNHNewGameOpponentTableViewCell>(
            cellInView(*newGame.tableView(), platform::ui::IndexPath{1, 2}));
        auto name = cell ? cell->o_playerNameLabel.lock() : nullptr;
        return name ? name->text() : std::string();
    }
    static std::vector<std::string> aliases(const std::vector<std::shared_ptr<platform::gamekit::Player>>& players) {
        std::vector<std::string> out;
        for (const auto& p : players) out.push_back(p->alias());
        return out;
    }

private:
    std::shared_ptr<platform::gamekit::GameKitSession> session_;
};

// The app of the other player in a process of its own: the test's executable
// again, in a child role (testsupport::ChildRole), on the test's X server. It
// tells the test what happens in lines on its standard output.
class OnlineChildApp : public OnlineWindowTest {
public:
    void TestBody() override {}
    virtual int run() = 0;
    // What a role runs: the app, then the process ends at once with its
    // status (the app's worker threads may still run).
    template <class App>
    static int runAndLeave() {
        const int status = App().run();
        std::fflush(stdout);
        std::_Exit(status);
        return status;
    }
    // This executable, to start in a role.
    static std::string program() {
        char self[4096] = {};
        return ::readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? std::string(self) : std::string();
    }

protected:
    // The app launched and signed in, its menu at rest; it says
    // "signed-in <player id>". Null when it does not get there.
    std::shared_ptr<VNHMainViewController> launchAndSayWhoSignedIn() {
        launch();
        auto menu = menuOnceSignedIn();
        if (menu) say("signed-in " + VNHGameCenterServices::shared()->localPlayerID());
        return menu;
    }
    static void say(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    int fail(const std::string& why) {
        say("failed " + why);
        return 1;
    }
    // The line `word` has come from the test on standard input (read as far
    // as it is there, without waiting).
    bool lineCame(const std::string& word) {
        pollfd p{0, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            char c;
            while (::read(0, &c, 1) == 1 && c != '\n') input_ += c;
        }
        return input_ == word;
    }

private:
    std::string input_;
};

}  // namespace screentest
