/*
 * Frames another controller's view with a title, a back button and a bottom bar, and sends taps on
 * the bar's buttons to blocks. Titles are kept as strings, so they can be set before the view
 * exists; viewDidLoad() then copies them to the outlets, adjusts the frames on a long screen and
 * embeds the contained controller. The bottom-bar title setters load the view first and then store
 * their block in actionBlocks_ under the button's address, where genericButtonAction() looks it up
 * by sender. The contained controller has to be set before any of this loads the view, since it is
 * embedded only in viewDidLoad().
 */
#include "screens/VNHHeaderContainerViewController.h"

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/MainThread.h"
#include "platform/ui/Accessibility.h"
#include "screens/DWKScrollActionDelegate.h"
#include "table/VNHTableArt.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

namespace {

using platform::localized;

}  // namespace

// Null when the image is not found, so a caller has to allow for a button without a face.
ImageRef VNHBottomBarButtonBackground() {
    auto image = VNHTableImage("BottomBarButtonBackground");
    return image ? image->stretchable(15, 0) : nullptr;
}

// Before the view loads only the string changes, and viewDidLoad() brings it to the label; after
// that the label is updated here as well.
void VNHHeaderContainerViewController::setTitleString(std::string title) {
    titleString_ = std::move(title);
    if (auto label = O_titleLabel.lock(); label && isViewLoaded()) label->setText(titleString_);
}

void VNHHeaderContainerViewController::setBackButtonTitle(std::string title) {
    backButtonTitle_ = std::move(title);
    if (auto button = O_backButton.lock(); button && isViewLoaded()) button->setTitle(backButtonTitle_, ControlStates::Normal);
}

void VNHHeaderContainerViewController::setBottomBarVisible(bool visible) {
    if (visible) return;
    // Taken before the outlets are locked, because loading the view is what fills them.
    const ViewRef& root = view();
    auto bar = O_bottomBarContainerView.lock();
    if (bar) bar->removeFromSuperview();
    if (auto area = O_containerView.lock()) {
        Rect frame = area->frame();
        // The space left below the container once the bar is gone. With a 480-point root and a
        // container from 44 to 430 the gap is 50, so the height grows from 386 to 436 while the
        // top edge stays. A container that already reaches the bottom is left alone.
        const double gap = root->bounds().maxY() - frame.maxY();
        if (gap > 0) {
            frame.size.height += gap;
            area->setFrame(frame);
        }
    }
}

// Moves the centre button only. Its new x comes from the bar's width and the buttons' sizes and
// not from its present x, so repeated calls with one style do not make it drift. Without all three
// outlets, or with a style other than 0 and 1, nothing changes.
void VNHHeaderContainerViewController::setBottomBarStyle(long style) {
    auto bar = O_bottomBarContainerView.lock();
    auto centre = O_bottomBarCenterButton.lock();
    auto right = O_bottomBarRightButton.lock();
    if (!bar || !centre || !right) return;
    const double barWidth = bar->bounds().size.width;
    Rect frame = centre->frame();
    if (style == 1) {
        right->setHidden(false);
        // Half of what the bar has left after the right button's right edge: a 320-point bar with
        // that edge at 300 puts the centre button at x 10.
        frame.origin.x = (barWidth - right->frame().maxX()) / 2;
    } else if (style == 0) {
        right->setHidden(true);
        // Centred in the bar (the button's left edge at the bar's middle would
        // push it half out of the bar).
        frame.origin.x = (barWidth - frame.size.width) / 2;
    } else {
        return;
    }
    centre->setFrame(frame);
}

void VNHHeaderContainerViewController::setActionBlock(const std::shared_ptr<Button>& button, ActionBlock block) {
    // An empty block is not stored, so calling a stored one in genericButtonAction() cannot throw
    // for want of a target.
    if (button && block) actionBlocks_[button.get()] = std::move(block);
}

void VNHHeaderContainerViewController::setBottomBarButtonTitle(const std::string& title, ActionBlock actionBlock) {
    auto button = bottomBarCenterButton();
    if (!button) return;
    button->setTitle(title, ControlStates::Normal);
    setActionBlock(button, std::move(actionBlock));
}

void VNHHeaderContainerViewController::setBottomBarRightButtonTitle(const std::string& title, ActionBlock actionBlock) {
    auto button = bottomBarRightButton();
    if (!button) return;
    button->setTitle(title, ControlStates::Normal);
    setActionBlock(button, std::move(actionBlock));
}

// Loads the view on demand, so that a caller can set up the bar before the screen is shown. The
// result can still be null when the scene has no such button.
std::shared_ptr<Button> VNHHeaderContainerViewController::bottomBarCenterButton() {
    loadViewIfNeeded();
    return O_bottomBarCenterButton.lock();
}

std::shared_ptr<Button> VNHHeaderContainerViewController::bottomBarRightButton() {
    loadViewIfNeeded();
    return O_bottomBarRightButton.lock();
}

void VNHHeaderContainerViewController::genericButtonAction(Control* sender) {
    if (!sender) return;
    // The sender's address is the key, so one action serves both bar buttons. A button that was
    // given no block does nothing.
    auto found = actionBlocks_.find(sender);
    if (found == actionBlocks_.end()) return;
    ActionBlock block = found->second;  // the block may replace itself
    block();
}

