#include "platform/gamekit/GameCenterViewController.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Format.h"
#include "platform/base/MainThread.h"
#include "platform/base/NumberFormatter.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/Player.h"
#include "platform/gamekit/ServiceScreenHeader.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Text.h"

namespace platform::gamekit {

using namespace platform::ui;

namespace {

constexpr const char* kCell = "GameCenterRow";
// A row of the default height: the title's line at the top, one line of
// detail beneath it.
constexpr double kTitleTop = 2, kTitleHeight = 24, kDetailBottom = 5, kSideMargin = 15, kDetailFontSize = 12;

// A row whose detail (an achievement's description, in German often longer
// than a line) wraps under its title instead of being cut off.
class ServiceRowCell : public TableViewCell {
public:
    ServiceRowCell() : TableViewCell(TableViewCellStyle::Subtitle, kCell) {}
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        const Rect title = textLabel()->frame();
        textLabel()->setFrame(Rect(title.minX(), kTitleTop, title.width(), kTitleHeight));
        const double top = kTitleTop + kTitleHeight - 2;
        detailTextLabel()->setFrame(
            Rect(title.minX(), top, title.width(), std::max(0.0, contentView()->bounds().height() - top - kDetailBottom)));
    }
};

}  // namespace

std::string GameCenterViewController::formattedScoreValue(int64_t value, ScoreFormat format) {
    // Made per call: the formatter follows the language the bundle prefers now.
    if (format == ScoreFormat::ThousandthsAsPercent) {
        NumberFormatter percent(NumberFormatter::Style::Percent);
        percent.setMinimumFractionDigits(1);
        percent.setMaximumFractionDigits(1);
        return percent.stringFromNumber(double(value) / 1000.0);
    }
    NumberFormatter count(NumberFormatter::Style::Decimal);
    count.setMaximumFractionDigits(0);
    return count.stringFromInteger(value);
}

GameCenterViewController::GameCenterViewController(std::shared_ptr<GameKitSession> session)
    : TableViewController(TableViewStyle::Grouped), session_(std::move(session)) {}

GameCenterViewController::~GameCenterViewController() = default;

const std::shared_ptr<GameKitSession>& GameCenterViewController::session() {
    if (!session_) session_ = GameKitSession::shared();
    return session_;
}

void GameCenterViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    statusLabel_ = installServiceScreenHeader(
        *tableView(),
        gameKitString(viewState_ == GameCenterViewControllerStateAchievements ? "GK_ACHIEVEMENTS_TITLE"
                                                                              : "GK_LEADERBOARDS_TITLE"),
        gameKitString("GK_DONE"),
        [weakSelf] {
            if (auto self = std::static_pointer_cast<GameCenterViewController>(weakSelf.lock())) self->done();
        });
    statusLabel_->setText(gameKitString("GK_LOADING"));

    if (viewState_ == GameCenterViewControllerStateAchievements)
        loadAchievements();
    else
        loadLeaderboards();
    if (pendingLoads_ == 0) finishLoad(std::nullopt);
}

void GameCenterViewController::done() {
    if (auto d = delegate_.lock()) d->gameCenterViewControllerDidFinish(*this);
}

// --- Loading ---

void GameCenterViewController::loadLeaderboards() {
    sections_.assign(leaderboards_.size(), {});
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto gameSession = session();
    for (size_t index = 0; index < leaderboards_.size(); ++index) {
        ++pendingLoads_;
        auto board = std::make_shared<Leaderboard>();
        board->setCategory(leaderboards_[index].category);
        board->setTimeScope(LeaderboardTimeScopeAllTime);
        board->setPlayerScope(LeaderboardPlayerScopeGlobal);
        board->setRange(1, kScoresPerLeaderboard);
        const ScoreFormat format = leaderboards_[index].format;
        board->loadScoresWithCompletionHandler(
            [weakSelf, gameSession, index, board, format](std::vector<std::shared_ptr<Score>> scores,
                                                          std::optional<Error> error) {
                // The scores name their players by id; the aliases come next.
                auto show = [weakSelf, index, scores, error, format](std::vector<std::shared_ptr<Player>> players) {
                    performOnMainOrPost([weakSelf, index, scores, error, players, format] {
                        auto self = std::static_pointer_cast<GameCenterViewController>(weakSelf.lock());
                        if (!self || index >= self->sections_.size()) return;
                        std::map<std::string, std::string> aliases;
                        for (const auto& player : players)
                            if (player) aliases[player->playerID()] = player->alias();
                        auto& rows = self->sections_[index];
                        // A board nobody has posted to says so.
                        if (scores.empty() && !error) rows.push_back({gameKitString("GK_NO_SCORES_YET"), ""});
                        for (const auto& score : scores) {
                            auto alias = aliases.find(score->playerID());
                            // A player's id is the service's, not a name to show.
                            rows.push_back({std::to_string(score->rank()) + ". " +
                                                (alias != aliases.end() ? alias->second : gameKitString("GK_UNKNOWN_PLAYER")),
                                            formattedScoreValue(score->value(), format)});
                        }
                        self->finishLoad(error);
                    });
                };
                std::vector<std::string> ids;
                for (const auto& score : scores) ids.push_back(score->playerID());
                if (error || ids.empty()) return show({});
                Player::loadPlayersForIdentifiers(
                    ids, [show](std::vector<std::shared_ptr<Player>> players, std::optional<Error>) { show(players); },
                    gameSession);
            },
            gameSession);
    }
}

