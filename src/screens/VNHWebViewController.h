// One HTML page of the bundle: the manual ("Rules") or the about page
// ("About"), drawn by the HTML view inside a scroll view. On the manual the
// owner hands in a play/pause button for the recorded reading of the rules;
// while it plays the page scrolls along, driven by the time-stamp table
// ("manual_voiceover_timestamps.json": [{"timestamp": s, "position": y}, ...]),
// and a skip button beside it jumps to the next stamp. Links open with the
// desktop's handler; the page itself never navigates.
//
// Main thread only. The time-stamp tables are cached per bundle for the
// whole process once read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"
#include "screens/DWKScrollActionDelegate.h"
#include "sound/VNHManualVoiceOverDelegate.h"

namespace platform {
class Bundle;
}
namespace platform::ui {
class ActivityIndicatorView;
class Button;
class HTMLView;
}  // namespace platform::ui

class VNHSoundManager;

class VNHWebViewController : public platform::ui::ViewController,
                             public platform::ui::ScrollViewDelegate,
                             public DWKScrollActionDelegate,
                             public VNHManualVoiceOverDelegate {
public:
    // Room kept above the scroll indicator for the header container's title.
    static constexpr double kIndicatorTopInset = 88;
    static constexpr double kFadeInDuration = 0.4;

    static std::shared_ptr<VNHWebViewController> rulesViewController();
    static std::shared_ptr<VNHWebViewController> aboutViewController();
    ~VNHWebViewController() override;
    const char* className() const override { return "VNHWebViewController"; }

    // --- The time-stamp table (of the main bundle unless given) ---
    // The parsed table, read on first use and cached; nullopt (logged) when
    // the file is missing or malformed, and then read again next time.
    static std::optional<platform::Array> localizedManualVoiceOverInformationArray(const platform::Bundle& bundle);
    static std::vector<double> localizedTimeStampsArray(const platform::Bundle& bundle);
    // The position of the first entry whose stamp equals the argument exactly; 0 without one.
    static double yPositionForTimeStamp(double timeStamp, const platform::Bundle& bundle);
    static void clearTimeStampCacheForTesting();

    // --- Properties ---
    const std::string& webViewSourceFileName() const { return sourceFileName_; }
    void setWebViewSourceFileName(std::string name) { sourceFileName_ = std::move(name); }
    // The bundle the page, the recording and the table come from (main unless set).
    const platform::Bundle& bundle() const;
    void setBundle(std::shared_ptr<const platform::Bundle> bundle) { bundle_ = std::move(bundle); }
    std::shared_ptr<VNHSoundManager> soundManager() const;
    void setSoundManager(std::shared_ptr<VNHSoundManager> manager) { soundManager_ = std::move(manager); }

    const std::shared_ptr<platform::ui::ScrollView>& o_webView() const { return webView_; }
    const std::shared_ptr<platform::ui::HTMLView>& pageView() const { return pageView_; }
    const std::shared_ptr<platform::ui::ActivityIndicatorView>& activityIndicator() const { return activityIndicator_; }
    std::shared_ptr<platform::ui::Button> manualVoiceOverButton() const { return playButton_.lock(); }
    void setManualVoiceOverButton(std::weak_ptr<platform::ui::Button> button);
    std::shared_ptr<platform::ui::Button> manualVoiceOverSkipButton() const { return skipButton_.lock(); }
    bool isPlayingVoiceOver() const { return isPlayingVoiceOver_; }
    bool isAppearing() const { return isAppearing_; }
    bool fadeInOnAppearance() const { return fadeInOnAppearance_; }
    bool isPageLoaded() const { return pageLoaded_; }

    // --- The reading ---
    void updateManualVoiceOverButton();
    void playManualVoiceOver();
    void pauseManualVoiceOver();
    void pauseManualVoiceOverButtonAction();
    void skipToNextVoiceOver();
    void scrollToTimeStamp(double timeStamp);
    void scrollRectToVisible(const platform::ui::Rect& rect, bool animated, bool showIndicators);
    // The header container's scroll-to-top and scroll-to-bottom requests.
    void DWK_scrollViewToTop(VNHHeaderContainerViewController& container) override;
    void DWK_scrollViewToBottom(VNHHeaderContainerViewController& container) override;
    void manualVoiceOverPlaybackReachedTimestamp(double timeStamp) override;
    void manualVoiceOverPlaybackFinished() override;
    void applicationWillResignActive();
    void applicationDidBecomeActive();

    // --- The page ---
    // A link the user taps is handed to the desktop and not followed.
    void linkActivated(const std::string& url);
    void webViewDidFinishLoad();
    void fadeInLoadedWebView();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void prepareManualVoiceOver();
    void layoutPage();

    std::string sourceFileName_;
    std::shared_ptr<const platform::Bundle> bundle_;
    std::shared_ptr<VNHSoundManager> soundManager_;
    std::shared_ptr<platform::ui::ScrollView> webView_;
    std::shared_ptr<platform::ui::HTMLView> pageView_;
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
    std::weak_ptr<platform::ui::Button> playButton_;
    std::weak_ptr<platform::ui::Button> skipButton_;
    bool isPlayingVoiceOver_ = false;
    bool isAppearing_ = false;
    bool fadeInOnAppearance_ = false;
    bool pageLoaded_ = false;
    bool observing_ = false;
};
