/*
 * Queues earned achievements and shows them one at a time in a single reusable banner view.
 * showAchievement starts the cycle when none is running; showNextAchievement fills the banner,
 * slides it in, lets it stand, slides it out, removes the entry and calls itself until the queue
 * is empty. isShown_ selects the on-screen or off-screen position, while showsAchievements_ covers
 * the whole cycle and keeps a second one from starting. The views are built on first use and may
 * be dropped on a memory warning between cycles. The controller must be owned by a shared_ptr,
 * because the animation callbacks reach it through weak_from_this().
 */
#include "screens/DWKAchievementOverlayUIController.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Application.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "players/DWKAchievementDescription.h"

using namespace platform::ui;

namespace {
// Distance of the banner's centre from the screen edge. For a banner 75 high, 47.5 puts its top 10
// points inside the screen, and -38 puts its bottom half a point outside.
constexpr double kShownOffset = 47.5, kHiddenOffset = -38;
}

DWKAchievementOverlayUIController::DWKAchievementOverlayUIController() {
    // The callback holds a plain this pointer, so the destructor must remove the observer.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kApplicationDidReceiveMemoryWarningNotification, nullptr,
        [this](const platform::Notification&) { applicationDidReceiveMemoryWarningNotification(); });
}

DWKAchievementOverlayUIController::~DWKAchievementOverlayUIController() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

ViewRef DWKAchievementOverlayUIController::hostView() const {
    // The host is held weakly; once it is gone, the banner falls back to the key window.
    if (auto host = host_.lock()) return host;
    return Window::keyWindow();
}

Rect DWKAchievementOverlayUIController::windowFrameForOrientation(int orientation, Size screen, double height) {
    const bool landscape = orientation == DWKOrientationLandscapeLeft || orientation == DWKOrientationLandscapeRight;
    const double width = landscape ? 474 : 316;
    // The screen size is taken in portrait terms, so in landscape the banner runs along the
    // height. For 320 × 480, portrait gives x = 160 - 158 + 0.5 = 2.5, and landscape gives 240 -
    // 237 + 0.5 = 3.5.
    const double middle = (landscape ? screen.height : screen.width) / 2;
    return Rect(std::floor(middle - width / 2) + 0.5, 10, width, height);
}

Point DWKAchievementOverlayUIController::windowCenterForOrientation(int orientation, bool visible, Size screen) {
    // The offset is measured from the edge that is at the top for the user. On a 320 × 480 screen
    // a shown banner is centred at (160, 47.5) in portrait and at (272.5, 240) in landscape right.
    const double d = visible ? kShownOffset : kHiddenOffset;
    switch (orientation) {
    case DWKOrientationPortraitUpsideDown: return {screen.width / 2, screen.height - d};
    case DWKOrientationLandscapeRight: return {screen.width - d, screen.height / 2};
    case DWKOrientationLandscapeLeft: return {d, screen.height / 2};
    default: return {screen.width / 2, d};
    }
}

std::optional<double> DWKAchievementOverlayUIController::windowRotationForOrientation(int orientation) {
    switch (orientation) {
    case DWKOrientationPortraitUpsideDown: return std::numbers::pi;
    case DWKOrientationLandscapeRight: return std::numbers::pi / 2;
    case DWKOrientationLandscapeLeft: return 3 * std::numbers::pi / 2;
    default: return orientation > 4 ? std::nullopt : std::optional<double>(0.0);
    }
}

void DWKAchievementOverlayUIController::showAchievement(const std::shared_ptr<DWKAchievementDescription>& description) {
    if (!description) return;
    // The entry is queued even while a banner is up; the running cycle picks it up when the
    // current one has left.
    achievementQueue_.push_back(description);
    if (showsAchievements_) return;
    // Set before the first banner, so that calls arriving during the animations only add to the
    // queue.
    showsAchievements_ = true;
    showNextAchievement();
}

