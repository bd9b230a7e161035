/*
 * Builds the paper's buttons and moves a paper on and off a host view. Presenting wraps the paper
 * in a new container, with a flip view between them if asked, and hands both back; the caller
 * keeps the container, because dismissing needs it to clear the dark backdrop and take everything
 * off the host. Both ways end in one callback, which runs at once when nothing is animated.
 */
#include "screens/VNHPaperSheet.h"

#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "platform/ui/Transaction.h"

using namespace platform::ui;

namespace {
const Color kDarkened{0, 0, 0, 0.4};
// Black at zero alpha, so the fade to and from kDarkened changes nothing but the alpha, between 0
// and 0.4.
const Color kClear{0, 0, 0, 0};
}  // namespace

std::shared_ptr<Button> VNHPaperButton(View& parent, const Rect& frame, const char* background) {
    auto b = std::make_shared<Button>(frame);
    b->setBackgroundImage(Image::named(background), ControlStates::Normal);
    b->setTitleColor(Color{0.99, 0.96, 0.86, 1}, ControlStates::Normal);
    b->titleLabel()->setFont(gameFontOfSize(15));
    // The title starts at 15 points and may shrink to 10 to fit its width.
    b->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    b->titleLabel()->setMinimumFontSize(10);
    // A long title shrinks within the button's face, clear of its rim.
    b->setContentEdgeInsets(EdgeInsets{0, 5, 0, 5});
    parent.addSubview(b);
    return b;
}

VNHPaperContainers VNHPresentPaper(const ViewRef& paper, const ViewRef& host, bool animated, const AffineTransform& startTransform,
                                   bool withFlipContainer, std::function<void()> finished) {
    VNHPaperContainers made;
    {
        ScopedTransaction transaction;
        // The starting alpha, transform and backdrop must apply at once; the animation below then
        // runs from them.
        Transaction::setDisableActions(true);
        made.container = std::make_shared<View>(host->bounds());
        made.container->setOpaque(false);
        made.container->setBackgroundColor(kClear);
        if (auto parent = paper->superview()) parent->insertSubviewBelow(made.container, paper.get());
        setAccessibilityViewIsModal(*made.container, true);
        ViewRef inner = made.container;
        if (withFlipContainer) {
            made.flip = std::make_shared<View>(made.container->bounds());
            made.flip->setOpaque(false);
            made.flip->setBackgroundColor(std::nullopt);
            made.container->addSubview(made.flip);
            inner = made.flip;
        }
        inner->addSubview(paper);
        paper->setCenter({inner->bounds().midX(), inner->bounds().midY()});
        if (animated) {
            paper->setAlpha(0);
            paper->setTransform(startTransform);
        } else {
            paper->setAlpha(1);
            paper->setTransform(AffineTransform::identity());
            made.container->setBackgroundColor(kDarkened);
        }
        host->addSubview(made.container);
    }
    if (!animated) {
        // Without animation the callback runs before this function returns, so it cannot yet use
        // the containers the caller is about to receive.
        if (finished) finished();
        return made;
    }
    auto container = made.container;
    View::animateWithDuration(
        0.3, 0.0, ViewAnimationOption::None,
        [paper, container] {
            paper->setAlpha(1);
            paper->setTransform(AffineTransform::identity());
            container->setBackgroundColor(kDarkened);
        },
        [finished](bool) {
            if (finished) finished();
        });
    return made;
}

void VNHDismissPaper(const ViewRef& paper, const ViewRef& container, bool animated, const AffineTransform& endTransform,
                     std::function<void()> completion) {
    // Kept by the paper's and the container's layers while they fade: holds them weakly.
    auto finish = [weakContainer = std::weak_ptr(container), completion] {
        // If the container has gone by the time the fade ends, there is nothing to remove, but the
        // completion still runs.
        if (auto container = weakContainer.lock()) container->removeFromSuperview();
        if (completion) completion();
    };
    // A null container also takes this path: the lock gives null and just the completion runs.
    if (!animated || !container) {
        finish();
        return;
    }
    View::animateWithDuration(
        0.3, 0.0, ViewAnimationOption::None,
        [paper, container, endTransform] {
            paper->setAlpha(0);
            paper->setTransform(endTransform);
            container->setBackgroundColor(kClear);
        },
        [finish](bool) { finish(); });
}
