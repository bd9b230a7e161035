// The fan of the local player's hand: at most eight cards in two staggered
// rows of four, sorted by colour and value, with their stacking order, the
// lifted selected card and the slightly raised last-drawn card. Class
// operations only; it arranges views and touches no game state.
// Main thread only.
#pragma once

#include <vector>

#include "table/VNHCardView.h"

class VNHHandCardsUIController {
public:
    // By colour, then value (bets first in their colour).
    static std::vector<VNHCardViewRef> sortedHandCards(const std::vector<VNHCardViewRef>& cards);
    // Places the hand. aboveSubview: the view directly above which the hand is
    // stacked; omit: the card left out of the fan (placed only when selected);
    // lastDrawn: raised a little while the hand is not active.
    static void layoutHandCards(const std::vector<VNHCardViewRef>& cards, const platform::ui::View& aboveSubview,
                                bool active, bool presenting, bool userInteractionEnabled,
                                const VNHCardView* omitHandCardView, const VNHCardView* lastDrawnHandCardView);

    VNHHandCardsUIController() = delete;
};
