// Shows written hints in chat bubbles: the texts of an item one by one, each
// sliding in from the right, advancing by itself after 5.0 s or on a tap, and
// running on into the next queued item that the delegate names. After the
// last text, with nothing queued, it is idle (no current item).
// It is never put on screen itself: it only places its bubbles.
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/View.h"
#include "tutorial/VNHTutorialItem.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"

class VNHTutorialTextChatControl;

class VNHTutoriaTextChatDelegate {
public:
    virtual ~VNHTutoriaTextChatDelegate() = default;
    virtual void tutorialTextChatControlWillFinishShowingTutorialItem(VNHTutorialTextChatControl& control,
                                                                      const VNHTutorialItemRef& item,
                                                                      const VNHTutorialItemRef& nextItemToBeShown) = 0;
    virtual VNHTutorialItemRef nextTutorialItemToShowInTextChatControl(VNHTutorialTextChatControl& control) = 0;
    // Where a bubble goes: into which view, above which of its subviews, and
    // the point its tail names. False: no bubble.
    virtual bool tutorialTextChatControlShouldShowBubble(VNHTutorialTextChatControl& control,
                                                         platform::ui::ViewRef& inView,
                                                         platform::ui::ViewRef& aboveView,
                                                         platform::ui::Point& bubbleAnchorPoint) = 0;
};

class VNHTutorialTextChatControl : public VNHTutorialTextChatBubbleViewDelegate,
                                   public std::enable_shared_from_this<VNHTutorialTextChatControl> {
public:
    static std::shared_ptr<VNHTutorialTextChatControl> create();
    ~VNHTutorialTextChatControl() override;

    bool isAutoContinuePaused() const { return isAutoContinuePaused_; }
    std::shared_ptr<VNHTutoriaTextChatDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VNHTutoriaTextChatDelegate> delegate) { delegate_ = std::move(delegate); }
    const VNHTutorialItemRef& currentTutorialItem() const { return currentTutorialItem_; }
    uint64_t currentTutorialItemTextIndex() const { return currentTutorialItemTextIndex_; }
    const std::shared_ptr<VNHTutorialTextChatBubbleView>& currentlyShowingBubbleView() const {
        return currentlyShowingBubbleView_;
    }
    size_t reusableBubbleCount() const { return reusableBubbles_.size(); }

    void showTutorialItem(const VNHTutorialItemRef& item);
    // Slides the bubble out: always animated, whatever the flag says.
    void removeAnimated(bool animated);
    // For the hint engine's end: clears the item and takes the bubble in view,
    // and those still sliding out, away at once, without animating.
    void removeAtOnce();
    void pauseAutoContinue();
    void continueAutoContinue();
    // Advances when the bubble in view has stood for more than 1.2 s.
    void advanceIfShownLongEnough();
    // Ends the current item, its texts still to come with it, once its bubble
    // has stood 1.2 s (at the earliest 0.2 s from now): for an item whose
    // moment has passed. Nothing happens if another item is shown by then.
    void finishItemOnceShownLongEnough();

    void handleTapOnBubbleView(VNHTutorialTextChatBubbleView& bubble) override;

    VNHTutorialTextChatControl(const VNHTutorialTextChatControl&) = delete;
    VNHTutorialTextChatControl& operator=(const VNHTutorialTextChatControl&) = delete;

private:
    VNHTutorialTextChatControl() = default;
    void transitionToNextOrEnd();
    void advanceTutorialItem();
    bool configureBubble(VNHTutorialTextChatBubbleView& bubble);
    std::shared_ptr<VNHTutorialTextChatBubbleView> reusableBubbleView();
    void animateTransition(std::shared_ptr<VNHTutorialTextChatBubbleView> current,
                           std::shared_ptr<VNHTutorialTextChatBubbleView> next);
    void reScheduleAutoContinue();
    void autoContinue();
    void ensureRemovalOfScheduledAutoContinueCalls();
    void performAutoContinueAfter(double delay);

    bool isAutoContinuePaused_ = false;
    std::weak_ptr<VNHTutoriaTextChatDelegate> delegate_;
    VNHTutorialItemRef currentTutorialItem_;
    uint64_t currentTutorialItemTextIndex_ = 0;
    std::shared_ptr<VNHTutorialTextChatBubbleView> currentlyShowingBubbleView_;
    std::set<std::shared_ptr<VNHTutorialTextChatBubbleView>> reusableBubbles_;
    // Bubbles sliding out; their animation's end takes them back.
    std::vector<std::weak_ptr<VNHTutorialTextChatBubbleView>> leavingBubbles_;
    double lastShowDate_ = 0;
    // Counts the items taken up or dropped, so that a transition learns when
    // its delegate has started another item under it.
    uint64_t itemGeneration_ = 0;
};