void GameCenterViewController::loadAchievements() {
    sections_.assign(1, {});
    ++pendingLoads_;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto gameSession = session();
    AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [weakSelf, gameSession](std::vector<std::shared_ptr<AchievementDescription>> descriptions,
                                std::optional<Error> error) {
            if (error) {
                performOnMainOrPost([weakSelf, error] {
                    if (auto self = std::static_pointer_cast<GameCenterViewController>(weakSelf.lock()))
                        self->finishLoad(error);
                });
                return;
            }
            Achievement::loadAchievementsWithCompletionHandler(
                [weakSelf, descriptions](std::vector<std::shared_ptr<Achievement>> achievements,
                                         std::optional<Error> loadError) {
                    performOnMainOrPost([weakSelf, descriptions, achievements, loadError] {
                        auto self = std::static_pointer_cast<GameCenterViewController>(weakSelf.lock());
                        if (!self) return;
                        std::map<std::string, double> progress;
                        for (const auto& achievement : achievements)
                            if (achievement) progress[achievement->identifier()] = achievement->percentComplete();
                        auto& rows = self->sections_[0];
                        auto percentText = [](double percent) {
                            return percent >= 100.0 ? gameKitString("GK_ACHIEVEMENT_EARNED")
                                                    : platform::format(gameKitString("GK_ACHIEVEMENT_PERCENT"),
                                                                       int(std::floor(percent)));
                        };
                        for (const auto& description : descriptions) {
                            if (!description) continue;
                            auto found = progress.find(description->identifier);
                            const double percent = found != progress.end() ? found->second : 0;
                            // A hidden one shows nothing of itself until the game has revealed
                            // it (reported any progress, 0 included).
                            if (description->hidden && found == progress.end()) {
                                rows.push_back({gameKitString("GK_HIDDEN_ACHIEVEMENT"),
                                                gameKitString("GK_ACHIEVEMENT_NOT_EARNED")});
                                continue;
                            }
                            progress.erase(description->identifier);
                            // An earned one's description says so itself ("Done: …").
                            rows.push_back({description->title, percent >= 100.0
                                                                    ? description->achievedDescription
                                                                    : description->unachievedDescription + " (" +
                                                                          percentText(percent) + ")"});
                        }
                        // Progress on an achievement the service no longer describes still shows;
                        // its identifier is the game's, not a name to show.
                        for (const auto& entry : progress)
                            rows.push_back({gameKitString("GK_UNKNOWN_ACHIEVEMENT"), percentText(entry.second)});
                        self->finishLoad(loadError);
                    });
                },
                gameSession);
        },
        gameSession);
}

void GameCenterViewController::finishLoad(const std::optional<Error>& error) {
    if (pendingLoads_ > 0) --pendingLoads_;
    if (isViewLoaded()) tableView()->reloadData();
    if (!statusLabel_) return;
    if (error)
        statusLabel_->setText(gameKitErrorText(*error, "-[GKGameCenterViewController finishLoad:]"));
    else if (pendingLoads_ > 0)
        statusLabel_->setText(gameKitString("GK_LOADING"));
    else {
        bool any = false;
        for (const auto& rows : sections_) any = any || !rows.empty();
        statusLabel_->setText(any ? "" : gameKitString("GK_NOTHING_YET"));
    }
}

// --- Table ---

long GameCenterViewController::numberOfSectionsInTableView(TableView&) { return long(sections_.size()); }

long GameCenterViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    if (section < 0 || size_t(section) >= sections_.size()) return 0;
    return long(sections_[size_t(section)].size());
}

std::optional<std::string> GameCenterViewController::tableViewTitleForHeaderInSection(TableView&, long section) {
    if (viewState_ == GameCenterViewControllerStateLeaderboards && section >= 0 && size_t(section) < leaderboards_.size())
        return leaderboards_[size_t(section)].title;
    return std::nullopt;
}

std::shared_ptr<TableViewCell> GameCenterViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                      const IndexPath& indexPath) {
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCell);
    if (!cell) cell = std::make_shared<ServiceRowCell>();
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    if (indexPath.section < 0 || size_t(indexPath.section) >= sections_.size()) return cell;
    const auto& rows = sections_[size_t(indexPath.section)];
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return cell;
    cell->textLabel()->setText(rows[size_t(indexPath.row)].title);
    if (auto detail = cell->detailTextLabel()) {
        detail->setNumberOfLines(0);
        detail->setLineBreakMode(LineBreakMode::WordWrap);
        detail->setText(rows[size_t(indexPath.row)].detail);
    }
    return cell;
}

// As tall as the row's detail needs, at least the default height.
std::optional<double> GameCenterViewController::tableViewHeightForRowAtIndexPath(TableView& tableView,
                                                                               const IndexPath& indexPath) {
    if (indexPath.section < 0 || size_t(indexPath.section) >= sections_.size()) return std::nullopt;
    const auto& rows = sections_[size_t(indexPath.section)];
    if (indexPath.row < 0 || size_t(indexPath.row) >= rows.size()) return std::nullopt;
    TextStyle style;
    style.font = Font::systemFont(kDetailFontSize);
    style.lineBreakMode = LineBreakMode::WordWrap;
    style.numberOfLines = 0;
    const double width = std::max(1.0, tableView.bounds().width() - 2 * kSideMargin);
    const double detail = std::ceil(measureText(rows[size_t(indexPath.row)].detail, style, width).height);
    return std::max(TableView::kDefaultRowHeight, kTitleTop + kTitleHeight - 2 + detail + kDetailBottom);
}

}  // namespace platform::gamekit
