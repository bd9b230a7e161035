// VNHNextTableView: the small button that shows the next opponent whose
// online game waits for the local player. Kind 0 sits in the game screen's
// upper right corner under a cover of leaves that slides aside; kind 1 sits on
// the main menu and fades. The owner decides whom to show (setPlayer) and
// attaches its own action to the invisible overlay button. Main thread only.
#pragma once

#include <memory>

#include "model/VNHPlayerRecord.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

enum VNHNextTableViewKind : int32_t { VNHNextTableViewKindGameScreen = 0, VNHNextTableViewKindMainScreen = 1 };

class VNHNextTableView : public platform::ui::View, public platform::ui::Accessible {
public:
    explicit VNHNextTableView(int32_t kind);
    static std::shared_ptr<VNHNextTableView> nextTableViewForGameViewController();
    static std::shared_ptr<VNHNextTableView> nextTableViewForMainScreen();
    // Where the game screen's kind sits on a 320-point board: in the upper
    // right corner, its round button 2 points inside the right edge.
    static platform::ui::Rect frameOnGameScreen();
    const char* className() const override { return "VNHNextTableView"; }

    int32_t kind() const { return kind_; }
    const std::shared_ptr<VNHPlayerRecord>& player() const { return player_; }
    void setPlayer(std::shared_ptr<VNHPlayerRecord> player, bool animated);
    void showNextTableViewWithPlayer(const std::shared_ptr<VNHPlayerRecord>& player, bool animated);
    void changeNextTableViewToPlayer(const std::shared_ptr<VNHPlayerRecord>& player, bool animated);
    void hideNextTableViewAnimated(bool animated);
    void highlightVisibleButtons();
    void removeHighlightFromVisibleButtons();
    void switchToDarkBackground();
    void switchToLightBackground();
    void updateAccessibility();
    void animatePlayerImagePlopp() {}
    // Only the invisible button speaks, and only while a player is set.
    bool isAccessibilityElement() const override { return false; }
    bool accessibilityElementsHidden() const override { return player_ == nullptr; }

    const std::shared_ptr<platform::ui::Button>& invisibleOverlayButton() const { return invisibleOverlayButton_; }
    const std::shared_ptr<platform::ui::Button>& mainButton() const { return mainButton_; }
    const std::shared_ptr<platform::ui::Button>& supplementaryButton() const { return supplementaryButton_; }
    const std::shared_ptr<platform::ui::ImageView>& coverImageView() const { return coverImageView_; }
    const std::shared_ptr<platform::ui::Label>& supplementaryTextLabel() const { return supplementaryTextLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<platform::ui::View>& containerView() const { return containerView_; }

private:
    void setButtonsEnabled(bool enabled);
    void applyHide();
    void finishHide();
    void takePicturesOf(const VNHPlayerRecord& player);

    int32_t kind_;
    std::shared_ptr<platform::ui::Button> invisibleOverlayButton_;
    std::shared_ptr<platform::ui::Button> mainButton_;
    std::shared_ptr<platform::ui::Button> supplementaryButton_;
    std::shared_ptr<platform::ui::ImageView> coverImageView_;
    std::shared_ptr<platform::ui::Label> supplementaryTextLabel_;
    std::shared_ptr<platform::ui::ImageView> imageView_;
    std::shared_ptr<platform::ui::View> containerView_;
    std::shared_ptr<VNHPlayerRecord> player_;
};
