/*
 * Stacks a photo over a frame picture and swaps either one on request. The view keeps only weak
 * references to the two image views and relies on its subview list to own them, so the setters
 * lock before use. The subviews come from make(); a view built by the constructor alone records a
 * status but shows no picture.
 */
#include "screens/VNHGameStatusAvatarView.h"

#include "foundation_ui/CALayerDWKAdditions.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Image.h"

using namespace platform::ui;

std::shared_ptr<VNHGameStatusAvatarView> VNHGameStatusAvatarView::make() {
    auto view = std::make_shared<VNHGameStatusAvatarView>();
    auto frameView = std::make_shared<ImageView>(Image::named("AvatarOverlayMarble"));
    frameView->setFrame(Rect(Point{0, 0}, view->bounds().size));
    auto photo = std::make_shared<ImageView>(Rect(12, 27, 54, 54));
    photo->setContentMode(ContentMode::ScaleAspectFill);
    photo->setBackgroundColor(std::nullopt);
    view->addSubview(frameView);
    view->addSubview(photo);
    view->avatarStatusBackgroundImageView_ = frameView;
    view->avatarImageView_ = photo;
    return view;
}

VNHGameStatusAvatarView::VNHGameStatusAvatarView() {
    const auto marble = Image::named("AvatarOverlayMarble");
    // Without the marble image the size falls back to 78 by 92.
    setFrame(Rect(Point{0, 0}, marble ? marble->size() : Size{78, 92}));
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    setUserInteractionEnabled(false);
}

const char* VNHGameStatusAvatarView::frameImageNameForStatus(int status) {
    switch (status) {
    case 1:
    case 2: return "AvatarOverlayGold";
    case 3: return "AvatarCrownOverlayGold";
    default: return "AvatarOverlayMarble";
    }
}

void VNHGameStatusAvatarView::setAvatarStatus(int status) {
    avatarStatus_ = status;
    if (auto frameView = avatarStatusBackgroundImageView_.lock()) frameView->setImage(Image::named(frameImageNameForStatus(status)));
}

void VNHGameStatusAvatarView::setAvatarImage(const ImageRef& image) {
    auto photo = avatarImageView_.lock();
    if (!photo) return;
    photo->setImage(image);
    if (!image) return;
    const Rect b = photo->bounds();
    // The photo is set first because the mask is applied to the layer showing it. For the 54-point
    // photo the oval runs from 0.5 to 53 on both axes. The cut picture then replaces the photo, so
    // avatarImage() returns the cut one.
    photo->setImage(DWKImageRepresentationWithMaskPath(
        *photo->layer(), BezierPath::withOvalInRect(Rect(0.5, 0.5, b.width() - 1.5, b.height() - 1.5))));
}

ImageRef VNHGameStatusAvatarView::avatarImage() const {
    auto photo = avatarImageView_.lock();
    return photo ? photo->image() : nullptr;
}
