/*
 * Sorts the hand and gives its card views their stacking order, transform and centre, measured
 * from the bottom edge of the superview. layoutHandCards() takes the order from sortedHandCards()
 * and keeps no state between calls, so a change of hand, mode or screen reader needs a new call.
 */
#include "table/VNHHandCardsUIController.h"

#include <algorithm>
#include <cmath>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/VNHCard.h"
#include "platform/ui/Accessibility.h"

using namespace platform::ui;

// Works on a copy, so the caller's order stays as it was. A view without a card sorts as type 255,
// behind the lower types, and equal cards keep their incoming order.
std::vector<VNHCardViewRef> VNHHandCardsUIController::sortedHandCards(const std::vector<VNHCardViewRef>& cards) {
    std::vector<VNHCardViewRef> sorted = cards;
    std::stable_sort(sorted.begin(), sorted.end(), [](const VNHCardViewRef& a, const VNHCardViewRef& b) {
        const VNHCard* ca = a->card();
        const VNHCard* cb = b->card();
        const int ta = ca ? ca->expeditionType() : 255, tb = cb ? cb->expeditionType() : 255;
        if (ta != tb) return ta < tb;
        return (ca ? ca->cardValue() : 0) < (cb ? cb->cardValue() : 0);
    });
    return sorted;
}

void VNHHandCardsUIController::layoutHandCards(const std::vector<VNHCardViewRef>& cards, const View& z, bool active,
                                               bool presenting, bool userInteractionEnabled, const VNHCardView* omit,
                                               const VNHCardView* lastDrawn) {
    // Reaches every card, while the loop below places and stacks only the first eight after
    // sorting.
    for (const auto& card : cards) card->setActive(active);
    const auto superview = z.superview();
    const double bottom = superview ? superview->bounds().maxY() : 0;
    const bool isLong = DWK_isLongScreen();

    // Example for a long screen 568 points high on iOS 7 or later, not presenting: topY is 568 -
    // 40 + 24 - 16 + 6 = 542 and rowGap 38 + 2 = 40, so the bottom row is centred at 582, below
    // the edge.
    double topY = presenting ? (isLong ? bottom - 40 : bottom - 30) : (isLong ? bottom - 40 + 24 : bottom - 30 + 24);
    double rowGap = presenting ? (isLong ? 58 : 48) : (isLong ? 38 : 35);
    const double column0 = presenting ? 56 : 46;
    const double columnStep = presenting ? 50 : 43;
    const double fanStep = presenting ? 0.08 : 0.06;
    const double middleRaise = presenting ? 8 : 5;
    const double lastDrawnRaise = presenting ? 4 : 5;
    const AffineTransform base = presenting ? AffineTransform::identity() : AffineTransform::makeScale(0.83, 0.83);
    if (isLong && DWK_isIOS7OrHigher()) {
        topY -= 16;
        if (!presenting) {
            topY += 6;
            rowGap += 2;
        }
    }
    const double bottomY = topY + rowGap;
    const double selectionLift = isLong ? 70 : 75;
    const bool voiceOver = ScreenReader::isRunning();

    const std::vector<VNHCardViewRef> sorted = sortedHandCards(cards);
    const auto at = [&sorted](int k) -> VNHCardView* { return k < int(sorted.size()) ? sorted[k].get() : nullptr; };
    // A card on its way out keeps its own stacking; a selected card at rest is still stacked with
    // the hand.
    const bool omitLeavesHand = omit && (omit->cardState() == kVNHCardViewStatePlayed ||
                                         omit->cardState() == kVNHCardViewStateDiscarded || omit->isAnimating());
    for (int i = 0; i < 8; ++i) {
        const int c = i % 4, r = i < 4 ? 0 : 1;
        // Normally the sorted cards run down the columns: 0 and 1 fill the first, 2 and 3 the
        // second. With a screen reader they run along the rows, 0 to 3 and then 4 to 7.
        const int k = voiceOver ? i : 2 * c + r;
        // Stacking: each insertion goes directly above the marker, so later
        // insertions end up lower; the bottom row lies over the top row.
        VNHCardView* stacked = at(7 - k);
        // Without a screen reader the insertions run 7, 5, 3, 1, 6, 4, 2, 0, which leaves card 0
        // lowest and card 7 on top.
        if (stacked && !(stacked == omit && omitLeavesHand) && stacked->superview() == superview && superview)
            superview->insertSubviewAbove(stacked->shared_from_this(), &z);

        VNHCardView* v = at(k);
        if (!v) continue;
        // Counted in quarter turns around the middle of the four columns. Presenting, column 0
        // gets 0.08 * -1.5 - 0.02 = -0.14, or -12.6 degrees, and column 3 gets 9 degrees.
        const double rotation = (fanStep * (c - 1.5) - 0.02) * M_PI / 2;
        const double x = column0 + columnStep * c;
        const double raise = (c == 1 || c == 2) ? middleRaise : 0;
        // Leaves alone a card under the finger and one that now has another parent.
        if (v != omit && !v->isPanning() && v->superview() == superview) {
            AffineTransform t = AffineTransform::makeRotation(rotation);
            if (v == lastDrawn && !active) t = t.translated(0, -lastDrawnRaise);
            v->setTransform(t.concat(base));
            v->setCenter(Point{x, (r == 0 ? topY : bottomY) - raise});
            v->setUserInteractionEnabled(userInteractionEnabled);
        } else if (v == omit && v->cardState() == kVNHCardViewStateSelected) {
            // No base scale here, so the selected card has full size even in the smaller fan. Both
            // rows start from bottomY: in the example above, an outer card rises to 582 - 70 = 512
            // from the bottom row and to 492 from the top row.
            v->setTransform(AffineTransform::makeRotation(rotation));
            const double y = (isLong && r == 0) ? bottomY - 20 : bottomY;
            v->setCenter(Point{x, y - raise - selectionLift});
            v->setUserInteractionEnabled(userInteractionEnabled);
        }
    }
}
