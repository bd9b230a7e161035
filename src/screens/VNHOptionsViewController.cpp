/*
 * Builds the options panel in code and applies each change at once: the sliders write to the sound
 * manager, the checkbox to the user defaults. loadView creates the controls and their actions,
 * viewDidLoad adds the texts, and viewWillAppear reads the current values, so the later steps rely
 * on the controls of the first. The second half is the Twitter identity chooser, which uses none
 * of these controls: it asks for account access, shows a sheet on the main thread, stores the
 * choice in the player records and then calls the completion.
 */
#include "screens/VNHOptionsViewController.h"

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "foundation_ui/UIActionSheetBlockAdditions.h"
#include "platform/base/AccountStore.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHSlider.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

using platform::localized;

// The delayed request of the volume sample: aimed at the sound manager, named
// so that cancelling it touches none of the manager's other delayed work.
constexpr const char* kVolumeSampleSelector = "playEffectForEvent:";
// Serves both as the argument that identifies the delayed request and as the event that is played,
// so scheduling and cancelling have to use this same value.
constexpr const char* kVolumeSampleEvent = "Volume Change";

std::shared_ptr<Label> caption(const Rect& frame) {
    auto label = std::make_shared<Label>(frame);
    label->setTextColor(Color::rgba(0.22, 0.13, 0.07));
    label->setBackgroundColor(Color::clear());
    return label;
}

}  // namespace

std::shared_ptr<VNHOptionsViewController> VNHOptionsViewController::viewControllerWithDefaultNib() {
    return std::make_shared<VNHOptionsViewController>();
}

// A manager set on this screen wins over the shared one. The result can still be null, so callers
// test it.
std::shared_ptr<VNHSoundManager> VNHOptionsViewController::soundManager() const {
    return soundManager_ ? soundManager_ : VNHSoundManager::sharedSoundManager();
}

