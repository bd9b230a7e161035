/*
 * Shows one opponent in a table row and puts into words what the row displays. Waking from the
 * scene sets fonts and the avatar border once; the setters then fill the row for its player. The
 * spoken label and hint are built on request from what the labels and the open-game marker show at
 * that moment, so they follow the row without a second copy of its data. The auto-match flag
 * decides which parts are spoken.
 */
#include "screens/VNHNewGameOpponentTableViewCell.h"

#include "foundation_ui/DWKUIFontAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "screens/VNHRowBackgrounds.h"

using namespace platform::ui;

namespace {

using platform::localized;

}  // namespace

VNHNewGameOpponentTableViewCell::VNHNewGameOpponentTableViewCell()
    : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {}

void VNHNewGameOpponentTableViewCell::registerConnections(SceneConnections& connections) {
    connections.outlet("o_playerNameLabel", o_playerNameLabel);
    connections.outlet("o_playerTwitterNameLabel", o_playerTwitterNameLabel);
    connections.outlet("o_playerTrendLabel", o_playerTrendLabel);
    connections.outlet("o_playerAvatarImageView", o_playerAvatarImageView);
    connections.outlet("o_backgroundImageView", o_backgroundImageView);
    connections.outlet("o_playerHasOpenGameImageView", o_playerHasOpenGameImageView);
    connections.outlet("o_trendIconImageView", o_trendIconImageView);
    connections.outlet("o_selectedBackgroundImageView", o_selectedBackgroundImageView);
    connections.outlet("o_trendTrendIndicatorView", o_trendTrendIndicatorView);
    connections.outlet("o_shieldAndProgressView", o_shieldAndProgressView);
}

void VNHNewGameOpponentTableViewCell::awakeFromNib() {
    auto name = o_playerNameLabel.lock();
    auto trend = o_playerTrendLabel.lock();
    replaceFontOfViewsWithGameFont({name, trend, o_playerTwitterNameLabel.lock()});
    if (name) name->setAdjustsFontSizeToFitWidth(true);
    if (auto avatar = o_playerAvatarImageView.lock()) {
        // Half a point is exactly one pixel at scale 2; at scale 1 a full point is needed for the
        // same one-pixel line.
        avatar->layer()->setBorderWidth(Screen::mainScreen().scale() == 1.0 ? 1.0 : 0.5);
        if (trend) avatar->layer()->setBorderColor(trend->textColor());
    }
}

void VNHNewGameOpponentTableViewCell::setSkillTrend(double trend) {
    if (auto arrow = o_trendTrendIndicatorView.lock()) arrow->setSkillTrend(trend);
}

// An empty optional hides the label, while an empty string that is present keeps it shown and
// keeps its space reserved.
void VNHNewGameOpponentTableViewCell::setTwitterUsername(const std::optional<std::string>& twitterName) {
    auto twitter = o_playerTwitterNameLabel.lock();
    if (twitter) {
        twitter->setText(twitterName.value_or(""));
        twitter->setHidden(!twitterName);
    }
    if (auto name = o_playerNameLabel.lock()) {
        Rect frame = name->frame();
        // In a row 60 points high the name gets 44 points with a Twitter name under it and 58
        // without. The height comes from the bounds at the time of the call.
        frame.size.height = bounds().size.height - (twitterName ? 16 : 2);
        name->setFrame(frame);
    }
}

void VNHNewGameOpponentTableViewCell::setBackgroundGreen(bool green) {
    // A new cell counts as not green, so a first call with false leaves the images from the scene
    // untouched.
    if (green == isGreen_) return;
    isGreen_ = green;
    VNHSetRowBackgrounds(o_backgroundImageView, o_selectedBackgroundImageView, green);
}

std::string VNHNewGameOpponentTableViewCell::accessibilityLabel() const {
    auto name = o_playerNameLabel.lock();
    const std::string nameText = name ? name->text() : std::string();
    std::vector<std::string> parts{nameText};
    if (auto twitter = o_playerTwitterNameLabel.lock(); twitter && !twitter->isHidden())
        parts.push_back(platform::ui::accessibilityLabel(*twitter));
    // Skill text, trend arrow and shield say nothing about an opponent not yet chosen, so the
    // auto-match row speaks only its name and a visible Twitter name.
    if (!isAutoMatch_) {
        if (auto trend = o_playerTrendLabel.lock()) parts.push_back(platform::ui::accessibilityLabel(*trend));
        if (auto arrow = o_trendTrendIndicatorView.lock()) parts.push_back(arrow->accessibilityLabel());
        if (auto shield = o_shieldAndProgressView.lock()) parts.push_back(platform::ui::accessibilityLabel(*shield));
    }
    std::string joined;
    // The separator depends on the text so far: "Anna" and "Expert" give "Anna, Expert", and an
    // empty name leaves no leading comma.
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(joined);
}

std::string VNHNewGameOpponentTableViewCell::accessibilityHint() const {
    auto name = o_playerNameLabel.lock();
    const std::string nameText = name ? name->text() : std::string();
    std::string hint;
    if (isAutoMatch_) {
        hint = localized("ACCESS_START_AUTO_MATCH");
    } else {
        auto marker = o_playerHasOpenGameImageView.lock();
        // The marker's visibility is the only record of a running game here, so it must be set
        // before the hint is read; a missing marker reads as a new game.
        const bool openGame = marker && !marker->isHidden();
        hint = platform::format(localized(openGame ? "ACCESS_CONTINUE_GAME_WITH" : "ACCESS_START_GAME_WITH"), nameText);
    }
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(hint);
}
