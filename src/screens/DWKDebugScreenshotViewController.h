// Shows a picture full screen; a two-finger tap saves it to the photo album
// (platform/ui/PhotoAlbum.h), a one-finger tap closes the screen. A
// developer's tool, not shown by the app. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class ImageView;
class Label;
}  // namespace platform::ui

class DWKDebugScreenshotViewController : public platform::ui::ViewController {
public:
    const char* className() const override { return "DWKDebugScreenshotViewController"; }

    const platform::ui::ImageRef& screenshotImage() const { return screenshotImage_; }
    void setScreenshotImage(platform::ui::ImageRef image);
    std::shared_ptr<platform::ui::ImageView> imageView() const { return imageView_.lock(); }
    std::shared_ptr<platform::ui::Label> statusLabel() const { return statusLabel_.lock(); }
    // Where the last save went (tests).
    const std::optional<std::string>& lastSavedPath() const { return lastSavedPath_; }

    void loadView() override;
    void viewDidAppear(bool animated) override;
    void saveImageAction();
    void dismissAction();

private:
    void fadeStatus(bool in, double delay);
    platform::ui::ImageRef screenshotImage_;
    std::weak_ptr<platform::ui::ImageView> imageView_;
    std::weak_ptr<platform::ui::Label> statusLabel_;
    std::optional<std::string> lastSavedPath_;
};