void VNHOptionsViewController::loadView() {
    auto view = std::make_shared<View>(Rect(0, 0, 300, 250));
    view->setBackgroundColor(Color::clear());
    background_ = std::make_shared<ImageView>(Rect(0, 0, 300, 250));
    background_->setImage(Image::named("OptionsBackground.png"));
    // Added before the controls, which therefore lie on top of it.
    view->addSubview(background_);

    gearButton_ = Button::buttonWithType(ButtonType::Custom);
    gearButton_->setImage(Image::named("OptionsGearButton.png"), ControlStates::Normal);
    gearButton_->setFrame(Rect(8, 8, 44, 44));
    backButton_ = Button::buttonWithType(ButtonType::Custom);
    backButton_->setImage(Image::named("OptionsBackArrow.png"), ControlStates::Normal);
    backButton_->setFrame(Rect(248, 8, 44, 44));

    musicLabel_ = caption(Rect(30, 50, 240, 22));
    musicSlider_ = std::make_shared<VNHSlider>(Rect(30, 74, 240, 31));
    effectsLabel_ = caption(Rect(30, 112, 240, 22));
    effectsSlider_ = std::make_shared<VNHSlider>(Rect(30, 136, 240, 31));
    checkbox_ = Button::buttonWithType(ButtonType::Custom);
    checkbox_->setImage(Image::named("OptionsCheckbox.png"), ControlStates::Normal);
    checkbox_->setImage(Image::named("OptionsCheckboxChecked.png"), ControlStates::Selected);
    // The combined state has an entry of its own, so that a checked box keeps its check mark while
    // it is pressed.
    checkbox_->setImage(Image::named("OptionsCheckboxChecked.png"), ControlStates::Selected | ControlStates::Highlighted);
    checkbox_->setFrame(Rect(30, 190, 32, 32));
    checkboxLabel_ = caption(Rect(70, 190, 200, 32));
    // "Karten für Farbenblinde" is wider than the English caption.
    checkboxLabel_->setAdjustsFontSizeToFitWidth(true);
    // At 0.7 the 200 point wide label can take a caption that needs up to about 285 points at full
    // size (200 / 0.7).
    checkboxLabel_->setMinimumScaleFactor(0.7);

    // The view's controls keep these actions and the controller keeps the controls, so a strong
    // pointer here would form a cycle and neither would be released. shared_from_this also
    // requires that a shared_ptr already owns the controller when the view is loaded.
    std::weak_ptr<VNHOptionsViewController> weak = std::static_pointer_cast<VNHOptionsViewController>(shared_from_this());
    auto on = [&](Control& control, ControlEvents events, void (VNHOptionsViewController::*action)()) {
        // The raw pointer only names the target; the call itself goes through the weak pointer and
        // does nothing once the controller has gone.
        control.addTarget(this, [weak, action](Control&, const Event*) {
            if (auto self = weak.lock()) ((*self).*action)();
        }, events);
    };
    on(*musicSlider_, ControlEvent::ValueChanged, &VNHOptionsViewController::musicVolumeChanged);
    on(*effectsSlider_, ControlEvent::ValueChanged, &VNHOptionsViewController::soundEffectsVolumeChanged);
    // The volume follows the drag through ValueChanged, while the sample waits for the release.
    // Both events are needed, as the finger may have left the slider by the time it is lifted.
    on(*effectsSlider_, ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside,
       &VNHOptionsViewController::effectsSliderDidEndEditing);
    on(*checkbox_, ControlEvent::TouchUpInside, &VNHOptionsViewController::toggleColorBlindSupportAction);
    on(*backButton_, ControlEvent::TouchUpInside, &VNHOptionsViewController::dismiss);
    on(*gearButton_, ControlEvent::TouchUpInside, &VNHOptionsViewController::dismiss);

    for (ViewRef v : {ViewRef(gearButton_), ViewRef(backButton_), ViewRef(musicLabel_), ViewRef(musicSlider_),
                      ViewRef(effectsLabel_), ViewRef(effectsSlider_), ViewRef(checkbox_), ViewRef(checkboxLabel_)})
        view->addSubview(v);
    setView(view);
}

void VNHOptionsViewController::viewDidLoad() {
    DWK_addDisplacementMotionEffectWithDistance(*view(), 12);
    musicLabel_->setText(localized("OPTIONS_MUSIC_VOLUME_LABEL"));
    effectsLabel_->setText(localized("OPTIONS_SOUND_EFFECTS_VOLUME_LABEL"));
    checkboxLabel_->setText(localized("OPTIONS_COLORBLIND_SUPPORT_TITLE"));
    setAccessibilityLabel(*checkbox_, localized("OPTIONS_COLORBLIND_SUPPORT_TITLE"));
    replaceFontOfViewsWithGameFont({musicLabel_, effectsLabel_, checkboxLabel_});
    if (DWK_isLongScreen()) {
        auto& layer = *background_->layer();
        layer.setShadowColor(Color::black());
        layer.setShadowOpacity(1.0);
        layer.setShadowRadius(8);
        // With no offset the shadow spreads evenly on all four sides.
        layer.setShadowOffset(Size{0, 0});
    }
}

