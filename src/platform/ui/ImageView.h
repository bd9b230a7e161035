// ImageView: a view that shows an image as its layer's contents, placed by the
// view's content mode (scale to fill by default); a highlighted image replaces it
// while highlighted. Created with an image, it takes the image's size. Image
// views take no touches by default.
//
// Main thread only.
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = Rect());
    // Frame (0, 0, image size); a null image gives an empty frame.
    explicit ImageView(ImageRef image);
    const char* className() const override { return "ImageView"; }

    const ImageRef& image() const { return image_; }
    void setImage(ImageRef image);
    const ImageRef& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImageRef image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // The image's size (zero without one).
    Size sizeThatFits(Size size) const override;

private:
    void updateContents();

    ImageRef image_;
    ImageRef highlightedImage_;
    bool highlighted_ = false;
};

// The layer gravity that shows contents the way a content mode asks.
ContentsGravity contentsGravityForContentMode(ContentMode mode);

}  // namespace platform::ui
