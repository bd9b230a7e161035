// The options panel the main menu slides in over itself: music and effects
// volumes (the sound manager keeps them in the user defaults), the colour-blind
// mode ("ColorblindMode", read by the card and expedition views each time they
// choose a picture) and a back button. It holds no state of its own and loads
// the stored values each time it appears.
//
// The class also carries the Twitter identity chooser run before a result is
// shared: it asks an online player, at most three times, which of his
// accounts names him.
//
// Main thread only; the account store answers on a background queue and the
// chooser hops back to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace platform::ui {
class Button;
class ImageView;
class Label;
class Slider;
}  // namespace platform::ui

class VNHPlayer;
class VNHSoundManager;

inline constexpr const char* VNHTwitterNameAskingDictKey = "TwitterNameAskingDict";

class VNHOptionsViewDelegate {
public:
    virtual ~VNHOptionsViewDelegate() = default;
    virtual void optionsScreenDismissButtonTapped() = 0;
};

class VNHOptionsViewController : public platform::ui::ViewController {
public:
    // How long after the effects slider is let go its sample sounds.
    static constexpr double kVolumeSampleDelay = 0.2;
    // How often one player is offered the identity chooser.
    static constexpr int64_t kMaximumTwitterIdentityRequests = 3;

    static std::shared_ptr<VNHOptionsViewController> viewControllerWithDefaultNib();
    const char* className() const override { return "VNHOptionsViewController"; }

    std::shared_ptr<VNHOptionsViewDelegate> dismissingDelegate() const { return dismissingDelegate_.lock(); }
    void setDismissingDelegate(std::weak_ptr<VNHOptionsViewDelegate> d) { dismissingDelegate_ = std::move(d); }
    // The sound service it drives (the shared one unless set).
    std::shared_ptr<VNHSoundManager> soundManager() const;
    void setSoundManager(std::shared_ptr<VNHSoundManager> manager) { soundManager_ = std::move(manager); }

    const std::shared_ptr<platform::ui::Slider>& O_musicVolumeSlider() const { return musicSlider_; }
    const std::shared_ptr<platform::ui::Slider>& O_soundEffectsVolumeSlider() const { return effectsSlider_; }
    const std::shared_ptr<platform::ui::Label>& O_musicVolumeLabel() const { return musicLabel_; }
    const std::shared_ptr<platform::ui::Label>& O_soundEffectsVolumeLabel() const { return effectsLabel_; }
    const std::shared_ptr<platform::ui::Button>& O_colorBlindCheckboxButton() const { return checkbox_; }
    const std::shared_ptr<platform::ui::Label>& O_colorBlindTitleLabel() const { return checkboxLabel_; }
    const std::shared_ptr<platform::ui::ImageView>& O_backgroundImageView() const { return background_; }
    const std::shared_ptr<platform::ui::Button>& o_backButton() const { return backButton_; }
    const std::shared_ptr<platform::ui::Button>& o_gearButton() const { return gearButton_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- Actions ---
    void musicVolumeChanged();
    void soundEffectsVolumeChanged();
    void effectsSliderDidEndEditing();
    void toggleColorBlindSupportAction();
    void dismiss();

    // --- Twitter identity chooser ---
    // Asks an online player without a Twitter name, at most three times; the
    // completion runs exactly once, on the main thread.
    static void showTwitterIdentityDialogInView(const platform::ui::ViewRef& view, const std::shared_ptr<VNHPlayer>& player,
                                                std::function<void()> completion);
    static void showTwitterIdentityDialogInView(const platform::ui::ViewRef& view, bool hasCancel,
                                                std::function<void()> completion);

private:
    std::weak_ptr<VNHOptionsViewDelegate> dismissingDelegate_;
    std::shared_ptr<VNHSoundManager> soundManager_;
    std::shared_ptr<platform::ui::Slider> musicSlider_;
    std::shared_ptr<platform::ui::Slider> effectsSlider_;
    std::shared_ptr<platform::ui::Label> musicLabel_;
    std::shared_ptr<platform::ui::Label> effectsLabel_;
    std::shared_ptr<platform::ui::Button> checkbox_;
    std::shared_ptr<platform::ui::Label> checkboxLabel_;
    std::shared_ptr<platform::ui::ImageView> background_;
    std::shared_ptr<platform::ui::Button> backButton_;
    std::shared_ptr<platform::ui::Button> gearButton_;
};