void VNHHeaderContainerViewController::scrollToTop() {
    // A cast across to an interface the contained controller may or may not implement; with no
    // contained controller, or one that lacks it, the tap has no effect.
    if (auto scroller = std::dynamic_pointer_cast<DWKScrollActionDelegate>(contained_))
        scroller->DWK_scrollViewToTop(*this);
}

void VNHHeaderContainerViewController::scrollToBottom() {
    if (auto scroller = std::dynamic_pointer_cast<DWKScrollActionDelegate>(contained_))
        scroller->DWK_scrollViewToBottom(*this);
}

void VNHHeaderContainerViewController::playBackButtonSound() { VNHTablePlayEffect("Back Button"); }

void VNHHeaderContainerViewController::viewDidLoad() {
    VNH_ASSERT_MAIN_THREAD();
    auto area = O_containerView.lock();
    auto title = O_titleLabel.lock();
    auto back = O_backButton.lock();
    auto toTop = o_scrollToTopButton.lock();
    auto toBottom = o_scrollToBottomButton.lock();

    // Our window always knows motion effects: a long screen gets the taller header.
    if (DWK_isLongScreen()) {
        // Moves the top edge down by 20 and takes the same 20 off the height, so the bottom edge
        // stays: y 44 and height 436 become 64 and 416, both ending at 480.
        if (area) {
            Rect frame = area->frame();
            frame.origin.y += 20;
            frame.size.height -= 20;
            area->setFrame(frame);
        }
        if (auto overlay = o_headerViewOverlay.lock()) overlay->setImage(VNHTableImage("HeaderViewOverlayiOS7"));
        for (const ViewRef& moved : {ViewRef(back), ViewRef(title)}) {
            if (!moved) continue;
            Rect frame = moved->frame();
            frame.origin.y += 18;
            moved->setFrame(frame);
        }
        if (toTop) {
            Rect frame = toTop->frame();
            frame.size.height += 20;
            toTop->setFrame(frame);
        }
    }

    // Comes before any block given through the bottom-bar setters, since those load the view and
    // store the block afterwards. Storing first would lose it here.
    actionBlocks_.clear();

    // Runs after the long-screen changes, so the contained view is sized to the container's final
    // bounds; the mask makes it follow later changes, such as the growth in setBottomBarVisible().
    if (contained_ && area) {
        const ViewRef& inner = contained_->view();
        inner->setFrame(area->bounds());
        inner->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
        // The containment order: the child is added to the parent, then its view to the hierarchy,
        // and only then is it told that the move is done.
        addChildViewController(contained_);
        area->addSubview(inner);
        contained_->didMoveToParentViewController(this);
    }

    if (title) {
        title->setText(titleString_);
        // The title is not spoken as an element of its own; the scroll-to-top button below takes
        // the same text as its label.
        setAccessibilityElementsHidden(*title, true);
        setIsAccessibilityElement(*title, false);
    }
    if (back) back->setTitle(backButtonTitle_, ControlStates::Normal);

    replaceFontOfViewsWithGameFont({back, title, O_bottomBarCenterButton.lock(), O_bottomBarRightButton.lock()});

    if (back) {
        // Held weakly, so the handler stored in the button does not keep the controller alive
        // through its own view.
        std::weak_ptr<ViewController> weakSelf = weak_from_this();
        back->addTarget(
            this,
            [weakSelf](Control&, const Event*) {
                if (auto self = std::static_pointer_cast<VNHHeaderContainerViewController>(weakSelf.lock()))
                    self->playBackButtonSound();
            },
            ControlEvent::TouchUpInside);
    }

    if (toTop) {
        setAccessibilityLabel(*toTop, titleString_);
        setAccessibilityHint(*toTop, localized("ACCESS_SCROLL_TO_TOP"));
    }
    if (toBottom) setAccessibilityLabel(*toBottom, localized("ACCESS_SCROLL_TO_BOTTOM"));

    DWKViewControllerBase::viewDidLoad();
}

// The names have to match those the scene connects, letter for letter. The handlers capture a
// plain this, so the connections must not be used after the controller is gone.
void VNHHeaderContainerViewController::registerConnections(SceneConnections& connections) {
    DWKViewControllerBase::registerConnections(connections);
    connections.outlet("O_containerView", O_containerView);
    connections.outlet("O_titleLabel", O_titleLabel);
    connections.outlet("O_backButton", O_backButton);
    connections.outlet("O_bottomBarContainerView", O_bottomBarContainerView);
    connections.outlet("O_bottomBarCenterButton", O_bottomBarCenterButton);
    connections.outlet("O_bottomBarRightButton", O_bottomBarRightButton);
    connections.outlet("o_scrollToTopButton", o_scrollToTopButton);
    connections.outlet("o_scrollToBottomButton", o_scrollToBottomButton);
    connections.outlet("o_headerViewOverlay", o_headerViewOverlay);
    connections.action("genericButtonAction", [this](Control& sender) { genericButtonAction(&sender); });
    connections.action("scrollToTop", [this](Control&) { scrollToTop(); });
    connections.action("scrollToBottom", [this](Control&) { scrollToBottom(); });
}