void VNHOptionsViewController::viewWillAppear(bool animated) {
    auto sound = soundManager();
    // Read again at each appearance, since the volume may have changed while the panel was away.
    // Without a sound manager the slider stands at 0.
    musicSlider_->setValue(sound ? sound->musicVolume() : 0);
    setAccessibilityLabel(*musicSlider_, localized("ACCESS_MUSIC_VOLUME_LABEL"));
    setAccessibilityTraits(*musicSlider_, AccessibilityTrait::Adjustable);
    effectsSlider_->setValue(sound ? sound->effectsVolume() : 0);
    setAccessibilityLabel(*effectsSlider_, localized("ACCESS_SOUND_EFFECTS_VOLUME_LABEL"));
    setAccessibilityTraits(*effectsSlider_, AccessibilityTrait::Adjustable);
    checkbox_->setSelected(platform::UserDefaults::standard().boolForKey(VNHUserDefaultsColorblindMode));
    setAccessibilityLabel(*checkbox_, localized("OPTIONS_COLORBLIND_SUPPORT_TITLE"));
    setAccessibilityLabel(*backButton_, localized("ACCESS_BACK_BUTTON"));
    setAccessibilityLabel(*gearButton_, localized("ACCESS_BACK_BUTTON"));
    // Comes after the labels and traits are set, so that VoiceOver finds them in place when it
    // moves to the effects slider.
    postAccessibilityNotification(AccessibilityNotification::ScreenChanged, AccessibilityItem(effectsSlider_));
    ViewController::viewWillAppear(animated);
}

void VNHOptionsViewController::musicVolumeChanged() {
    if (auto sound = soundManager()) sound->setMusicVolume(float(musicSlider_->value()));
}

void VNHOptionsViewController::soundEffectsVolumeChanged() {
    if (auto sound = soundManager()) sound->setEffectsVolume(float(effectsSlider_->value()));
}

// Plays one sample at the new volume, a short delay after the slider is released. A second release
// within kVolumeSampleDelay replaces the pending sample, so quick adjustments end in a single
// sound.
void VNHOptionsViewController::effectsSliderDidEndEditing() {
    auto sound = soundManager();
    if (!sound) return;
    // Only the sample still pending from an earlier release is cancelled; the
    // manager's own delayed work (the manual's time-stamp checks) goes on.
    auto& loop = platform::RunLoop::main();
    // Target, selector and argument must equal those passed to performAfterDelay below, or the
    // pending sample would not be found and would play as well.
    loop.cancelPreviousPerformRequests(sound.get(), kVolumeSampleSelector, platform::Value(kVolumeSampleEvent));
    // The request does not keep the manager alive. It does not refer to this screen either, so
    // closing the panel leaves a pending sample in place.
    std::weak_ptr<VNHSoundManager> weak = sound;
    loop.performAfterDelay(sound.get(), kVolumeSampleSelector, platform::Value(kVolumeSampleEvent), kVolumeSampleDelay,
                           [weak] {
                               if (auto s = weak.lock()) s->playEffectForEvent(kVolumeSampleEvent);
                           });
}

void VNHOptionsViewController::toggleColorBlindSupportAction() {
    if (auto sound = soundManager()) sound->playEffectForEvent("Generic Button");
    auto& defaults = platform::UserDefaults::standard();
    const bool on = defaults.boolForKey(VNHUserDefaultsColorblindMode);
    // Stored as the integer 0 or 1 and read back as a bool: a stored 1 becomes 0, and the box then
    // shows what the defaults hold rather than what was tapped.
    defaults.setObject(VNHUserDefaultsColorblindMode, platform::Value(int64_t(on ? 0 : 1)));
    checkbox_->setSelected(defaults.boolForKey(VNHUserDefaultsColorblindMode));
}

// Only reports the tap; taking the panel off the screen is left to the delegate. Without a
// delegate nothing happens.
void VNHOptionsViewController::dismiss() {
    if (auto d = dismissingDelegate()) d->optionsScreenDismissButtonTapped();
}

// --- Twitter identity chooser ---

