// The compositor: draws layer trees with cairo in software, from presentation
// values (what animations show now), at the screen's device scale.
//
// What it draws per layer, back to front: shadow, background colour (rounded by
// the corner radius), contents image (by contents gravity and contents rect),
// content painted by code (drawInContext, cached at device scale until the
// layer's contents revision changes), sublayers (sorted by zPosition, clipped
// when masksToBounds), border. Opacity below 1 over more than one part draws the
// layer into a group first, as the phone does; a mask layer cuts the group by
// its alpha.
//
// Speed: pictures that land on whole device pixels without scaling are copied
// unfiltered. A whole picture that is rotated or shrunk is sampled bilinearly
// once and kept at that angle and size, so that later frames copy it while
// the layer rests; while the layer moves it is sampled with the nearest pixel
// inside smooth edges, and drawn in full quality again once it rests. Between
// frames the renderer remembers where each layer was drawn and what it looked
// like, and repaints only the device rectangles where something changed.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"

typedef struct _cairo_surface cairo_surface_t;

namespace platform::ui::render {

struct RenderStats {
    size_t layers = 0;        // layers in the trees (visible ones)
    size_t layersDrawn = 0;   // layers painted this frame
    bool fullRedraw = false;  // the whole target was painted
    // What was repainted, in device pixels; empty when nothing changed.
    std::vector<Rect> damage;
};

// An offscreen picture to render into: premultiplied ARGB32 device pixels,
// transparent when made.
class RenderSurface {
public:
    RenderSurface(int pixelWidth, int pixelHeight);
    ~RenderSurface();
    RenderSurface(const RenderSurface&) = delete;
    RenderSurface& operator=(const RenderSurface&) = delete;

    cairo_surface_t* surface() const { return surface_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // A copy of the pixels as an image of the given scale.
    ImageRef snapshot(double scale) const;

private:
    cairo_surface_t* surface_;
};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws the root layers (back to front; their superlayer space is screen
    // points) into target, an ARGB32 or RGB24 image surface of device pixels,
    // at `scale` pixels per point over the background colour. Repaints only what
    // changed since the previous call on the same target; the first call on a
    // target, a new scale or background, or invalidate() repaint everything.
    const RenderStats& render(const std::vector<Layer*>& roots, cairo_surface_t* target, double scale,
                              const Color& background = Color::black(), LayerTree tree = LayerTree::Presentation);
    // The next render() repaints the whole target.
    void invalidate();
    // True when the last frame drew some picture in motion the fast way: one
    // more frame, even with nothing changed, draws it in full quality.
    bool needsRestingFrame() const;
    const RenderStats& lastStats() const { return stats_; }

    // A layer and its sublayers drawn into a cairo context in the layer's own
    // bounds space (bounds origin at the context's origin): the phone's
    // renderInContext. Nothing is cached.
    static void renderLayerInContext(Layer& layer, GraphicsContext& context, LayerTree tree = LayerTree::Model);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    RenderStats stats_;
};

// A picture of a layer's bounds at `scale` (transparent unless opaque).
ImageRef imageOfLayer(Layer& layer, double scale, bool opaque = false, LayerTree tree = LayerTree::Model);
// A picture of a view (its layer tree, laid out first) at the screen's scale
// unless given: share pictures, avatars.
ImageRef imageOfView(View& view, double scale = 0, bool opaque = false, LayerTree tree = LayerTree::Model);

}  // namespace platform::ui::render