void DWKAchievementOverlayUIController::loadWindow() {
    const Size screen = Screen::mainScreen().bounds().size;
    overlayWindow_ = std::make_shared<View>(windowFrameForOrientation(orientation_, screen, 75));
    overlayWindow_->setBackgroundColor(std::nullopt);
    overlayWindow_->setUserInteractionEnabled(false);
    overlayWindow_->setAutoresizesSubviews(true);
    overlayWindow_->setHidden(true);
    auto background = std::make_shared<ImageView>(overlayWindow_->bounds());
    if (auto image = Image::named("GameCenterOverlayBackground")) background->setImage(image->stretchable(14, 7));
    background->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    overlayWindow_->addSubview(background);
    const auto effectsImage = Image::named("AchievementTokenEffects");
    // The fallback size keeps the icon and label layout intact when the image cannot be loaded.
    const Size effectsSize = effectsImage ? effectsImage->size() : Size{53, 55};
    auto iconContainer = std::make_shared<View>(Rect(Point{15, 6}, effectsSize));
    iconContainer->setBackgroundColor(Color{0, 0, 0, 1});
    iconContainer->setClipsToBounds(true);
    iconContainer->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    achievementTokenView_ = std::make_shared<ImageView>(Rect(5, 2, 43, 44));
    achievementTokenView_->setContentMode(ContentMode::ScaleToFill);
    achievementTokenView_->setImage(Image::named("icon"));
    iconContainer->addSubview(achievementTokenView_);
    overlayWindow_->addSubview(iconContainer);
    // Added after the icon container at the same position, so the effects are drawn over the icon.
    auto effects = std::make_shared<ImageView>(effectsImage);
    effects->setFrame(Rect(Point{15, 6}, effectsSize));
    effects->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    overlayWindow_->addSubview(effects);
    const double right = effects->frame().maxX();
    // The labels take the space right of the icon. With the fallback size the icon ends at 68, so
    // in a banner 316 wide the title starts at 72 and is 228 wide.
    titleLabel_ = std::make_shared<Label>(Rect(std::floor(right + 4), 9, std::floor(overlayWindow_->bounds().width() - 20 - right), 20));
    titleLabel_->setFont(Font::boldSystemFont(16));
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setLineBreakMode(LineBreakMode::TruncateMiddle);
    titleLabel_->setNumberOfLines(1);
    descriptionLabel_ = std::make_shared<Label>(Rect(titleLabel_->frame().origin.x, 29, titleLabel_->frame().size.width, 20));
    descriptionLabel_->setFont(Font::systemFont(14));
    descriptionLabel_->setAdjustsFontSizeToFitWidth(true);
    descriptionLabel_->setMinimumFontSize(10);
    descriptionLabel_->setLineBreakMode(LineBreakMode::WordWrap);
    descriptionLabel_->setNumberOfLines(2);
    for (auto& l : {titleLabel_, descriptionLabel_}) {
        l->setTextColor(Color{1, 1, 1, 1});
        l->setBackgroundColor(std::nullopt);
        l->setText("-");
        overlayWindow_->addSubview(l);
    }
    // Moves the new view from its initial frame to the position and rotation for the current
    // orientation and isShown_.
    adjustWindowToCurrentSituation();
}

void DWKAchievementOverlayUIController::unloadWindow() {
    platform::logf("%s", "-[DWKAchievementOverlayUIController unloadWindow]");
    if (overlayWindow_) overlayWindow_->removeFromSuperview();
    // The views are released together, since configureForAchievement tests only overlayWindow_ to
    // decide whether to build them again.
    overlayWindow_.reset();
    titleLabel_.reset();
    descriptionLabel_.reset();
    achievementTokenView_.reset();
}

void DWKAchievementOverlayUIController::applicationDidReceiveMemoryWarningNotification() {
    // During a cycle the animation steps still need the views, so the warning is ignored until the
    // queue has run empty.
    if (overlayWindow_ && !showsAchievements_) unloadWindow();
}

