// DWKAchievementOverlayUIController: earned achievements as a banner that
// drops in at the top edge above everything else, one banner after another.
// The banner lives in a top overlay layer of the key window (our stand-in for
// a window at status-bar level); it never takes touches.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class DWKAchievementDescription;

// Status-bar orientations as the phone numbers them.
enum DWKStatusBarOrientation : int { DWKOrientationPortrait = 1, DWKOrientationPortraitUpsideDown = 2, DWKOrientationLandscapeRight = 3, DWKOrientationLandscapeLeft = 4 };

class DWKAchievementOverlayUIController : public std::enable_shared_from_this<DWKAchievementOverlayUIController> {
public:
    DWKAchievementOverlayUIController();
    ~DWKAchievementOverlayUIController();

    void showAchievement(const std::shared_ptr<DWKAchievementDescription>& description);
    void showNextAchievement();
    void configureForAchievement(const DWKAchievementDescription& description);
    void loadWindow();
    void unloadWindow();
    void applicationDidReceiveMemoryWarningNotification();
    void adjustWindowToOrientation(int orientation, bool animated);
    void adjustWindowToCurrentSituation();

    // The geometry in screen points for a screen of the given size.
    static platform::ui::Rect windowFrameForOrientation(int orientation, platform::ui::Size screen, double height);
    static platform::ui::Point windowCenterForOrientation(int orientation, bool visible, platform::ui::Size screen);
    // The rotation for an orientation (radians), nothing for values above 4.
    static std::optional<double> windowRotationForOrientation(int orientation);

    // Where the banner goes (null: the key window).
    void setHostView(const platform::ui::ViewRef& host) { host_ = host; }
    bool isShown() const { return isShown_; }
    bool showsAchievements() const { return showsAchievements_; }
    const std::shared_ptr<platform::ui::View>& overlayWindow() const { return overlayWindow_; }
    const std::shared_ptr<platform::ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<platform::ui::Label>& descriptionLabel() const { return descriptionLabel_; }
    const std::vector<std::shared_ptr<DWKAchievementDescription>>& achievementQueue() const { return achievementQueue_; }

private:
    platform::ui::ViewRef hostView() const;
    std::shared_ptr<platform::ui::View> overlayWindow_;
    std::shared_ptr<platform::ui::ImageView> achievementTokenView_;
    std::shared_ptr<platform::ui::Label> titleLabel_, descriptionLabel_;
    bool isShown_ = false;
    bool showsAchievements_ = false;
    std::vector<std::shared_ptr<DWKAchievementDescription>> achievementQueue_;
    std::weak_ptr<platform::ui::View> host_;
    int orientation_ = DWKOrientationPortrait;
};
