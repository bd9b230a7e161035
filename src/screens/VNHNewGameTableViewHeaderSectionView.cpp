/*
 * Fills the heading of a table section and reads it out for VoiceOver. headerSectionView loads the
 * view from its nib, registerConnections ties the nib's outlets to the weak fields, and
 * awakeFromNib then gives the text labels the game font. The other methods lock an outlet before
 * they use it, so a label that is not there is skipped or read as empty text.
 */
#include "screens/VNHNewGameTableViewHeaderSectionView.h"

#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"

using namespace platform::ui;

std::shared_ptr<VNHNewGameTableViewHeaderSectionView> VNHNewGameTableViewHeaderSectionView::headerSectionView() {
    // Null when the nib is not found or its last top-level view is of another class.
    auto nib = Nib::nibWithName("VNHNewGameTableViewHeaderSectionView");
    return nib ? std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(nib->instantiateLastTopLevelView(nullptr))
               : nullptr;
}

void VNHNewGameTableViewHeaderSectionView::setSectionHeadingTitle(const std::string& title) {
    if (auto label = o_sectionHeaderLabel.lock()) label->setText(title);
}

void VNHNewGameTableViewHeaderSectionView::setSectionHeadingTitleNaming(const std::string& format,
                                                                        const std::string& name) {
    auto label = o_sectionHeaderLabel.lock();
    if (!label) return;
    // The whole name goes in first, because the loop below measures the text the label holds at
    // that moment.
    label->setText(platform::format(format, name));
    // A name may be up to 64 bytes long: the sentence stays whole, the name
    // gives way, a character at a time (UTF-8 sequences kept whole).
    for (size_t end = name.size(); label->isTextCutShort() && end > 0;) {
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the cut steps back to a lead
        // byte. "Zoë" has 4 bytes: the first pass goes from 4 over 3 to 2 and shows "Zo…", the
        // next shows "Z…". Each pass drops at least one byte; at 0 the loop ends with "…" alone,
        // whether or not that fits.
        do --end;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80);
        label->setText(platform::format(format, name.substr(0, end) + "…"));
    }
}

std::string VNHNewGameTableViewHeaderSectionView::accessibilityLabel() const {
    auto text = [](const std::weak_ptr<Label>& weak) {
        auto label = weak.lock();
        return label ? label->text() : std::string();
    };
    // A refused sign-in: why (the heading), then what to do.
    if (auto help = o_signInHelpLabel.lock(); help && !help->isHidden())
        return text(o_sectionHeaderLabel) + ", " + help->text();
    auto arrow = o_trendTrendIndicatorView.lock();
    auto shield = o_shieldAndProgressView.lock();
    return text(o_playerNameLabel) + ", " + text(o_playerTrendLabel) + ", " + (arrow ? arrow->accessibilityLabel() : "") +
           ", " + (shield ? platform::ui::accessibilityLabel(*shield) : "") + ", " + text(o_sectionHeaderLabel);
}

void VNHNewGameTableViewHeaderSectionView::registerConnections(SceneConnections& connections) {
    connections.outlet("o_sectionHeaderLabel", o_sectionHeaderLabel);
    connections.outlet("o_playerNameLabel", o_playerNameLabel);
    connections.outlet("o_playerLevelLabel", o_playerLevelLabel);
    connections.outlet("o_playerTrendLabel", o_playerTrendLabel);
    connections.outlet("o_playerAvatarImageView", o_playerAvatarImageView);
    connections.outlet("o_marbleOverlayBackground", o_marbleOverlayBackground);
    connections.outlet("o_shieldAndProgressView", o_shieldAndProgressView);
    connections.outlet("o_trendIconImageView", o_trendIconImageView);
    connections.outlet("o_localInsetView", o_localInsetView);
    connections.outlet("o_onlineInsetView", o_onlineInsetView);
    connections.outlet("o_trendTrendIndicatorView", o_trendTrendIndicatorView);
    connections.outlet("o_signInHelpLabel", o_signInHelpLabel);
}

void VNHNewGameTableViewHeaderSectionView::awakeFromNib() {
    replaceFontOfViewsWithGameFont(
        {o_sectionHeaderLabel.lock(), o_playerNameLabel.lock(), o_playerLevelLabel.lock(), o_playerTrendLabel.lock(),
         o_signInHelpLabel.lock()});
}
