/*
 * Draws new pictures from existing ones. The round avatars go through one of two reused image
 * views, whose layer is rendered through an oval mask, while tinting and aspect-fill cropping draw
 * straight into a fresh drawing context. The button highlight is the tint with a fixed translucent
 * black. The two views are the only state kept between calls.
 */
#include "foundation_ui/VNHUIImageAdditions.h"

#include <algorithm>

#include "foundation_ui/CALayerDWKAdditions.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

namespace {

constexpr double kNextTableImageSide = 45.0;

// The two image views the avatars are drawn through, kept for reuse.
ImageView& avatarView(bool highlighted) {
    static std::shared_ptr<ImageView> views[2];
    // Slot 0 is the plain view, slot 1 the half-opaque one. Each is set up on first use and then
    // kept.
    std::shared_ptr<ImageView>& view = views[highlighted ? 1 : 0];
    if (!view) {
        view = std::make_shared<ImageView>(Rect(0, 0, kNextTableImageSide, kNextTableImageSide));
        view->setContentMode(ContentMode::ScaleToFill);
        view->layer()->setMasksToBounds(true);
        if (highlighted) view->setAlpha(0.5);
    }
    return *view;
}

ImageRef roundAvatar(const ImageRef& image, bool highlighted) {
    if (!image) return nullptr;
    ImageView& view = avatarView(highlighted);
    view.setImage(image);
    const Rect square(0, 0, kNextTableImageSide, kNextTableImageSide);
    ImageRef result = DWKImageRepresentationWithMaskPath(*view.layer(), BezierPath::withOvalInRect(square));
    view.setImage(nullptr);  // the view does not keep the photo alive
    return result;
}

}  // namespace

ImageRef VNH_nextTableImage(const ImageRef& image) { return roundAvatar(image, false); }

ImageRef VNH_nextTableImageHighlighted(const ImageRef& image) { return roundAvatar(image, true); }

ImageRef VNH_buttonHighlightedImage(const Image& image) {
    return tintedImageUsingColor(image, Color::rgba(0, 0, 0, 0.3));
}

ImageRef tintedImageUsingColor(const Image& image, const Color& color) {
    const Size size = image.size();
    return Image::draw(size, Screen::mainScreen().scale(), false, [&](GraphicsContext& context) {
        const Rect rect(Point{}, size);
        context.drawImage(image, rect);
        // Source-atop keeps the alpha already in the context, so the picture must be drawn before
        // the colour is filled in.
        context.setBlendMode(BlendMode::SourceAtop);
        context.fillRect(rect, color);
    });
}

ImageRef imageScaledToFill(const Image& image, Size size) {
    const double s = image.scale();
    // The target in whole pixels (truncated).
    const double W = static_cast<int>(size.width * s);
    const double H = static_cast<int>(size.height * s);
    // A side under one pixel truncates to 0; leaving here also keeps the divisions below from
    // dividing by zero.
    if (W <= 0 || H <= 0) return nullptr;
    // The receiver in pixels, and the centred source rectangle of the target's shape.
    const double iw = s * image.size().width;
    const double ih = s * image.size().height;
    // Source pixels per target pixel, the smaller ratio so that the crop stays inside the picture.
    // For 200 x 100 pixels and a 50 x 50 target this is min(4, 2) = 2, and the source is the 100 x
    // 100 square at x = 50.
    const double f = std::min(iw / W, ih / H);
    const Rect source((iw - W * f) / 2, (ih - H * f) / 2, W * f, H * f);
    // Scale 1.0 because W and H are already pixels; the picture's own scale is put back by
    // withSurface.
    ImageRef pixels = Image::draw(Size{W, H}, 1.0, false, [&](GraphicsContext& context) {
        if (source == Rect(0, 0, W, H)) {
            context.drawImage(image, Rect(0, 0, iw, ih));
            return;
        }
        // The whole receiver placed so that the source rectangle covers the context.
        const double kx = W / source.size.width, ky = H / source.size.height;
        // In the example above kx and ky are 0.5, so the whole picture is drawn 100 x 50 at x =
        // -25 and the context cuts off both sides.
        context.drawImage(image, Rect(-source.origin.x * kx, -source.origin.y * ky, iw * kx, ih * ky));
    });
    if (!pixels) return nullptr;
    return Image::withSurface(pixels->surface(), s);
}
