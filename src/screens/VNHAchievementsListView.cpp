/*
 * Fills a full-size list over a host view with rows of a title and a value, for achievements or
 * for leaderboards. Each presentInView first calls build, which creates the scroll view and
 * attaches the list to the host, and then setRows, which replaces the whole content. Achievement
 * rows are ready at once, while each board's scores arrive by callback, and every arrival rebuilds
 * the rows from all boards loaded so far. The view collects those results without a lock, so
 * loaders must call back on the main thread.
 */
#include "screens/VNHAchievementsListView.h"

#include <cmath>
#include <map>

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/gamekit/Player.h"
#include "players/VNHAchievementManager.h"

using namespace platform::ui;

namespace {

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

}  // namespace

// --- The list ---

void VNHServiceListView::build(const ViewRef& host, const std::string& heading) {
    const Rect hb = host->bounds();
    setFrame(hb);
    setBackgroundColor(Color{0.96, 0.95, 0.93, 1});
    o_headingLabel = std::make_shared<Label>(Rect(10, 20, hb.width() - 20, 30));
    o_headingLabel->setText(heading);
    o_headingLabel->setTextAlignment(TextAlignment::Center);
    addSubview(o_headingLabel);
    // The heading ends at 50 and the button starts 48 above the bottom edge. In a host 480 high
    // the scroll view runs from 56 to 426 and the button from 432 to 468.
    scroll_ = std::make_shared<ScrollView>(Rect(0, 56, hb.width(), hb.height() - 110));
    addSubview(scroll_);
    o_doneButton = std::make_shared<Button>(Rect(hb.width() / 2 - 50, hb.height() - 48, 100, 36));
    o_doneButton->setTitle(localized("GAME_END_WAITING_OK_BUTTON_TITLE"), ControlStates::Normal);
    o_doneButton->setTitleColor(Color{0.1, 0.35, 0.8, 1}, ControlStates::Normal);
    // The view owns the button and the button owns the closure, so a strong reference would keep a
    // closed list alive. shared_from_this also needs an owning shared_ptr, which is why this work
    // cannot move into a constructor.
    std::weak_ptr<View> weak = shared_from_this();
    o_doneButton->addTarget(this, [weak](Control&, const Event*) {
        if (auto self = weak.lock()) self->removeFromSuperview();
    }, ControlEvent::TouchUpInside);
    addSubview(o_doneButton);
    host->addSubview(shared_from_this());
}

void VNHServiceListView::setRows(const Rows& rows) {
    rows_ = rows;
    // Before build there is no scroll view; the rows are stored but not drawn, and build does not
    // draw them later.
    if (!scroll_) return;
    // Walks a copy, because removing a row changes the scroll view's own list of subviews.
    for (const auto& old : std::vector<ViewRef>(scroll_->subviews())) old->removeFromSuperview();
    const double width = scroll_->bounds().width();
    double y = 0;
    for (const auto& [title, value] : rows) {
        // At a width of 320 the title spans 12 to 248 and the value 252 to 308, so the two do not
        // overlap.
        auto name = std::make_shared<Label>(Rect(12, y, width - 84, 28));
        name->setText(title);
        auto number = std::make_shared<Label>(Rect(width - 68, y, 56, 28));
        number->setText(value);
        number->setTextAlignment(TextAlignment::Right);
        scroll_->addSubview(name);
        scroll_->addSubview(number);
        y += 30;
    }
    // y has moved 30 per row, so three rows give a content height of 90; no rows give 0.
    scroll_->setContentSize({width, y});
}

// --- Achievements ---

VNHServiceListView::Rows VNHAchievementsListView::achievementRows() {
    Rows out;
    auto manager = VNHAchievementManager::achievementManager();
    if (!manager) return out;
    for (const auto& id : VNHAchievementManager::allAchievementIdentifiers()) {
        const double progress = manager->progressOfAchievementIdentifier(id);
        // Achievements not yet begun are left out.
        if (progress <= 0) continue;
        const auto description = manager->achievementDescriptionForAchievementIdentifier(id);
        // The identifier stands in when there is no description or it has no title. Rounding down
        // means 99.7 shows as 99%, so an unfinished achievement never reads 100%; a progress of
        // 0.4 still gets a row, with 0%.
        out.emplace_back(description && description->title() ? *description->title() : id,
                         platform::format("%d%%", int(std::floor(progress))));
    }
    return out;
}

std::shared_ptr<VNHAchievementsListView> VNHAchievementsListView::presentInView(const ViewRef& host) {
    auto view = std::make_shared<VNHAchievementsListView>();
    view->build(host, localized("ACCESS_ACHIEVEMENTS"));
    view->setRows(achievementRows());
    return view;
}

// --- Leaderboards ---

const std::vector<std::string>& VNHLeaderboardsListView::boardIDs() {
    // This order is the order on screen. A board added here also needs an entry in boardTitleKey,
    // or its raw identifier becomes its heading.
    static const std::vector<std::string> ids = {"VNHOnlineGamesWon", "VNHOnlineCurrentSkill", "VNHOnlineBestSkill",
                                                 "VNHOnlineCurrentPoints", "VNHOnlineTotalPoints"};
    return ids;
}

