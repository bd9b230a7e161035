/*
 * Shows one of two pictures, a normal and a highlighted one, by handing it to the view's layer,
 * which does the scaling and placing. The setters store their value and then go through
 * updateContents, which picks the picture and translates the content mode into the layer's
 * gravity. Touch handling is switched off in both constructors, so a view that should react to
 * taps must enable it again.
 */
#include "platform/ui/ImageView.h"

namespace platform::ui {

ContentsGravity contentsGravityForContentMode(ContentMode mode) {
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return ContentsGravity::Resize;
    case ContentMode::ScaleAspectFit:
        return ContentsGravity::ResizeAspect;
    case ContentMode::ScaleAspectFill:
        return ContentsGravity::ResizeAspectFill;
    case ContentMode::Center:
        return ContentsGravity::Center;
    case ContentMode::Top:
        return ContentsGravity::Top;
    case ContentMode::Bottom:
        return ContentsGravity::Bottom;
    case ContentMode::Left:
        return ContentsGravity::Left;
    case ContentMode::Right:
        return ContentsGravity::Right;
    case ContentMode::TopLeft:
        return ContentsGravity::TopLeft;
    case ContentMode::TopRight:
        return ContentsGravity::TopRight;
    case ContentMode::BottomLeft:
        return ContentsGravity::BottomLeft;
    case ContentMode::BottomRight:
        return ContentsGravity::BottomRight;
    }
    return ContentsGravity::Resize;
}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

// The frame is taken from the image's size in points before the image is moved into setImage. A
// null image gives an empty frame.
ImageView::ImageView(ImageRef image) : View(image ? Rect(Point{}, image->size()) : Rect()) {
    setUserInteractionEnabled(false);
    setImage(std::move(image));
}

void ImageView::setImage(ImageRef image) {
    image_ = std::move(image);
    updateContents();
}

void ImageView::setHighlightedImage(ImageRef image) {
    highlightedImage_ = std::move(image);
    updateContents();
}

void ImageView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    updateContents();
}

void ImageView::updateContents() {
    // Highlighting without a highlighted picture falls back to the normal one.
    const ImageRef& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    layer()->setContentsGravity(contentsGravityForContentMode(contentMode()));
    if (layer()->contents() != shown) layer()->setContents(shown);
}

// Ignores the proposed size and the highlighted picture, so highlighting does not change the
// fitted size.
Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

}  // namespace platform::ui
