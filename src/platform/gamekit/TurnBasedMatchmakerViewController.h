// The game service's own matchmaker screen: the local player picks a friend to
// invite, and a two-player match against him is asked for; or, while existing
// matches are shown, he picks one of his open matches to play it, or quits it.
// The app presents it modally and learns the outcome from its delegate: a
// match found (the delegate dismisses the screen), cancelled, failed (the
// screen stays, so the player may pick again) or a match the player quit.
//
// A request that already names players to invite lists those players instead
// of the friends. Under the friends is a row that opens the service's friends
// screen (FriendsViewController), where friends are asked for by name and
// requests answered; the friends are loaded again when it closes, and when
// the service says they changed.
//
// Main thread only; the service's answers are brought to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/gamekit/Player.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"

namespace platform::gamekit {

class TurnBasedMatchmakerViewController;

class TurnBasedMatchmakerViewControllerDelegate {
public:
    virtual ~TurnBasedMatchmakerViewControllerDelegate() = default;
    virtual void turnBasedMatchmakerViewControllerWasCancelled(TurnBasedMatchmakerViewController& controller) = 0;
    virtual void turnBasedMatchmakerViewControllerDidFailWithError(TurnBasedMatchmakerViewController& controller,
                                                                   const Error& error) = 0;
    virtual void turnBasedMatchmakerViewControllerDidFindMatch(TurnBasedMatchmakerViewController& controller,
                                                               const std::shared_ptr<TurnBasedMatch>& match) = 0;
    // The player chose to leave one of his matches; the delegate ends his
    // participation (the screen does not).
    virtual void turnBasedMatchmakerViewControllerPlayerQuitForMatch(TurnBasedMatchmakerViewController& controller,
                                                                     const std::shared_ptr<TurnBasedMatch>& match) = 0;
    // Asked before the player leaves a match of the list: the game may ask him
    // first what leaving it means to him (a loss, say); `decided` gets whether
    // he leaves, on the main thread. By default he leaves at once.
    virtual void turnBasedMatchmakerViewControllerShouldQuitMatch(TurnBasedMatchmakerViewController&,
                                                                  const std::shared_ptr<TurnBasedMatch>&,
                                                                  std::function<void(bool quits)> decided) {
        decided(true);
    }
    // The title of the button that quits a match of the list, where the game
    // knows what quitting it means; none: the screen's own ("Leave" while a
    // seat is still empty, nobody having joined, else "Give up").
    virtual std::optional<std::string> turnBasedMatchmakerViewControllerQuitTitleForMatch(
        TurnBasedMatchmakerViewController&, const std::shared_ptr<TurnBasedMatch>&) {
        return std::nullopt;
    }
};

class TurnBasedMatchmakerViewController : public ui::TableViewController {
public:
    static constexpr long kInviteSection = 0;
    static constexpr long kMatchesSection = 1;

    // `session`: the shared one when null.
    explicit TurnBasedMatchmakerViewController(MatchRequest request,
                                               std::shared_ptr<GameKitSession> session = nullptr);
    ~TurnBasedMatchmakerViewController() override;
    const char* className() const override { return "TurnBasedMatchmakerViewController"; }

    const MatchRequest& matchRequest() const { return request_; }
    void setTurnBasedMatchmakerDelegate(std::weak_ptr<TurnBasedMatchmakerViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    bool showExistingMatches() const { return showExistingMatches_; }
    void setShowExistingMatches(bool show) { showExistingMatches_ = show; }

    // What the screen lists once the service answered.
    const std::vector<std::shared_ptr<Player>>& invitablePlayers() const { return invitable_; }
    const std::vector<std::shared_ptr<TurnBasedMatch>>& existingMatches() const { return matches_; }
    // True while the friends or matches are being loaded or a match is asked for.
    bool isBusy() const { return pendingLoads_ > 0 || requesting_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }

    // The player's choices (also what taps on the rows and buttons do).
    void invitePlayer(const std::string& playerID);
    void chooseExistingMatch(size_t index);
    void quitExistingMatch(size_t index);
    void cancel();
    // Presents the friends screen (also what a tap on its row does).
    void showFriends();
    // The row that opens the friends screen (none when players are named).
    std::optional<long> friendsRow() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    long numberOfSectionsInTableView(ui::TableView& tableView) override;
    long tableViewNumberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView& tableView, long section) override;
    void tableViewDidSelectRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override;

private:
    std::shared_ptr<TurnBasedMatchmakerViewControllerDelegate> delegate() const { return delegate_.lock(); }
    const std::shared_ptr<GameKitSession>& session();
    void loadInvitablePlayers();
    void loadExistingMatches();
    void loadFinished();
    // The status line says what went wrong (statusText, else the error's table text); the log and the
    // delegate get the error.
    void fail(const Error& error, const std::string& statusText = {});
    void updateStatus();

    MatchRequest request_;
    std::shared_ptr<GameKitSession> session_;
    std::weak_ptr<TurnBasedMatchmakerViewControllerDelegate> delegate_;
    bool showExistingMatches_ = true;
    std::vector<std::shared_ptr<Player>> invitable_;
    std::vector<std::shared_ptr<TurnBasedMatch>> matches_;
    std::map<std::string, std::string> aliases_;  // of the matches' players, by id
    int pendingLoads_ = 0;
    bool requesting_ = false;
    bool friendsShown_ = false;
    std::shared_ptr<ui::Label> statusLabel_;
};

}  // namespace platform::gamekit
