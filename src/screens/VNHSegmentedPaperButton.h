// VNHSegmentedPaperButton: a bar of three paper tabs; the picture behind them
// shows which tab is in front. Sends its value-changed event when the player
// touches another tab. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"

class VNHSegmentedPaperButton : public platform::ui::Control {
public:
    static std::shared_ptr<VNHSegmentedPaperButton> make();
    VNHSegmentedPaperButton();
    const char* className() const override { return "VNHSegmentedPaperButton"; }

    long selectedSegmentIndex() const { return selectedSegmentIndex_; }
    void setTitle(const std::string& title, long index);
    // No sound and no event.
    void selectSegmentAtIndex(long index);
    void selectTabAction(const platform::ui::Button& button);
    void accessibilityForSelectSegmentAtIndex(long index);
    std::shared_ptr<platform::ui::Button> buttonForSegementAtIndex(long index) const;
    std::shared_ptr<platform::ui::Label> labelForSegmentAtIndex(long index) const;
    const std::shared_ptr<platform::ui::ImageView>& backgroundImageView() const { return backgroundImageView_; }

private:
    void build();
    long selectedSegmentIndex_ = 0;
    std::array<std::shared_ptr<platform::ui::Label>, 3> segmentLabels_;
    std::array<std::shared_ptr<platform::ui::Button>, 3> segmentButtons_;
    std::shared_ptr<platform::ui::ImageView> backgroundImageView_;
};
