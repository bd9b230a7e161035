// What the hint engine needs of the game screen it teaches on: the view the
// chat bubbles go into and where they start, the help graphics to pulse and
// the opponent's emoticon badge. The game screen offers this as the flow
// controller's local participant; VNHTutorialGameViewHost adapts a table
// screen that does not (yet) offer all of it.
// Main thread only.
#pragma once

#include <cstdint>

#include "platform/ui/View.h"

class VNHTutorialPresentationHost {
public:
    virtual ~VNHTutorialPresentationHost() = default;
    virtual platform::ui::ViewRef tutorialHostView() = 0;
    virtual platform::ui::Point positionToStartTutorialBubbleFrom() = 0;
    virtual void activateHelpOverlaysForHelpBitMask(int64_t helpBitMask) = 0;
    virtual void setOpponentEmoticon(int64_t emoticon, bool animatesOnlyOnEmoticonKindChanges) = 0;
};
