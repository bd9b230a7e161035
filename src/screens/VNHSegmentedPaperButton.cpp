/*
 * Lays a paper picture, three labels and three untitled buttons on top of one another and keeps
 * track of the chosen segment. A touch goes through selectTabAction, which plays the sound, has
 * selectSegmentAtIndex change the picture, the traits and the stored index, and then sends
 * ValueChanged. The subviews come from build(), so setTitle and selectSegmentAtIndex need a
 * control created by make().
 */
#include "screens/VNHSegmentedPaperButton.h"

#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "sound/VNHSoundManager.h"

using namespace platform::ui;

std::shared_ptr<VNHSegmentedPaperButton> VNHSegmentedPaperButton::make() {
    auto control = std::make_shared<VNHSegmentedPaperButton>();
    control->build();
    return control;
}

VNHSegmentedPaperButton::VNHSegmentedPaperButton() {
    const auto b1 = Image::named("SegmentedPaperBackground1");
    // Without the picture the width is 240 + 40 = 280 points; the 40 leaves 20 free on each side,
    // to suit the offset of 20 that build() gives the picture.
    setFrame(Rect(0, 0, (b1 ? b1->size().width : 240) + 40, 60));
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

void VNHSegmentedPaperButton::build() {
    backgroundImageView_ = std::make_shared<ImageView>(Image::named("SegmentedPaperBackground1"));
    Rect f = backgroundImageView_->frame();
    backgroundImageView_->setFrame(Rect(f.origin.x + 20, f.origin.y + 16, f.size.width, f.size.height));
    addSubview(backgroundImageView_);
    const Rect b = bounds();
    const Rect area(b.origin.x + 26, b.origin.y, b.width() - 52, b.height());
    const double third = area.width() / 3;
    for (int i = 0; i < 3; ++i) {
        auto label = std::make_shared<Label>(Rect(area.origin.x + third * i, area.origin.y, third, area.height()));
        label->setText(platform::format("Segment%d", i + 1));
        label->setFont(gameFontOfSize(18));
        label->setTextColor(Color{0.44, 0.14, 0.04, 1});
        label->setTextAlignment(TextAlignment::Center);
        label->setBackgroundColor(std::nullopt);
        label->setOpaque(false);
        if (i == 2) setIsAccessibilityElement(*label, false);
        addSubview(label);
        segmentLabels_[size_t(i)] = label;
    }
    const Rect middle = segmentLabels_[1]->frame();
    // The outer buttons reach past their labels to the control's edges. At a width of 280 the
    // labels are 76 wide and start at 26, 102 and 178, while the buttons cover 0 to 102, 102 to
    // 178 and 178 to 280.
    const Rect frames[3] = {Rect(b.minX(), b.minY(), middle.minX() - b.minX(), b.height()),
                            Rect(middle.minX(), b.minY(), middle.width(), b.height()),
                            Rect(middle.maxX(), b.minY(), b.maxX() - middle.maxX(), b.height())};
    for (int i = 0; i < 3; ++i) {
        auto button = std::make_shared<Button>(frames[i]);
        button->setTag(i);
        Button* raw = button.get();
        // The button keeps this handler, so it takes a plain pointer; a shared one would make the
        // button keep itself alive.
        button->addTarget(this, [this, raw](Control&, const Event*) { selectTabAction(*raw); }, ControlEvent::TouchDown);
        addSubview(button);
        segmentButtons_[size_t(i)] = button;
    }
    accessibilityForSelectSegmentAtIndex(0);
}

void VNHSegmentedPaperButton::setTitle(const std::string& title, long index) {
    if (index < 0 || index > 2) return;
    segmentLabels_[size_t(index)]->setText(title);
    // The buttons speak for the tabs.
    setIsAccessibilityElement(*segmentLabels_[size_t(index)], false);
}

void VNHSegmentedPaperButton::selectSegmentAtIndex(long index) {
    if (index < 0 || index > 2) return;
    // The pictures are numbered from 1, so index 2 shows SegmentedPaperBackground3.
    backgroundImageView_->setImage(Image::named(platform::format("SegmentedPaperBackground%ld", index + 1)));
    accessibilityForSelectSegmentAtIndex(index);
    selectedSegmentIndex_ = index;
}

void VNHSegmentedPaperButton::selectTabAction(const Button& button) {
    if (button.tag() == selectedSegmentIndex_) return;
    VNHSoundManager::playEffectForEventOnSharedManager("Change Segment in Segmented Button");
    selectSegmentAtIndex(button.tag());
    // Sent last, so that a listener asking for selectedSegmentIndex() gets the new tab.
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

// Writes the traits of all three buttons anew, so the earlier Selected mark goes without a look at
// which tab had it.
void VNHSegmentedPaperButton::accessibilityForSelectSegmentAtIndex(long index) {
    for (long i = 0; i < 3; ++i) {
        AccessibilityTraits traits = AccessibilityTrait::Button;
        if (i == index) traits |= AccessibilityTrait::Selected;
        setAccessibilityTraits(*segmentButtons_[size_t(i)], traits);
    }
}

std::shared_ptr<Button> VNHSegmentedPaperButton::buttonForSegementAtIndex(long index) const {
    return index < 0 || index > 2 ? nullptr : segmentButtons_[size_t(index)];
}

std::shared_ptr<Label> VNHSegmentedPaperButton::labelForSegmentAtIndex(long index) const {
    return index < 0 || index > 2 ? nullptr : segmentLabels_[size_t(index)];
}
