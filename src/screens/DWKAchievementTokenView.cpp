/*
 * Builds the medal token in make(): a masked inner view holding the goal's image, with an effects
 * picture laid over it. The superviews own these parts, and the token keeps only a weak reference
 * to the image view, through which setAchievementImage swaps the picture. A token constructed
 * directly has neither subviews nor that reference, so the setter does nothing on it.
 */
#include "screens/DWKAchievementTokenView.h"

#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"

using namespace platform::ui;

namespace {
constexpr const char* kDefaultImage = "DefaultAchievementUnachievedImage";
}

DWKAchievementTokenView::DWKAchievementTokenView() : View(Rect(0, 0, 53, 55)) {
    setUserInteractionEnabled(false);
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

std::shared_ptr<DWKAchievementTokenView> DWKAchievementTokenView::make() {
    auto token = std::make_shared<DWKAchievementTokenView>();
    auto inner = std::make_shared<View>(Rect(0, 1, 53, 54));
    inner->setClipsToBounds(true);
    inner->setBackgroundColor(std::nullopt);
    inner->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    auto mask = std::make_shared<Layer>();
    // The mask uses the inner view's own coordinates, hence bounds rather than frame, whose y is
    // 1.
    mask->setFrame(inner->bounds());
    if (auto maskImage = Image::named("AchievementTokenMask")) mask->setContents(maskImage);
    inner->layer()->setMask(mask);
    auto imageView = std::make_shared<ImageView>(Rect(5, 2, 43, 44));
    imageView->setContentMode(ContentMode::ScaleToFill);
    imageView->setImage(Image::named(kDefaultImage));
    inner->addSubview(imageView);
    token->addSubview(inner);
    auto effects = std::make_shared<ImageView>(Image::named("AchievementTokenEffects"));
    Rect f = effects->frame();
    // One point down, to match the inner view's offset.
    effects->setFrame(Rect(f.origin.x, f.origin.y + 1, f.size.width, f.size.height));
    token->addSubview(effects);
    token->achievementImageView_ = imageView;
    return token;
}

void DWKAchievementTokenView::setAchievementImage(const ImageRef& image) {
    if (auto view = achievementImageView_.lock()) view->setImage(image ? image : Image::named(kDefaultImage));
}
