// Our screens of the game service's lists (they stand for the platform's
// achievements and leaderboards screens): a heading, rows of a title and a
// value in a scroll view, and a button that closes the screen. Laid over the
// host view that opens them.
//
// VNHAchievementsListView lists each achievement the local player has made
// progress in, with its percentage. VNHLeaderboardsListView lists, per board,
// the best scores the service returns (all time, everyone), filled in when
// they arrive.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/View.h"

class VNHServiceListView : public platform::ui::View {
public:
    using Rows = std::vector<std::pair<std::string, std::string>>;
    const char* className() const override { return "VNHServiceListView"; }
    void setRows(const Rows& rows);
    const Rows& rows() const { return rows_; }
    std::shared_ptr<platform::ui::Button> o_doneButton;
    std::shared_ptr<platform::ui::Label> o_headingLabel;

protected:
    // Fills the host's bounds with the heading and an empty list, and adds itself to the host.
    void build(const platform::ui::ViewRef& host, const std::string& heading);

private:
    std::shared_ptr<platform::ui::ScrollView> scroll_;
    Rows rows_;
};

class VNHAchievementsListView : public VNHServiceListView {
public:
    // The rows: title and progress text, in the order of the achievement table.
    static Rows achievementRows();
    static std::shared_ptr<VNHAchievementsListView> presentInView(const platform::ui::ViewRef& host);
    const char* className() const override { return "VNHAchievementsListView"; }
};

// One score as the list shows it.
struct VNHLeaderboardEntry {
    int64_t rank = 0;
    std::string playerName;
    int64_t value = 0;
};

class VNHLeaderboardsListView : public VNHServiceListView {
public:
    using Entries = std::vector<VNHLeaderboardEntry>;
    // Loads one board's scores and calls back on the main thread (an error gives none).
    using Loader = std::function<void(const std::string& boardID, std::function<void(Entries)> done)>;

    // The boards listed, in order: the boards of games against online players.
    static const std::vector<std::string>& boardIDs();
    // The service's best ten of a board, with the players' names.
    static void loadFromService(const std::string& boardID, std::function<void(Entries)> done);
    // A score's text: skills (kept as thousandths) as a percentage, counts as they are.
    static std::string valueText(const std::string& boardID, int64_t value);
    // Rows of the boards loaded so far: a heading row per board, then its scores.
    static Rows rowsForBoards(const std::vector<std::pair<std::string, Entries>>& boards);

    static std::shared_ptr<VNHLeaderboardsListView> presentInView(const platform::ui::ViewRef& host,
                                                                  Loader loader = loadFromService);
    const char* className() const override { return "VNHLeaderboardsListView"; }

private:
    std::vector<std::pair<std::string, Entries>> loaded_;
};
