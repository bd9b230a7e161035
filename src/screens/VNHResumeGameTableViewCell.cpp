/*
 * Connects a game row to its scene, styles it once after loading, and puts what it shows into
 * words for the screen reader. The spoken texts are read back from the labels each time they are
 * asked for, so they follow whatever the list's controller last set. The outlets are weak and may
 * be empty, so their users lock them and cope with null.
 */
#include "screens/VNHResumeGameTableViewCell.h"

#include <cstdlib>

#include "foundation/DWKNSStringAdditions.h"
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

VNHResumeGameTableViewCell::VNHResumeGameTableViewCell()
    : TableViewCell(TableViewCellStyle::Default, kReuseIdentifier) {}

void VNHResumeGameTableViewCell::registerConnections(SceneConnections& connections) {
    connections.outlet("o_playerNameLabel", o_playerNameLabel);
    connections.outlet("o_playerAvatarImageView", o_playerAvatarImageView);
    connections.outlet("o_backgroundImageView", o_backgroundImageView);
    connections.outlet("o_selectedBackgroundImageView", o_selectedBackgroundImageView);
    connections.outlet("o_topLabel", o_topLabel);
    connections.outlet("o_bottomLabel", o_bottomLabel);
    connections.outlet("o_yourTurnIndicatorView", o_yourTurnIndicatorView);
    connections.outlet("o_remainingCardsLabel", o_remainingCardsLabel);
    connections.outlet("o_remainingCardsImageView", o_remainingCardsImageView);
}

void VNHResumeGameTableViewCell::awakeFromNib() {
    auto name = o_playerNameLabel.lock();
    replaceFontOfViewsWithGameFont({name, o_topLabel.lock(), o_bottomLabel.lock(), o_remainingCardsImageView.lock(),
                                    o_remainingCardsLabel.lock()});
    if (name) name->setAdjustsFontSizeToFitWidth(true);
    if (auto avatar = o_playerAvatarImageView.lock()) {
        // One point at scale 1 and half a point at scale 2 both come to a single pixel.
        avatar->layer()->setBorderWidth(Screen::mainScreen().scale() == 1.0 ? 1.0 : 0.5);
        if (name) avatar->layer()->setBorderColor(name->textColor());
    }
}

void VNHResumeGameTableViewCell::setBackgroundGreen(bool green) {
    // isGreen_ starts false, so a new cell asked for false keeps the pictures it was loaded with.
    if (green == isGreen_) return;
    isGreen_ = green;
    VNHSetRowBackgrounds(o_backgroundImageView, o_selectedBackgroundImageView, green);
}

// A marker that is not connected counts as not the player's turn.
bool VNHResumeGameTableViewCell::yourTurnShows() const {
    auto indicator = o_yourTurnIndicatorView.lock();
    return indicator && !indicator->isHidden();
}

std::string VNHResumeGameTableViewCell::accessibilityLabel() const {
    auto name = o_playerNameLabel.lock();
    const std::string nameText = name ? name->text() : std::string();
    std::vector<std::string> parts{nameText};
    if (yourTurnShows()) parts.push_back(localized("ACCESS_YOUR_TURN_CELL_ADDITION"));
    if (!isAutoMatch_) {
        auto remaining = o_remainingCardsLabel.lock();
        // The count comes from the label's text, which must therefore begin with the number: "12"
        // gives 12, an empty or missing label 0.
        const long count = remaining ? std::strtol(remaining->text().c_str(), nullptr, 10) : 0;
        parts.push_back(platform::format(localized("ACCESS_REMAINING_CARDS"), pluralizedStringForInteger(count, "CARDS")));
        // The time of the last move is spoken before the status text; a label with nothing to say
        // is left out.
        for (const auto& weak : {o_topLabel, o_bottomLabel})
            if (auto label = weak.lock()) {
                const std::string spoken = platform::ui::accessibilityLabel(*label);
                if (!spoken.empty()) parts.push_back(spoken);
            }
    }
    std::string joined;
    // The separator goes in only once there is text before it: "Ann" and "Your turn" give "Ann,
    // Your turn", while an empty name leaves no leading comma.
    for (const std::string& part : parts) joined += (joined.empty() ? "" : ", ") + part;
    // Applied to the joined text, so the name, the count and the status are all covered.
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(joined);
}

std::string VNHResumeGameTableViewCell::accessibilityHint() const {
    // The auto-match placeholder's name cannot stand for a person in a sentence.
    if (isAutoMatch_) return localized(yourTurnShows() ? "ACCESS_CONTINUE_AUTO_MATCH_GAME" : "ACCESS_VIEW_AUTO_MATCH_GAME");
    auto name = o_playerNameLabel.lock();
    const std::string spokenName = VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(
        name ? name->text() : std::string());
    // The hint follows the marker: continue when it is the player's turn, otherwise just view.
    return platform::format(localized(yourTurnShows() ? "ACCESS_CONTINUE_GAME_WITH" : "ACCESS_VIEW_GAME_WITH"),
                            spokenName);
}
