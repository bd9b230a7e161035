/*
 * Flips in two half-length animations: the first squeezes the old view to a sliver, its completion
 * swaps the two views, and the second widens the new one to full width.
 */
#include "screens/VNHPaperFlip.h"

#include "platform/ui/Transaction.h"

using namespace platform::ui;

void VNHFlipPaper(const ViewRef& from, const ViewRef& to, double duration, bool fromRight, std::function<void()> completion) {
    const double edge = 0.01;
    const AffineTransform fromEnd = AffineTransform::makeScale(fromRight ? edge : -edge, 1);
    View::animateWithDuration(
        duration / 2, 0.0, ViewAnimationOption::CurveEaseIn, [from, fromEnd] { from->setTransform(fromEnd); },
        [from, to, duration, fromRight, edge, completion](bool) {
            auto parent = from->superview();
            {
                ScopedTransaction transaction;
                // With actions off, the swap and the new view's sliver scale take effect at once
                // instead of animating.
                Transaction::setDisableActions(true);
                to->setTransform(AffineTransform::makeScale(fromRight ? -edge : edge, 1));
                if (parent) parent->insertSubviewAbove(to, from.get());
                from->removeFromSuperview();
                // The removed view gets its full width back, so it can be shown again later.
                from->setTransform(AffineTransform::identity());
            }
            View::animateWithDuration(
                duration / 2, 0.0, ViewAnimationOption::CurveEaseOut, [to] { to->setTransform(AffineTransform::identity()); },
                [completion](bool) {
                    if (completion) completion();
                });
        });
}
