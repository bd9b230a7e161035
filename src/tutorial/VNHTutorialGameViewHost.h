// The hint engine's host on a game screen that does not offer the tutorial
// interface itself: the chat bubbles go into the screen's root view and start
// from above the hand, the help graphics are the screen's help image views
// (pulsed), and the emoticon goes onto the opponent's badge.
// Main thread only.
#pragma once

#include <memory>

#include "table/VNHGameViewController.h"
#include "tutorial/VNHTutorialPresentationHost.h"

class VNHTutorialGameViewHost : public VNHTutorialPresentationHost {
public:
    explicit VNHTutorialGameViewHost(const std::shared_ptr<VNHGameViewController>& screen) : screen_(screen) {}

    platform::ui::ViewRef tutorialHostView() override;
    platform::ui::Point positionToStartTutorialBubbleFrom() override;
    void activateHelpOverlaysForHelpBitMask(int64_t helpBitMask) override;
    void setOpponentEmoticon(int64_t emoticon, bool animatesOnlyOnEmoticonKindChanges) override;

private:
    std::weak_ptr<VNHGameViewController> screen_;
};
