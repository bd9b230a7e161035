/*
 * Keeps one offscreen surface of the screen's pixel size and has a Renderer paint the windows'
 * layers into it. drawFrame settles animations and layout first, then lets needsFrame compare the
 * layer change count and the animation clock with what the last frame recorded. Replacing the
 * surface or the background invalidates the renderer, because the pixels it painted before no
 * longer stand.
 */
#include "platform/ui/render/ScreenCompositor.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace platform::ui::render {

ScreenCompositor::ScreenCompositor() { ensureSurface(); }

ScreenCompositor::~ScreenCompositor() = default;

void ScreenCompositor::ensureSurface() {
    const Screen& screen = Screen::mainScreen();
    const Size pixels = screen.pixelSize();
    const int width = std::max(1, static_cast<int>(std::lround(pixels.width)));
    const int height = std::max(1, static_cast<int>(std::lround(pixels.height)));
    // The scale is compared too, since the same pixel size at another scale needs other drawing.
    if (surface_ && surface_->pixelWidth() == width && surface_->pixelHeight() == height && scale_ == screen.scale()) {
        return;
    }
    surface_ = std::make_unique<RenderSurface>(width, height);
    scale_ = screen.scale();
    renderer_.invalidate();
}

int ScreenCompositor::pixelWidth() const { return surface_->pixelWidth(); }

int ScreenCompositor::pixelHeight() const { return surface_->pixelHeight(); }

void ScreenCompositor::setBackground(const Color& color) {
    background_ = color;
    renderer_.invalidate();
}

bool ScreenCompositor::needsFrame() const {
    if (frames_ == 0 || Layer::changeCount() != lastChangeCount_) return true;
    const AnimationEngine& engine = AnimationEngine::shared();
    if (engine.hasActiveAnimations()) {
        // Only slow changes running (a pulsing hint): a frame when their
        // rate asks for one, with a little room for a timer that fires a
        // moment early.
        const double fps = engine.framesPerSecondNeeded();
        // At 10 frames a second a frame is due after 0.09 s instead of 0.1 s; a rate of 0 or less
        // asks for one at every call.
        if (fps <= 0 || engine.now() - lastFrameTime_ >= 0.9 / fps) return true;
    }
    // A card that has just stopped was last drawn the fast way.
    if (renderer_.needsRestingFrame()) return true;
    for (const auto& window : Window::windows()) {
        if (window->needsLayout()) return true;
    }
    return false;
}

bool ScreenCompositor::drawFrame(bool force) {
    AnimationEngine::shared().update();
    // One copy of the list serves both layout and drawing, so windows added or removed during
    // layout do not disturb the loops.
    const auto windows = Window::windows();
    for (const auto& window : windows) window->layoutPendingViews();
    ensureSurface();
    if (!force && !needsFrame()) return false;
    if (force) renderer_.invalidate();
    std::vector<Layer*> roots;
    roots.reserve(windows.size());
    for (const auto& window : windows) roots.push_back(window->layer().get());
    const RenderStats& stats =
        renderer_.render(roots, surface_->surface(), scale_, background_, LayerTree::Presentation);
    // Drawing content may itself touch layers (clearing needsDisplay): count after.
    lastChangeCount_ = Layer::changeCount();
    lastFrameTime_ = AnimationEngine::shared().now();
    ++frames_;
    // A frame can be drawn and counted without changing a pixel; the result is then false.
    return stats.fullRedraw || !stats.damage.empty();
}

ImageRef ScreenCompositor::snapshot() const { return surface_->snapshot(scale_); }

}  // namespace platform::ui::render
