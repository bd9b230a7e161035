// A single speech bubble that pops up at a point of the table (its tip at the
// point) and goes away by itself after 5.0 s or when tapped. The game screen
// uses it for its information-button hint.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHTextHintBubbleView : public platform::ui::View {
public:
    static std::shared_ptr<VNHTextHintBubbleView> create();
    VNHTextHintBubbleView();
    ~VNHTextHintBubbleView() override;
    const char* className() const override { return "VNHTextHintBubbleView"; }

    std::shared_ptr<platform::ui::Label> textLabel() const { return textLabel_.lock(); }
    std::shared_ptr<platform::ui::ImageView> bubbleBackgroundImage() const { return bubbleBackgroundImage_.lock(); }

    void ploppInView(const platform::ui::ViewRef& view, platform::ui::Point point);
    void dismiss();
    void handleTap();

private:
    std::weak_ptr<platform::ui::Label> textLabel_;
    std::weak_ptr<platform::ui::ImageView> bubbleBackgroundImage_;
    std::shared_ptr<platform::ui::GestureRecognizer> tap_;
};
