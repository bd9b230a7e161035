// The game service's own screen of leaderboards and achievements: for each
// leaderboard the app names, the ten best players of all time with their
// scores (or that none are posted yet); or every achievement the service
// describes for the game, in the player's language, with how far the local
// player has come (a hidden one as hidden until the game reveals it). A Done
// button asks the delegate to close it.
//
// Main thread only; the service's answers are brought to it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/gamekit/Achievement.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewController.h"

namespace platform::gamekit {

class GameCenterViewController;

class GameCenterControllerDelegate {
public:
    virtual ~GameCenterControllerDelegate() = default;
    virtual void gameCenterViewControllerDidFinish(GameCenterViewController& controller) = 0;
};

enum GameCenterViewControllerState : int {
    GameCenterViewControllerStateLeaderboards = 0,
    GameCenterViewControllerStateAchievements = 1,
};

class GameCenterViewController : public ui::TableViewController {
public:
    static constexpr int kScoresPerLeaderboard = 10;

    // How a board's scores read: counts with the language's digit grouping
    // ("12,345", "12.345"), or thousandths of one as a percentage with one
    // decimal (452 reads "45.2%", "45,2 %").
    enum class ScoreFormat { Integer, ThousandthsAsPercent };
    struct LeaderboardInfo {
        std::string category;
        std::string title;
        ScoreFormat format = ScoreFormat::Integer;
    };
    struct Row {
        std::string title;
        std::string detail;
    };

    // `session`: the shared one when null.
    explicit GameCenterViewController(std::shared_ptr<GameKitSession> session = nullptr);
    ~GameCenterViewController() override;
    const char* className() const override { return "GameCenterViewController"; }

    int viewState() const { return viewState_; }
    void setViewState(int state) { viewState_ = state; }
    // A score's value as a board of that format shows it, in the player's language.
    static std::string formattedScoreValue(int64_t value, ScoreFormat format);
    // The leaderboards shown, in this order.
    void setLeaderboards(std::vector<LeaderboardInfo> leaderboards) { leaderboards_ = std::move(leaderboards); }
    void setGameCenterDelegate(std::weak_ptr<GameCenterControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    bool isLoading() const { return pendingLoads_ > 0; }
    // What the sections show once loaded: one per leaderboard, or one of achievements.
    const std::vector<std::vector<Row>>& sections() const { return sections_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    void done();

    void viewDidLoad() override;
    long numberOfSectionsInTableView(ui::TableView& tableView) override;
    long tableViewNumberOfRowsInSection(ui::TableView& tableView, long section) override;
    std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& tableView,
                                                                      const ui::IndexPath& indexPath) override;
    std::optional<std::string> tableViewTitleForHeaderInSection(ui::TableView& tableView, long section) override;
    std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView& tableView,
                                                           const ui::IndexPath& indexPath) override;

private:
    const std::shared_ptr<GameKitSession>& session();
    void loadLeaderboards();
    void loadAchievements();
    void finishLoad(const std::optional<Error>& error);

    std::shared_ptr<GameKitSession> session_;
    std::weak_ptr<GameCenterControllerDelegate> delegate_;
    int viewState_ = GameCenterViewControllerStateLeaderboards;
    std::vector<LeaderboardInfo> leaderboards_;
    std::vector<std::vector<Row>> sections_;
    int pendingLoads_ = 0;
    std::shared_ptr<ui::Label> statusLabel_;
};

}  // namespace platform::gamekit