void VNHOptionsViewController::showTwitterIdentityDialogInView(const ViewRef& view, const std::shared_ptr<VNHPlayer>& player,
                                                               std::function<void()> completion) {
    // Only an online player without a Twitter name is asked. Any other case, a null player
    // included, falls through to the completion at the end, so the caller can go on whether or not
    // a sheet was shown.
    if (player && player->isOnlinePlayer() && player->twitterUserName().empty()) {
        auto& defaults = platform::UserDefaults::standard();
        platform::Dictionary asked = defaults.dictionaryForKey(VNHTwitterNameAskingDictKey).value_or(platform::Dictionary{});
        const std::string id = player->playerID();
        // The counts are kept per player ID, and a player not yet listed starts at 0. With a limit
        // of 3, the counts 0, 1 and 2 each lead to an offer and are stored as 1, 2 and 3; at 3 the
        // question is skipped.
        const int64_t count = asked.count(id) ? asked[id].integerValue() : 0;
        if (count < kMaximumTwitterIdentityRequests) {
            // Counted before the answer: three offers at most, whatever was chosen.
            asked[id] = platform::Value(count + 1);
            defaults.setObject(VNHTwitterNameAskingDictKey, platform::Value(std::move(asked)));
            // The bool selects the other overload, and false leaves out the cancel button. The
            // completion moves along with the call, so it must not be used here afterwards.
            showTwitterIdentityDialogInView(view, false, std::move(completion));
            return;
        }
    }
    if (completion) DWK_performBlockOnMainThreadIsAsynchronous(completion);
}

void VNHOptionsViewController::showTwitterIdentityDialogInView(const ViewRef& view, bool hasCancel,
                                                               std::function<void()> completion) {
    auto store = std::make_shared<platform::AccountStore>();
    // Held through a shared pointer because finish is copied into several callbacks, which then
    // all refer to the one completion. An empty completion is allowed.
    auto done = std::make_shared<std::function<void()>>(std::move(completion));
    auto finish = [done] {
        if (*done) (*done)();
    };
    // The handler captures the store, which keeps it alive until the answer arrives and lets the
    // accounts be read from it there.
    store->requestAccessToAccountsWithType(
        platform::kAccountTypeIdentifierTwitter,
        // The handler runs on a background queue: the view and the completion
        // move on with the block posted to the main thread, so neither is
        // released here.
        [store, view, hasCancel, finish](bool granted, std::optional<platform::Error> error) mutable {
            platform::logf("%s granted? %d error:%@",
                           "+[VNHOptionsViewController showTwitterIdentityDialogInView:hasCancel:completion:]_block_invoke",
                           int(granted), error ? error->description() : std::string("(null)"));
            // Entry 0 is the choice of no identity; the accounts follow from 1 on, each marked
            // with a leading "@".
            std::vector<std::string> options{localized("OPTIONS_VIEW_OPTION_NO_IDENTITY")};
            for (const auto& account : store->accountsWithAccountType(platform::kAccountTypeIdentifierTwitter))
                options.push_back("@" + account.username);
            if (!granted) {
                // A refusal shows no sheet and leaves the records alone, but still completes. The
                // moves work only because the handler is mutable: in a const one they would copy
                // and leave a reference behind on the background queue.
                platform::RunLoop::main().post([finish = std::move(finish), view = std::move(view)] { finish(); });
                return;
            }
            platform::RunLoop::main().post([view = std::move(view), hasCancel, finish = std::move(finish), options] {
                actionSheetWithTitle(
                    localized("OPTIONS_TWITTER_CHOOSE_DESCRIPTION"), options, ActionSheetAnchor(view), hasCancel,
                    [finish, options](long index) {
                        std::string name;
                        // Tells an account from the first entry by its "@", which is then cut off:
                        // "@card" at index 1 gives "card". Index 0 or an index outside the list
                        // leaves the name empty.
                        if (index >= 0 && size_t(index) < options.size() && options[size_t(index)].rfind('@', 0) == 0)
                            name = options[size_t(index)].substr(1);
                        auto manager = VNHPlayerManager::playerManager();
                        // The local and the game-service record get the same name, and a null
                        // record is skipped. An empty name is written too and replaces an earlier
                        // one.
                        for (auto record : {manager->myPlayer(), manager->myGameCenterPlayer()})
                            if (record) record->setTwitterUserName(name);
                        finish();
                    },
                    [finish] { finish(); }, ActionSheetStyle::BlackTranslucent);
            });
        });
}
