// An immutable picture: a cairo image surface of whole pixels plus the scale
// that turns pixels into points (a "@2x" picture of 200 × 280 pixels is a
// 100 × 140 point image). Pictures come from PNG or JPEG files and bytes, from
// the bundle by name, from drawing code, or from rendering views and layers.
//
// The surface is premultiplied ARGB32 (RGB24 for pictures without alpha such as
// JPEG photos), the format the renderer composites without conversion.
//
// Threads: an Image may be read from any thread once made (photos are decoded
// on background queues); `named` and its cache are main thread only.
//
// Bundle PNGs found by `named` are decoded when their pixels are first needed
// (surface(), and what reads the pixels): a screen loads many pictures it
// does not show yet, such as the frames of animations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

// cairo's own opaque types, declared here so users of Image need not include cairo.
typedef struct _cairo_surface cairo_surface_t;

namespace platform {
class Bundle;
}

namespace platform::ui {

// Stretchable edges: the parts of the picture (in points) that are drawn at their
// own size when the image is stretched; the middle is scaled.
struct ImageCapInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool isZero() const { return top == 0 && left == 0 && bottom == 0 && right == 0; }
    bool operator==(const ImageCapInsets&) const = default;
};

class Image {
public:
    // --- Making pictures ---
    // A bundle picture by name, as the phone's image lookup does: "Card" and
    // "Card.png" both find "Card@2x.png" on a 2× screen (else "Card.png"), then
    // "Card.jpg"/"Card.jpeg". Found pictures are kept for reuse (main thread).
    // Null when nothing by that name can be read.
    static ImageRef named(const std::string& name);
    // The same lookup in another bundle, without keeping the result.
    static ImageRef named(const std::string& name, const platform::Bundle& bundle);
    // Forgets the pictures kept by `named` (tests; low memory).
    static void clearNamedCache();

    // A PNG or JPEG file; the scale comes from a "@2x"/"@3x" suffix of the name.
    static ImageRef withContentsOfFile(const std::string& path);
    // PNG or JPEG bytes (told apart by their signature) at the given scale.
    static ImageRef withData(const platform::Bytes& data, double scale = 1.0);
    // Adopts a cairo image surface (takes its own reference). Null for a surface
    // that is not an image surface or is in an error state.
    static ImageRef withSurface(cairo_surface_t* surface, double scale);
    // Draws a picture of size `points` at `scale` (transparent unless opaque; the
    // pixel size is truncated to whole pixels): the block gets a context whose
    // user space is in points, origin at the top left. The phone's image contexts.
    static ImageRef draw(Size points, double scale, bool opaque, const std::function<void(GraphicsContext&)>& drawing);

    // --- Reading ---
    Size size() const;  // in points
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }
    double scale() const { return scale_; }
    bool hasAlpha() const;
    // The surface (never null); the image keeps it alive.
    cairo_surface_t* surface() const;
    // Whether the pixels are at hand (a bundle picture is decoded when first drawn).
    bool isDecoded() const { return decoded_.load(std::memory_order_acquire); }
    // Decodes the pictures whose pixels are not at hand yet side by side, on
    // a few threads besides the caller's: for a frame that shows many of them
    // at once (a screen's first).
    static void decodeTogether(const std::vector<const Image*>& images);
    // Unpremultiplied RGBA of one pixel (0xRRGGBBAA); 0 outside the picture. For tests.
    uint32_t pixelAt(int x, int y) const;

    // --- Derived pictures ---
    // The same pixels with stretchable edges (see ImageCapInsets).
    ImageRef stretchable(ImageCapInsets capInsets) const;
    // The phone's stretchableImageWithLeftCapWidth:topCapHeight:: right and
    // bottom caps mirror them (width − left − 1, height − top − 1).
    ImageRef stretchable(double leftCapWidth, double topCapHeight) const;
    const ImageCapInsets& capInsets() const { return capInsets_; }

    // --- Encoding ---
    // JPEG at quality 0…1 (the phone's compression quality); alpha is dropped
    // (transparent parts come out black). Nothing when encoding fails.
    std::optional<platform::Bytes> jpegData(double quality) const;
    std::optional<platform::Bytes> pngData() const;

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

private:
    Image(cairo_surface_t* adoptedSurface, double scale);
    // A PNG decoded when its surface is first asked for.
    Image(platform::Bytes png, int pixelWidth, int pixelHeight, bool hasAlpha, double scale);
    static ImageRef withPngDecodedLater(platform::Bytes png, double scale);
    mutable cairo_surface_t* surface_;
    mutable std::once_flag decodeOnce_;
    mutable std::atomic<bool> decoded_{true};
    mutable std::unique_ptr<platform::Bytes> png_;  // until decoded
    int pixelWidth_;
    int pixelHeight_;
    bool hasAlpha_;
    double scale_;
    ImageCapInsets capInsets_;
};

}  // namespace platform::ui
