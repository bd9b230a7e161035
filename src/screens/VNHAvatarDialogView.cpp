/*
 * Builds a modal speech dialog from a nib, fades it in and out, and sends taps to stored blocks.
 * The blocks sit in a map keyed by button tag: setTitle fills it, buttonAction reads it, and
 * showInView consults it to decide whether the third button stays. Blocks therefore have to be set
 * after the nib has loaded, which clears the map, and before the dialog is shown, which settles
 * the layout.
 */
#include "screens/VNHAvatarDialogView.h"

#include "foundation_ui/DWKCATransactionAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "table/VNHTableArt.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

std::shared_ptr<VNHAvatarDialogView> VNHAvatarDialogView::avatarDialogView() {
    auto nib = Nib::nibWithName("VNHAvatarDialogView");
    // Null when the nib is missing or its last top-level view is of another class, so callers must
    // check the result.
    return nib ? std::dynamic_pointer_cast<VNHAvatarDialogView>(nib->instantiateLastTopLevelView(nullptr)) : nullptr;
}

void VNHAvatarDialogView::registerConnections(SceneConnections& connections) {
    connections.outlet("o_playerAvatarImageView", o_playerAvatarImageView);
    connections.outlet("o_playerAvatarContainerImageView", o_playerAvatarContainerImageView);
    connections.outlet("o_playerNameLabel", o_playerNameLabel);
    connections.outlet("o_dialogTextLabel", o_dialogTextLabel);
    connections.outlet("o_button1View", o_button1View);
    connections.outlet("o_button2View", o_button2View);
    connections.outlet("o_button3View", o_button3View);
    connections.outlet("o_button4View", o_button4View);
    connections.action("buttonAction", [this](Control& sender) { buttonAction(sender); });
}

void VNHAvatarDialogView::awakeFromNib() {
    executionBlocks_.clear();
    replaceFontOfViewsWithGameFont({o_playerNameLabel.lock(), o_button1View.lock(), o_button2View.lock(),
                                    o_button3View.lock(), o_button4View.lock(), o_dialogTextLabel.lock()});
    auto avatar = o_playerAvatarImageView.lock();
    auto frame = o_playerAvatarContainerImageView.lock();
    if (avatar && frame) {
        // The picture takes the round shape of its frame.
        auto mask = std::make_shared<Layer>();
        const Rect maskBounds = frame->bounds();
        const Rect avatarBounds = avatar->bounds();
        // The mask has the frame's size and is centred in the avatar's own coordinates. With an
        // avatar 100 wide starting at 0 and a frame 80 wide, x is 50 - 40 = 10, which cuts 10 off
        // each side.
        mask->setFrame(Rect(avatarBounds.midX() - maskBounds.size.width / 2,
                            avatarBounds.midY() - maskBounds.size.height / 2, maskBounds.size.width,
                            maskBounds.size.height));
        if (auto image = VNHTableImage("AvatarOverlayMask")) mask->setContents(image);
        avatar->layer()->setMask(mask);
    }
    setAccessibilityViewIsModal(*this, true);
}

void VNHAvatarDialogView::setTitle(const std::string& title, std::function<void()> actionBlock,
                                   const std::shared_ptr<Button>& button) {
    if (!button) return;
    button->setTitle(title, ControlStates::Normal);
    // The tag is the key, so the buttons need distinct tags in the nib: two sharing one would both
    // run whichever block was stored last.
    if (actionBlock) executionBlocks_[button->tag()] = std::move(actionBlock);
}

void VNHAvatarDialogView::buttonAction(Control& sender) {
    VNHTablePlayEffect("Generic Button");
    auto found = executionBlocks_.find(sender.tag());
    if (found == executionBlocks_.end()) return;
    auto block = found->second;  // a block may dismiss the dialog and so release the map
    block();
}

void VNHAvatarDialogView::showInView(const ViewRef& hostView, std::function<void()> completion) {
    // Without a host nothing is shown and the completion is not called.
    if (!hostView) return;
    // Actions are disabled so that the new frames and the zero alpha apply at once; the fade below
    // is then the only visible change.
    DWK_wrapInTransactionWithDisabledActions([&] {
        auto text = o_dialogTextLabel.lock();
        if (text) {
            Rect frame = text->frame();
            // The label keeps its width and takes the height its wrapped text needs; 10000 is just
            // a bound too large to matter for ordinary texts.
            frame.size.height = text->sizeThatFits(Size{frame.size.width, 10000}).height;
            text->setFrame(frame);
        }
        auto button3 = o_button3View.lock();
        // The superview test keeps the shift from happening twice: once button 3 is removed,
        // showing the same dialog again leaves buttons 1 and 2 where they are.
        if (button3 && !executionBlocks_.count(button3->tag()) && button3->superview()) {
            button3->removeFromSuperview();
            for (const auto& weak : {o_button1View, o_button2View}) {
                if (auto moved = weak.lock()) {
                    Rect frame = moved->frame();
                    frame.origin.y += frame.size.height;
                    moved->setFrame(frame);
                }
            }
            auto button1 = o_button1View.lock();
            // Button 1's frame is read after its shift. With the text ending at 120 and the button
            // now at 144, 120 < 154 holds and the text moves down to end at 130.
            if (text && button1 && text->frame().maxY() < button1->frame().minY() + 10) {
                Rect frame = text->frame();
                frame.origin.y += 10;
                text->setFrame(frame);
            }
        }
        setAlpha(0);
        setFrame(hostView->bounds());
        hostView->addSubview(shared_from_this());
    });
    auto self = shared_from_this();
    View::animateWithDuration(kFadeDuration, [self] { self->setAlpha(1); },
                              [completion = std::move(completion)](bool) {
                                  if (completion) completion();
                              });
}

void VNHAvatarDialogView::dismissAnimated(bool animated, std::function<void(bool finished)> completion) {
    // Removing the view may drop the last reference to it; this one keeps the object alive until
    // the method returns.
    auto self = std::static_pointer_cast<VNHAvatarDialogView>(shared_from_this());
    if (!animated) {
        removeFromSuperview();
        if (completion) completion(true);
        return;
    }
    // The caller's completion runs while the dialog is still in its host, unlike the branch above,
    // where the view has already gone. The completion block holds the dialog weakly: if it no
    // longer exists, just the removal is skipped.
    View::animateWithDuration(kFadeDuration, [self] { self->setAlpha(0); },
                              [weak = std::weak_ptr(self), completion = std::move(completion)](bool finished) {
                                  if (completion) completion(finished);
                                  if (auto self = weak.lock()) self->removeFromSuperview();
                                  postAccessibilityNotification(AccessibilityNotification::ScreenChanged);
                              });
}
