// VNHHeaderContainerViewController: the frame in which the main menu shows the
// new-game screen, the game list, the manual and the about page. A header
// with a title and a back button, the contained controller's view below it,
// an optional bottom bar with a centre and a right button whose actions are
// blocks, and two buttons that scroll the contained view to its top or bottom
// (when the contained controller is a DWKScrollActionDelegate).
//
// The contained controller must be set before the view loads; the bottom-bar
// setters load it. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "screens/DWKViewControllerBase.h"

class VNHHeaderContainerViewController : public DWKViewControllerBase {
public:
    using ActionBlock = std::function<void()>;

    const char* className() const override { return "VNHHeaderContainerViewController"; }

    const std::shared_ptr<platform::ui::ViewController>& containedViewController() const { return contained_; }
    void setContainedViewController(std::shared_ptr<platform::ui::ViewController> controller) {
        contained_ = std::move(controller);
    }
    const std::string& titleString() const { return titleString_; }
    // Shown at once when the view is loaded.
    void setTitleString(std::string title);
    const std::string& backButtonTitle() const { return backButtonTitle_; }
    void setBackButtonTitle(std::string title);

    // NO removes the bar and lets the container area reach the view's bottom.
    void setBottomBarVisible(bool visible);
    // 1 shows the right button, 0 hides it; call after a setter that loaded the view.
    void setBottomBarStyle(long style);
    // A nil block keeps an earlier one of the same button.
    void setBottomBarButtonTitle(const std::string& title, ActionBlock actionBlock);
    void setBottomBarRightButtonTitle(const std::string& title, ActionBlock actionBlock);
    std::shared_ptr<platform::ui::Button> bottomBarCenterButton();
    std::shared_ptr<platform::ui::Button> bottomBarRightButton();

    // Actions (wired by the scene).
    void genericButtonAction(platform::ui::Control* sender);
    void scrollToTop();
    void scrollToBottom();
    void playBackButtonSound();

    void viewDidLoad() override;
    void registerConnections(platform::ui::SceneConnections& connections) override;

    // Outlets.
    std::weak_ptr<platform::ui::View> O_containerView;
    std::weak_ptr<platform::ui::Label> O_titleLabel;
    std::weak_ptr<platform::ui::Button> O_backButton;
    std::weak_ptr<platform::ui::View> O_bottomBarContainerView;
    std::weak_ptr<platform::ui::Button> O_bottomBarCenterButton;
    std::weak_ptr<platform::ui::Button> O_bottomBarRightButton;
    std::weak_ptr<platform::ui::Button> o_scrollToTopButton;
    std::weak_ptr<platform::ui::Button> o_scrollToBottomButton;
    std::weak_ptr<platform::ui::ImageView> o_headerViewOverlay;

private:
    void setActionBlock(const std::shared_ptr<platform::ui::Button>& button, ActionBlock block);

    std::shared_ptr<platform::ui::ViewController> contained_;
    std::string titleString_;
    std::string backButtonTitle_;
    // Keyed by the button's identity, so each bottom-bar button has its own.
    std::map<const platform::ui::Control*, ActionBlock> actionBlocks_;
};

// The bottom bar's button face, stretched between its rounded ends to any width.
platform::ui::ImageRef VNHBottomBarButtonBackground();

// Registers the scenes of the screens module (the header container, the
// dialogs, the shield view and the table screens' cells and headers).
void VNHRegisterScreenScenes();
