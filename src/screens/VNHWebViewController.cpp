/*
 * Shows a bundled HTML page in a scroll view and drives a spoken reading that scrolls the page
 * along. viewDidLoad reads the file and fills the page on a later run loop turn;
 * webViewDidFinishLoad then fades it in, at once or when the appearance has ended. The sound
 * manager plays the recording, and a JSON table turns the time stamps it reports into scroll
 * positions. Play, pause and finish all go through updateManualVoiceOverButton, which follows the
 * sound manager's state.
 */
#include "screens/VNHWebViewController.h"

#include <map>

#include "foundation_ui/DWKCATransactionAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/HTMLView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "sound/VNHSoundManager.h"

using namespace platform::ui;

namespace {

// Shared by all controllers and keyed by bundle path, so two bundles keep separate tables. The map
// is never deleted, so it stays usable while static objects are destroyed at exit.
std::map<std::string, platform::Array>& timeStampCache() {
    static auto* cache = new std::map<std::string, platform::Array>();
    return *cache;
}

constexpr const char* kRecordingName = "rules_voice_over";
constexpr const char* kRecordingType = "m4a";

}  // namespace

std::shared_ptr<VNHWebViewController> VNHWebViewController::rulesViewController() {
    auto controller = std::make_shared<VNHWebViewController>();
    // The name is read in viewDidLoad, so it has to be set before the view loads.
    controller->setWebViewSourceFileName("Rules");
    return controller;
}

std::shared_ptr<VNHWebViewController> VNHWebViewController::aboutViewController() {
    auto controller = std::make_shared<VNHWebViewController>();
    controller->setWebViewSourceFileName("About");
    return controller;
}

