/*
 * Builds its views in code and keeps weak references to the image view and status label, which the
 * root view owns. The picture may be set before or after loading. The label fades in and out to
 * explain the gesture and to report saving, and the save finishes in a callback that may outlive
 * the controller.
 */
#include "screens/DWKDebugScreenshotViewController.h"

#include "platform/base/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PhotoAlbum.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TapGestureRecognizer.h"

using namespace platform::ui;

void DWKDebugScreenshotViewController::setScreenshotImage(ImageRef image) {
    screenshotImage_ = std::move(image);
    // Before loadView there is no image view; the stored picture is then picked up there.
    if (auto view = imageView()) view->setImage(screenshotImage_);
}

void DWKDebugScreenshotViewController::loadView() {
    const Rect bounds = Screen::mainScreen().bounds();
    auto view = std::make_shared<View>(bounds);
    view->setBackgroundColor(Color::black());
    auto image = std::make_shared<ImageView>(bounds);
    image->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    // The picture is drawn unscaled from the top left corner.
    image->setContentMode(ContentMode::TopLeft);
    image->setImage(screenshotImage_);
    // Leaves 50 points at each side and 200 above and below: on a 320 by 480 screen the label is
    // 220 by 80.
    auto label = std::make_shared<Label>(Rect(50, 200, bounds.size.width - 100, bounds.size.height - 400));
    label->setFont(Font::boldSystemFont(20));
    label->setTextColor(Color::white(1));
    label->setBackgroundColor(Color::rgba(0, 0, 0, 0.6));
    label->setTextAlignment(TextAlignment::Center);
    // Zero lifts the line limit; the hint has two lines.
    label->setNumberOfLines(0);
    label->layer()->setCornerRadius(10);
    // Invisible until viewDidAppear shows the hint.
    label->setAlpha(0);
    view->addSubview(image);
    // Added after the image so that it lies on top.
    view->addSubview(label);
    imageView_ = image;
    statusLabel_ = label;

    // The controller owns the view, which owns the recognizers and their handlers. A strong
    // capture would close that circle and keep the controller alive.
    std::weak_ptr<DWKDebugScreenshotViewController> weak =
        std::static_pointer_cast<DWKDebugScreenshotViewController>(shared_from_this());
    auto oneFinger = std::make_shared<TapGestureRecognizer>();
    oneFinger->addTarget(this, [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->dismissAction();
    });
    auto twoFingers = std::make_shared<TapGestureRecognizer>();
    twoFingers->setNumberOfTouchesRequired(2);
    twoFingers->addTarget(this, [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->saveImageAction();
    });
    view->addGestureRecognizer(oneFinger);
    view->addGestureRecognizer(twoFingers);
    setView(view);
}

void DWKDebugScreenshotViewController::fadeStatus(bool in, double delay) {
    auto label = statusLabel();
    if (!label) return;
    // The closure holds the label itself, so it stays valid through the delay and the fade.
    View::animateWithDuration(0.2, delay, ViewAnimationOption::None, [label, in] { label->setAlpha(in ? 1 : 0); });
}

void DWKDebugScreenshotViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (auto label = statusLabel()) {
        label->setText("2 finger tap\nto save image");
        label->setAlpha(1);
    }
    // The hint stands at full strength for half a second, then fades over 0.2 seconds, each time
    // the screen appears.
    fadeStatus(false, 0.5);
}

void DWKDebugScreenshotViewController::saveImageAction() {
    if (auto label = statusLabel()) label->setText("Saving image\xE2\x80\xA6");
    fadeStatus(true, 0);
    std::weak_ptr<DWKDebugScreenshotViewController> weak =
        std::static_pointer_cast<DWKDebugScreenshotViewController>(shared_from_this());
    saveImageToSavedPhotosAlbum(screenshotImage_, [weak](std::optional<std::string> path, std::optional<platform::Error> error) {
        // The screen may be closed before the save ends; the result is then dropped.
        auto self = weak.lock();
        if (!self) return;
        if (error)
            platform::logf("%s error:%@", "-[DWKDebugScreenshotViewController image:didFinishSavingWithError:contextInfo:]",
                           error->description());
        // Takes whatever the callback gives, so a result without a path clears the one from an
        // earlier save.
        self->lastSavedPath_ = path;
        self->fadeStatus(false, 0.5);
    });
}

void DWKDebugScreenshotViewController::dismissAction() { dismissViewControllerAnimated(true); }