namespace {

const char* boardTitleKey(const std::string& boardID) {
    static const std::map<std::string, const char*> keys = {
        {"VNHOnlineGamesWon", "LEADERBOARD_GAMES_WON"},         {"VNHOnlineCurrentSkill", "LEADERBOARD_CURRENT_SKILL"},
        {"VNHOnlineBestSkill", "LEADERBOARD_BEST_SKILL"},       {"VNHOnlineCurrentPoints", "LEADERBOARD_CURRENT_POINTS"},
        {"VNHOnlineTotalPoints", "LEADERBOARD_TOTAL_POINTS"}};
    const auto it = keys.find(boardID);
    return it == keys.end() ? nullptr : it->second;
}

}  // namespace

std::string VNHLeaderboardsListView::valueText(const std::string& boardID, int64_t value) {
    // The board's name decides the format: a value of 873 reads "87.3%" on the two Skill boards
    // and "873" on the others.
    if (boardID.find("Skill") != std::string::npos) return platform::format("%.1f%%", double(value) / 10.0);
    return std::to_string(value);
}

VNHServiceListView::Rows VNHLeaderboardsListView::rowsForBoards(
    const std::vector<std::pair<std::string, Entries>>& boards) {
    Rows rows;
    for (const auto& [board, entries] : boards) {
        const char* key = boardTitleKey(board);
        rows.emplace_back(key ? localized(key) : board, "");
        // A loaded board without scores keeps its heading and says so. A failed load looks the
        // same here, since it delivers an empty list too.
        if (entries.empty()) rows.emplace_back("   " + localized("LEADERBOARD_NO_SCORES"), "");
        for (const auto& entry : entries)
            rows.emplace_back(platform::format("%3lld. %@", (long long)entry.rank, entry.playerName),
                              valueText(board, entry.value));
    }
    return rows;
}

// Works in two steps: the scores come first with player ids only, then a second request swaps the
// ids for names. Both ways out go through dispatchAsyncMain, so done runs on the main thread
// whichever thread the service answers on.
void VNHLeaderboardsListView::loadFromService(const std::string& boardID, std::function<void(Entries)> done) {
    namespace gk = platform::gamekit;
    gk::Leaderboard board;
    board.setCategory(boardID);
    board.setTimeScope(gk::LeaderboardTimeScopeAllTime);
    board.setPlayerScope(gk::LeaderboardPlayerScopeGlobal);
    board.setRange(1, 10);
    board.loadScoresWithCompletionHandler([done](std::vector<std::shared_ptr<gk::Score>> scores, std::optional<platform::Error> error) {
        // Shared, because the name lookup outlives this callback and still has to edit the
        // entries.
        auto entries = std::make_shared<Entries>();
        std::vector<std::string> ids;
        if (!error)
            for (const auto& score : scores) {
                // The name field holds the player id for now; it is the key for the lookup below.
                entries->push_back({score->rank(), score->playerID(), score->value()});
                ids.push_back(score->playerID());
            }
        // After an error or for an empty board there are no names to ask for, so the empty list is
        // delivered directly.
        if (ids.empty()) {
            platform::dispatchAsyncMain([done, entries] { done(*entries); });
            return;
        }
        // Names instead of ids where the service knows the player.
        gk::Player::loadPlayersForIdentifiers(ids, [done, entries](std::vector<std::shared_ptr<gk::Player>> players,
                                                                   std::optional<platform::Error>) {
            std::map<std::string, std::string> names;
            for (const auto& player : players)
                if (player) names[player->playerID()] = player->displayName();
            // An entry whose player is missing from the answer, or has an empty name, keeps its
            // id. A failed lookup therefore costs names, not scores.
            for (auto& entry : *entries)
                if (auto it = names.find(entry.playerName); it != names.end() && !it->second.empty())
                    entry.playerName = it->second;
            platform::dispatchAsyncMain([done, entries] { done(*entries); });
        });
    });
}

std::shared_ptr<VNHLeaderboardsListView> VNHLeaderboardsListView::presentInView(const ViewRef& host, Loader loader) {
    auto view = std::make_shared<VNHLeaderboardsListView>();
    view->build(host, localized("ACCESS_LEADERBOARDS"));
    // The list may be closed before its scores arrive; a late answer then finds no view and is
    // dropped.
    std::weak_ptr<VNHLeaderboardsListView> weak = view;
    for (const auto& board : boardIDs())
        loader(board, [weak, board](Entries entries) {
            auto self = weak.lock();
            if (!self) return;
            self->loaded_.emplace_back(board, std::move(entries));
            // Boards in their own order, whatever order they arrive in.
            std::vector<std::pair<std::string, Entries>> ordered;
            // If the second board arrives first, it is shown alone, and the first one is placed
            // above it on arrival. Boards still loading have no heading yet.
            for (const auto& id : boardIDs())
                for (const auto& item : self->loaded_)
                    if (item.first == id) ordered.push_back(item);
            self->setRows(rowsForBoards(ordered));
        });
    return view;
}