// Covers a controller destroyed before viewWillDisappear has removed the observers.
VNHWebViewController::~VNHWebViewController() {
    if (observing_) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

// --- The time-stamp table ---

std::optional<platform::Array> VNHWebViewController::localizedManualVoiceOverInformationArray(const platform::Bundle& bundle) {
    auto& cache = timeStampCache();
    // Only a successful read is cached: after a failure the next call tries the file again and
    // logs again. A file that parses but holds something other than a list counts as a failure
    // too.
    if (auto it = cache.find(bundle.bundlePath()); it != cache.end()) return it->second;
    const char* where = "+[VNHWebViewController localizedManualVoiceOverInformationArray]";
    auto path = bundle.pathForResource("manual_voiceover_timestamps", "json");
    if (!path) {
        platform::logf("%s an error occured fetching the manual timestamps hints %@", where, "no such file");
        return std::nullopt;
    }
    platform::Error error;
    auto text = platform::readTextFile(*path, &error);
    std::optional<platform::Value> parsed;
    if (text) parsed = platform::parseJson(*text, &error);
    if (!parsed || !parsed->asArray()) {
        platform::logf("%s an error occured fetching the manual timestamps hints %@", where,
                       parsed ? std::string("not a list") : error.description());
        return std::nullopt;
    }
    cache[bundle.bundlePath()] = *parsed->asArray();
    return *parsed->asArray();
}

// Entries without a numeric time stamp are left out; the rest keep the table's order. Without a
// table the list is empty.
std::vector<double> VNHWebViewController::localizedTimeStampsArray(const platform::Bundle& bundle) {
    std::vector<double> stamps;
    if (auto table = localizedManualVoiceOverInformationArray(bundle))
        for (const auto& entry : *table)
            if (entry.asDictionary() && entry["timestamp"].isNumber()) stamps.push_back(entry["timestamp"].doubleValue());
    return stamps;
}

// The match is exact, so it works for a value taken unchanged from localizedTimeStampsArray; any
// other yields 0, the top of the page. With duplicates the first entry wins. The position passes
// through single precision, so 100.1 comes back as about 100.099998.
double VNHWebViewController::yPositionForTimeStamp(double timeStamp, const platform::Bundle& bundle) {
    if (auto table = localizedManualVoiceOverInformationArray(bundle))
        for (const auto& entry : *table)
            if (entry.asDictionary() && entry["timestamp"].isNumber() && entry["timestamp"].doubleValue() == timeStamp)
                return double(float(entry["position"].doubleValue()));
    return 0;
}

void VNHWebViewController::clearTimeStampCacheForTesting() { timeStampCache().clear(); }

// --- Properties ---

const platform::Bundle& VNHWebViewController::bundle() const { return bundle_ ? *bundle_ : platform::Bundle::main(); }

std::shared_ptr<VNHSoundManager> VNHWebViewController::soundManager() const {
    return soundManager_ ? soundManager_ : VNHSoundManager::sharedSoundManager();
}

void VNHWebViewController::setManualVoiceOverButton(std::weak_ptr<Button> button) {
    playButton_ = std::move(button);
    updateManualVoiceOverButton();
}

// --- The reading ---

void VNHWebViewController::updateManualVoiceOverButton() {
    auto play = playButton_.lock();
    if (!play) return;
    setAccessibilityTraits(*play, accessibilityTraits(*play) | AccessibilityTrait::UpdatesFrequently |
                                      AccessibilityTrait::PlaysSound | AccessibilityTrait::StartsMediaSession);
    auto sound = soundManager();
    const bool playing = sound && sound->isManualVoiceOverPlaying();
    std::weak_ptr<VNHWebViewController> weak = std::static_pointer_cast<VNHWebViewController>(shared_from_this());
    auto skip = skipButton_.lock();
    if (playing) {
        // Made on the first play, once the play button has a superview to take it. skipButton_ is
        // weak, so the superview is what keeps the button alive.
        if (!skip && play->superview()) {
            skip = Button::buttonWithType(ButtonType::Custom);
            skip->setBackgroundImage(VNHBottomBarButtonBackground(), ControlStates::Normal);
            skip->setImage(Image::named("MarbleSkipButtonForeground.png"), ControlStates::Normal);
            setAccessibilityLabel(*skip, platform::Bundle::main().localizedString("ACCESS_SKIPFORWARD"));
            postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
            skip->titleLabel()->setFont(play->titleLabel()->font());
            for (ControlState state : {ControlStates::Normal, ControlStates::Highlighted}) {
                skip->setTitleColor(play->titleColorForState(state), state);
                skip->setTitleShadowColor(play->titleShadowColorForState(state), state);
            }
            skip->setImageEdgeInsets(EdgeInsets{0, 65, 3, 5});
            skip->sizeToFit();
            const Rect f = play->frame();
            // The centre lies 18 points inside the play button's right edge, and the skip button
            // goes below the play button, so the part past that edge shows. With the play button
            // ending at 200, the centre is at 182.
            skip->setCenter(Point{f.maxX() - 18, f.midY()});
            skip->addTarget(this, [weak](Control&, const Event*) {
                if (auto self = weak.lock()) self->skipToNextVoiceOver();
            }, ControlEvent::TouchUpInside);
            replaceFontOfViewsWithGameFont({skip->titleLabel()});
            play->superview()->insertSubviewBelow(skip, play.get());
            skipButton_ = skip;
        }
        if (skip) {
            skip->setHidden(false);
            // VoiceOver would by default touch the middle of the frame, which the play button
            // covers; the point is moved to 5 points from the right edge.
            const Rect a = accessibilityFrame(*skip);
            setAccessibilityActivationPoint(*skip, Point{a.maxX() - 5, a.midY()});
        }
        play->setTitle(platform::Bundle::main().localizedString("MANUALVIEW_VOICEOVER_BUTTON_PAUSE"), ControlStates::Normal);
        // One action at a time, however often this runs.
        play->removeTarget(this, ControlEvent::TouchUpInside);
        play->addTarget(this, [weak](Control&, const Event*) {
            if (auto self = weak.lock()) self->pauseManualVoiceOverButtonAction();
        }, ControlEvent::TouchUpInside);
    } else {
        if (skip) skip->setHidden(true);
        play->setTitle(platform::Bundle::main().localizedString("MANUALVIEW_VOICEOVER_BUTTON_PLAY"), ControlStates::Normal);
        play->removeTarget(this, ControlEvent::TouchUpInside);
        play->addTarget(this, [weak](Control&, const Event*) {
            if (auto self = weak.lock()) self->playManualVoiceOver();
        }, ControlEvent::TouchUpInside);
    }
}

void VNHWebViewController::playManualVoiceOver() {
    Application::sharedApplication().setIdleTimerDisabled(true);
    auto sound = soundManager();
    if (sound) sound->playManualVoiceOver();
    // Comes after the start, because it asks the sound manager whether the reading runs.
    updateManualVoiceOverButton();
    if (sound) sound->playEffectForEvent("Generic Button");
}

// Plays no effect, as it also serves viewWillDisappear and applicationWillResignActive;
// pauseManualVoiceOverButtonAction adds the sound for a touch. The idle timer is given back
// whether or not a reading was running.
void VNHWebViewController::pauseManualVoiceOver() {
    Application::sharedApplication().setIdleTimerDisabled(false);
    if (auto sound = soundManager()) sound->pauseManualVoiceOver();
    updateManualVoiceOverButton();
}

void VNHWebViewController::pauseManualVoiceOverButtonAction() {
    pauseManualVoiceOver();
    if (auto sound = soundManager()) sound->playEffectForEvent("Generic Button");
}

void VNHWebViewController::skipToNextVoiceOver() {
    auto sound = soundManager();
    if (!sound) return;
    sound->manualVoiceOverSkipForward();
    sound->playEffectForEvent("Back Button");
}

void VNHWebViewController::scrollToTimeStamp(double timeStamp) {
    const double height = webView_ ? webView_->frame().size.height : 0;
    // The rectangle is as tall as the scroll view, so that making it visible brings the position
    // to the top edge: with a height of 500 and a position of 1200, 1200 to 1700 shows. A thin
    // rectangle would stop at the nearest edge.
    scrollRectToVisible(Rect(0, yPositionForTimeStamp(timeStamp, bundle()), 1, height), true, true);
}

void VNHWebViewController::scrollRectToVisible(const Rect& rect, bool animated, bool showIndicators) {
    (void)showIndicators;
    if (webView_) webView_->scrollRectToVisible(rect, animated);
}

void VNHWebViewController::DWK_scrollViewToTop(VNHHeaderContainerViewController&) {
    scrollRectToVisible(Rect(0, 0, 1, 1), true, true);
}

void VNHWebViewController::DWK_scrollViewToBottom(VNHHeaderContainerViewController&) {
    if (webView_) scrollRectToVisible(Rect(0, webView_->contentSize().height - 1, 1, 1), true, true);
}

void VNHWebViewController::manualVoiceOverPlaybackReachedTimestamp(double timeStamp) { scrollToTimeStamp(timeStamp); }

void VNHWebViewController::manualVoiceOverPlaybackFinished() {
    // The reading is over: the screen may dim again, as after a pause.
    Application::sharedApplication().setIdleTimerDisabled(false);
    updateManualVoiceOverButton();
    // Prepares the recording again, so that the next touch on play has one to start.
    prepareManualVoiceOver();
}

void VNHWebViewController::applicationWillResignActive() {
    auto sound = soundManager();
    // Noted before the pause, which changes the answer; applicationDidBecomeActive resumes a
    // reading only if this was true.
    isPlayingVoiceOver_ = sound && sound->isManualVoiceOverPlaying();
    pauseManualVoiceOver();
}

void VNHWebViewController::applicationDidBecomeActive() {
    if (isPlayingVoiceOver_) playManualVoiceOver();
}

// Does nothing without a recording or a sound manager. shared_from_this() requires the controller
// to be owned by a shared_ptr.
void VNHWebViewController::prepareManualVoiceOver() {
    auto recording = bundle().pathForResource(kRecordingName, kRecordingType);
    auto sound = soundManager();
    if (!recording || !sound) return;
    sound->setManualVoiceOverDelegate(std::static_pointer_cast<VNHWebViewController>(shared_from_this()));
    sound->prepareToPlayManualVoiceOverAtPath(*recording, localizedTimeStampsArray(bundle()));
}

// --- The page ---

void VNHWebViewController::linkActivated(const std::string& url) { Application::sharedApplication().openURL(url); }

void VNHWebViewController::webViewDidFinishLoad() {
    pageLoaded_ = true;
    // The load can end before, during or after the appearance. During it the fade is put off until
    // viewDidAppear, which checks the flag.
    if (isAppearing_)
        fadeInOnAppearance_ = true;
    else
        fadeInLoadedWebView();
}

void VNHWebViewController::fadeInLoadedWebView() {
    if (!webView_) return;
    auto page = webView_;
    // With implicit animations off, the page becomes transparent and visible in one step, so it
    // does not flash up before the fade.
    DWK_wrapInTransactionWithDisabledActions([page] {
        page->setAlpha(0);
        page->setHidden(false);
    });
    if (activityIndicator_) activityIndicator_->stopAnimating();
    // The blocks hold the page and not the controller, so the animation can end after the
    // controller is gone.
    View::animateWithDuration(kFadeInDuration, 0, ViewAnimationOption::CurveEaseIn, [page] { page->setAlpha(1); },
                              [page](bool) { page->flashScrollIndicators(); });
}

void VNHWebViewController::loadView() {
    auto view = std::make_shared<View>(Rect(0, 0, 320, 568));
    view->setBackgroundColor(Color::rgba(0.93, 0.86, 0.69));
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    webView_ = std::make_shared<ScrollView>(view->bounds());
    webView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    pageView_ = std::make_shared<HTMLView>(Rect(0, 0, view->bounds().size.width, 0));
    pageView_->setTextColor(Color::rgba(0.22, 0.13, 0.07));
    pageView_->setLinkColor(Color::rgba(0.55, 0.25, 0.05));
    pageView_->setFontSize(15);
    pageView_->setPadding(16);
    std::weak_ptr<VNHWebViewController> weak = std::static_pointer_cast<VNHWebViewController>(shared_from_this());
    // The controller owns pageView_, which keeps this handler, so a strong reference here would
    // form a cycle.
    pageView_->setLinkHandler([weak](const std::string& url) {
        if (auto self = weak.lock()) self->linkActivated(url);
    });
    webView_->addSubview(pageView_);
    activityIndicator_ = std::make_shared<ActivityIndicatorView>(Rect(150, 150, 20, 20), ActivityIndicatorViewStyle::Gray);
    view->addSubview(webView_);
    view->addSubview(activityIndicator_);
    setView(view);
}

// The text wraps to the scroll view's width, so its height is measured again after each layout and
// after new HTML. The content is as wide as the view, which leaves vertical scrolling only.
void VNHWebViewController::layoutPage() {
    if (!webView_ || !pageView_) return;
    const double width = webView_->bounds().size.width;
    const double height = pageView_->contentHeight(width);
    pageView_->setFrame(Rect(0, 0, width, height));
    webView_->setContentSize(Size{width, height});
}

void VNHWebViewController::viewDidLayoutSubviews() { layoutPage(); }

void VNHWebViewController::viewDidLoad() {
    webView_->setBackgroundColor(Color::clear());
    webView_->setHidden(true);
    const Rect super = view()->bounds();
    const Rect frame = webView_->frame();
    // With the scroll view filling its parent, as loadView leaves it, both differences are 0: the
    // top inset is 2 + kIndicatorTopInset, the bottom and right ones are 2.
    webView_->setScrollIndicatorInsets(
        EdgeInsets{(super.minY() - frame.minY()) + 2 + kIndicatorTopInset, 0, (frame.maxY() - super.maxY()) + 2, 2});
    webView_->setDelegate(std::static_pointer_cast<VNHWebViewController>(shared_from_this()));
    isPlayingVoiceOver_ = false;
    // Without the file the page stays hidden and the indicator does not start; a file that is
    // found but cannot be read loads as an empty page.
    if (auto page = bundle().pathForResource(sourceFileName_, "html")) {
        activityIndicator_->startAnimating();
        std::string html = platform::readTextFile(*page).value_or("");
        std::weak_ptr<VNHWebViewController> weak = std::static_pointer_cast<VNHWebViewController>(shared_from_this());
        // The page finishes loading on a later turn of the run loop, as a web view's does.
        platform::RunLoop::main().post([weak, html = std::move(html)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // The HTML goes in before the measuring, and the measuring comes before the fade, so
            // the page appears with its full height.
            self->pageView_->setHTML(std::move(html));
            self->layoutPage();
            self->webViewDidFinishLoad();
        });
    }
    prepareManualVoiceOver();
}

void VNHWebViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    isAppearing_ = true;
}

void VNHWebViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    isAppearing_ = false;
    if (fadeInOnAppearance_) {
        fadeInOnAppearance_ = false;
        fadeInLoadedWebView();
    }
    // The flag keeps a second viewDidAppear, with no disappearance between, from adding the
    // observers twice.
    if (!observing_) {
        observing_ = true;
        auto& center = platform::NotificationCenter::defaultCenter();
        std::weak_ptr<VNHWebViewController> weak = std::static_pointer_cast<VNHWebViewController>(shared_from_this());
        center.addObserver(this, kApplicationWillResignActiveNotificationName, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->applicationWillResignActive();
        });
        center.addObserver(this, kApplicationDidBecomeActiveNotificationName, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->applicationDidBecomeActive();
        });
    }
}

// Leaving the page pauses the reading. The observers go first, so returning to the application
// cannot restart it while the page is away; viewDidAppear adds them again.
void VNHWebViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    if (observing_) {
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        observing_ = false;
    }
    pauseManualVoiceOver();
}
