// The game service's own friends screen: the local player asks another
// player to be friends by his name, sees the requests he received and
// accepts or declines each, and sees his friends. Friendship is mutual: a
// request counts once the other player accepts it (or asked too). The lists
// follow the service's friend events while the screen is up. The status line
// says how a request sent from it was answered: at once while it is up, else
// the next time it opens (the local player keeps the requests whose answer
// he has not been told). Done dismisses it.
//
// Main thread only; the service's answers are brought to it.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/gamekit/Player.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"
#include "platform/ui/TextField.h"

namespace platform::gamekit {

class FriendsViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    static constexpr long kAskSection = 0;
    static constexpr long kRequestsSection = 1;
    static constexpr long kFriendsSection = 2;

    // `session`: the shared one when null.
    explicit FriendsViewController(std::shared_ptr<GameKitSession> session = nullptr);
    ~FriendsViewController() override;
    const char* className() const override { return "FriendsViewController"; }

    // What the screen shows once the service answered.
    const std::vector<std::shared_ptr<Player>>& requests() const { return requests_; }
    const std::vector<std::shared_ptr<Player>>& friends() const { return friends_; }
    // True while a list is loaded or an answer is on its way.
    bool isBusy() const { return pending_ > 0; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::TextField>& nameField() const { return nameField_; }
    // The buttons of a request's row (null when the row is not shown).
    std::shared_ptr<ui::View> acceptButtonForRequest(size_t index) const;
    std::shared_ptr<ui::View> declineButtonForRequest(size_t index) const;

    // The player's choices (also what the field and the buttons do).
    void askPlayerNamed(const std::string& name);
    void acceptRequest(size_t index);
    void declineRequest(size_t index);
    void done();
    // Loads the requests and the friends anew.
    void reload();

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    long numberOfSectionsInTableView(ui::TableView& tableView) override;
    long tableViewNumberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView& tableView, long section) override;
    bool textFieldShouldReturn(ui::TextField& textField) override;

private:
    const std::shared_ptr<GameKitSession>& session();
    void answer(size_t index, bool accept);
    // One load or answer less on its way; the status line then says `text`
    // (empty: what the lists say).
    void finished(const std::optional<Error>& error, const std::string& text = "");
    // The answers to the requests the player made, once a whole load shows
    // them: each is told once.
    void tellAnswers();
    // What the status line says once nothing is on its way; an error's text
    // goes at the next load.
    void setMessage(std::string text, bool isError = false);
    void showStatus(const std::string& text);
    std::shared_ptr<ui::View> requestButton(size_t index, bool accept) const;

    std::shared_ptr<GameKitSession> session_;
    std::vector<std::shared_ptr<Player>> requests_;
    std::vector<std::shared_ptr<Player>> friends_;
    // Whether the service ever gave the list (an empty one is then told so).
    bool requestsLoaded_ = false, friendsLoaded_ = false;
    std::vector<std::shared_ptr<ui::View>> acceptButtons_, declineButtons_;
    int pending_ = 0;
    std::string lastMessage_;
    bool lastMessageIsError_ = false;
    // The players the local player asked who have not answered (by id), as
    // last loaded; whether every list of the last load came (the answers can
    // be told), and the players asked since it started (it may not know of
    // their requests).
    std::vector<std::string> sentRequests_;
    bool wholeLoad_ = false;
    // Closed: the player no longer sees it, so it tells nothing (a screen
    // that lingers must not take an answer away from the next one).
    bool closed_ = false;
    std::set<std::string> askedDuringLoad_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::TextField> nameField_;
};

}  // namespace platform::gamekit
