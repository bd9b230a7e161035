// The main screen as one offscreen picture: the visible windows (Window::windows(),
// low level first) drawn at the screen's pixel size (640 × 1136 for the default
// profile). The SDL window shows this picture; headless runs and tests read it.
//
// A frame lays out pending views, lets the animation engine end what is due and
// repaints only what changed since the previous frame.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/render/Renderer.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui::render {

class ScreenCompositor {
public:
    // Sized from Screen::mainScreen() (and resized when the profile changes).
    ScreenCompositor();
    ~ScreenCompositor();
    ScreenCompositor(const ScreenCompositor&) = delete;
    ScreenCompositor& operator=(const ScreenCompositor&) = delete;

    // True when a frame would show something new: a layer changed since the last
    // frame, a view waits for layout, an animation runs (one that asks for a
    // lower rate, once its time for a frame has come), or a picture last
    // drawn in motion is to be drawn at rest.
    bool needsFrame() const;
    // Draws a frame when needed (always when forced). True when pixels changed;
    // lastStats() tells which.
    bool drawFrame(bool force = false);
    const RenderStats& lastStats() const { return renderer_.lastStats(); }

    // What is behind the windows (black, as on the phone).
    Color background() const { return background_; }
    void setBackground(const Color& color);

    // The screen's pixels (premultiplied ARGB32, owned by the compositor).
    cairo_surface_t* surface() const { return surface_->surface(); }
    int pixelWidth() const;
    int pixelHeight() const;
    // A copy of the current pixels as an image at the screen's scale.
    ImageRef snapshot() const;

    // Counts drawn frames (tests).
    uint64_t frameCount() const { return frames_; }

private:
    void ensureSurface();

    Renderer renderer_;
    std::unique_ptr<RenderSurface> surface_;
    double scale_ = 0;
    Color background_ = Color::black();
    uint64_t lastChangeCount_ = ~uint64_t(0);
    uint64_t frames_ = 0;
    double lastFrameTime_ = 0;  // on the animation clock
};

}  // namespace platform::ui::render
