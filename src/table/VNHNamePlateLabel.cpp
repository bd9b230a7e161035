/*
 * Paints a rounded plate and then lets the label draw its text over it; plateRect() finds the
 * place from the text as displayed.
 */
#include "table/VNHNamePlateLabel.h"

#include <algorithm>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Text.h"

using namespace platform::ui;

namespace {
constexpr double kSide = 3;  // the plate's room beside the text
}  // namespace

// The insets equal the plate's side room, so even a text that fills the line keeps its plate
// within the bounds.
VNHNamePlateLabel::VNHNamePlateLabel(const Rect& frame) : Label(frame) { setTextInsets(EdgeInsets{0, kSide, 0, kSide}); }

Rect VNHNamePlateLabel::plateRect() const {
    if (text().empty()) return Rect();
    const Rect b = bounds();
    const Rect inner = insetRect(b, textInsets());
    TextStyle style = textStyle();
    // Measuring at the set size would make the plate too wide for a shrunk text. Example: in
    // bounds 76 wide, a right-aligned text of 40 starts at 73 - 40 = 33, and the plate runs from
    // 30 to 76.
    style.font = font()->withSize(displayedFontSize());
    const double width = std::min(measureText(text(), style, inner.width()).width, inner.width());
    double x = inner.minX();  // where the line starts, by the alignment
    if (textAlignment() == TextAlignment::Right) x = inner.maxX() - width;
    if (textAlignment() == TextAlignment::Center) x = inner.midX() - width / 2;
    const Rect line = textRectForBounds(inner);
    const double top = std::max(b.minY(), line.minY() - 1), bottom = std::min(b.maxY(), line.maxY() + 1);
    return Rect(x - kSide, top, width + 2 * kSide, bottom - top);
}

void VNHNamePlateLabel::draw(GraphicsContext& context, const Rect& rect) {
    const Rect plate = plateRect();
    if (plate.width() > 0 && plate.height() > 0) {
        const double radius = std::min(5.0, plate.height() / 2);
        context.fillRoundedRect(plate, radius, Color::rgba(0.96, 0.9, 0.74, 0.92));
        // Half a point inward keeps the 1-point line inside the plate.
        context.strokeRoundedRect(plate.insetBy(0.5, 0.5), radius, 1, Color::rgba(0.8, 0.64, 0.28, 0.9));
    }
    Label::draw(context, rect);
}