void DWKAchievementOverlayUIController::configureForAchievement(const DWKAchievementDescription& description) {
    if (!overlayWindow_) loadWindow();
    descriptionLabel_->setText(description.achievedDescription().value_or(""));
    const double line = descriptionLabel_->font()->lineHeight();
    // Lifts the line limit left by the previous achievement, so that the measurement shows whether
    // the text needs a second line.
    descriptionLabel_->setNumberOfLines(0);
    const double needed = descriptionLabel_->sizeThatFits({descriptionLabel_->frame().size.width, 2 * line}).height;
    // Half a point of tolerance keeps rounding in the measured height from turning one line into
    // two. With a line height of 17, the label becomes 18 high for one line and 36 for two.
    const bool oneLine = needed <= line + 0.5;
    Rect df = descriptionLabel_->frame();
    df.size.height = oneLine ? line + 1 : 2 * (line + 1);
    descriptionLabel_->setNumberOfLines(oneLine ? 1 : 2);
    descriptionLabel_->setFrame(df);
    Rect wf = overlayWindow_->frame();
    const Point centre = overlayWindow_->center();
    wf.size.height = oneLine ? 75 : 90;
    overlayWindow_->setBounds(Rect(0, 0, wf.size.width, wf.size.height));
    overlayWindow_->setCenter(centre);
    titleLabel_->setText(description.title().value_or(""));
    achievementTokenView_->setImage(Image::named(description.image()));
}

void DWKAchievementOverlayUIController::adjustWindowToOrientation(int orientation, bool) {
    // Stored even without a banner, so that one built later starts in the right orientation.
    orientation_ = orientation;
    if (!overlayWindow_) return;
    const Size screen = Screen::mainScreen().bounds().size;
    // The change is made directly; it is animated when the call comes from inside an animation
    // block, as in showNextAchievement.
    overlayWindow_->setCenter(windowCenterForOrientation(orientation, isShown_, screen));
    // With no angle for the orientation, the banner keeps its previous rotation.
    if (auto angle = windowRotationForOrientation(orientation)) overlayWindow_->setTransform(AffineTransform::makeRotation(*angle));
}

void DWKAchievementOverlayUIController::adjustWindowToCurrentSituation() { adjustWindowToOrientation(orientation_, false); }

void DWKAchievementOverlayUIController::showNextAchievement() {
    if (achievementQueue_.empty()) {
        // Ends the cycle: the next showAchievement starts a new one, and a memory warning may now
        // release the views.
        showsAchievements_ = false;
        return;
    }
    const auto head = achievementQueue_.front();
    configureForAchievement(*head);
    // The top overlay layer: above everything else in the host.
    if (auto host = hostView()) host->addSubview(overlayWindow_);
    overlayWindow_->setHidden(false);
    // The callbacks hold the controller weakly, so pending animations do not keep it alive; once
    // it is gone, they return and the cycle stops.
    std::weak_ptr<DWKAchievementOverlayUIController> weak = weak_from_this();
    View::animateWithDuration(
        0.5, 0.0, ViewAnimationOption::AllowUserInteraction,
        [weak] {
            if (auto self = weak.lock()) {
                // The flag is flipped inside the animation block, so the move from the hidden to
                // the shown centre is what gets animated.
                self->isShown_ = true;
                self->adjustWindowToCurrentSituation();
            }
        },
        [weak, head](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Used as the delay of the slide-out, so it sets how long the banner stands. A screen
            // reader gets twice the time; without one, a banner takes 0.5 + 3 + 0.5 = 4 seconds.
            const double stand = ScreenReader::isRunning() ? 6.0 : 3.0;
            View::animateWithDuration(
                0.5, stand, ViewAnimationOption::AllowUserInteraction,
                [weak] {
                    if (auto self = weak.lock()) {
                        self->isShown_ = false;
                        self->adjustWindowToCurrentSituation();
                    }
                },
                [weak, head](bool) {
                    auto self = weak.lock();
                    if (!self) return;
                    // The entry must go before the next call, or the same banner would come up
                    // again. erase removes every entry with this pointer, so a description queued
                    // again while it is showing is not repeated.
                    std::erase(self->achievementQueue_, head);
                    // unloadWindow can be called from outside during the cycle, so the view may be
                    // gone; the next achievement builds it again.
                    if (self->overlayWindow_) self->overlayWindow_->setHidden(true);
                    self->showNextAchievement();
                });
        });
}
