/*
 * Turns a game's progress chart into an image and, on request, into metadata. The model computes
 * the chart once and both results are made from it, so the points reported match the line drawn.
 */
#include "players/VNHGameState+ProgressImage.h"

#include "model/VNHGameState.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"

namespace {

// The platform's system brown.
platform::ui::Color brown(double alpha = 1.0) { return platform::ui::Color::rgba(0.6, 0.4, 0.2, alpha); }

}  // namespace

platform::ui::ImageRef VNHGameState_gameProgressImageWithRect(const VNHGameState& gameState,
                                                              const platform::ui::Rect& rect,
                                                              platform::Value* metaData) {
    const VNHGameState::ProgressChart chart =
        gameState.gameProgressChartWithRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    auto image = platform::ui::Image::draw(
        rect.size, platform::ui::Screen::mainScreen().scale(), false, [&chart](platform::ui::GraphicsContext& context) {
            platform::ui::BezierPath line;
            // The line starts on the middle line, 2 points in from the left edge, before it visits
            // the chart's points.
            line.moveTo({2.0, chart.midY});
            for (const auto& point : chart.points) line.lineTo({point.x, point.y});
            // Copied before the closing edges are added, so that only the filled area has them and
            // the stroke stays an open line.
            platform::ui::BezierPath area = line;
            area.lineTo({chart.points.back().x, chart.midY});
            area.close();
            // The area is filled first, so the full-strength line lies on top of it.
            context.fillPath(area, brown(0.5));
            context.strokePath(line, 2.0, brown());
        });
    if (metaData) *metaData = VNHGameState::gameProgressMetaData(chart);
    return image;
}
