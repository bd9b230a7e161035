// The manual and about pages: the page follows the reading's time stamps on
// the virtual clock, the play/pause and skip buttons, the idle timer, links,
// the fade-in, and the time-stamp table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/HTMLView.h"
#include "screens/VNHWebViewController.h"
#include "sound/SoundTestSupport.h"

using namespace soundtest;
using platform::ui::Application;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {

// Runs the web view controller against a made-up bundle, a recording and a virtual clock, so that
// scrolls, fades and the end of the reading happen exactly when a test advances time. The fixture
// supplies the page, the voice-over and its time-stamp table, and show() takes the controller
// through loading and appearing before it hands over a play button. Taps then drive the sound
// manager, and the tests read the results from the page's offset, the buttons and the
// application's idle timer. The time-stamp cache and the shared application outlive a test, so
// both are reset around each one.
std::string longPage() {
    std::string html = "<h1>Rules</h1>";
    // The page must be much taller than its 480 point view: the last stamp scrolls to 640.25,
    // which needs at least 1120.25 points of content.
    for (int i = 0; i < 80; ++i)
        html += "<p>Paragraph " + std::to_string(i) + " of the rules, long enough to wrap over a line or two of the page.</p>";
    html += "<p><a href=\"https://example.org/more\">More</a></p>";
    return html;
}

class ManualPageTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        // The table is cached beyond a single controller, so without this a test could see the
        // entries another test had read.
        VNHWebViewController::clearTimeStampCacheForTesting();
        bundle.addMusic();
        bundle.addSound("Click.wav", 0.15);
        bundle.addPropertyList("soundsForEvents", platform::Dictionary{{"Generic Button", "Click"}});
        bundle.add("Rules.html", text(longPage()));
        bundle.addSound("rules_voice_over.m4a", 40.0);
        // Stamp 12 appears twice with different positions to show which entry wins. The last
        // stamp, 30, lies well before the recording's end at 40 s, so the end can be tested apart
        // from the scrolls.
        bundle.add("manual_voiceover_timestamps.json",
                   text(R"([{"timestamp": 5, "position": 120}, {"timestamp": 12, "position": 300},
                            {"timestamp": 12, "position": 999}, {"timestamp": 30, "position": 640.25}])"));
        makeManager();
        Application::sharedApplication().setIdleTimerDisabled(false);
        // Links are recorded instead of opened, and true reports them as handled. The closure
        // holds the fixture's this pointer, so TearDown has to take it out again.
        Application::sharedApplication().setURLOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        Application::sharedApplication().setURLOpener(nullptr);
        Application::sharedApplication().setIdleTimerDisabled(false);
        page.reset();
        VNHWebViewController::clearTimeStampCacheForTesting();
        SoundManagerTest::TearDown();
    }
    // The rules page shown: loaded, appeared, with a play button in a bar.
    void show() {
        // The bundle and the sound manager are set before the view is first asked for, so that
        // loading finds the test's page.
        page = VNHWebViewController::rulesViewController();
        page->setBundle(bundle.bundle());
        page->setSoundManager(manager);
        page->view()->setFrame({0, 0, 320, 480});
        page->view()->layoutIfNeeded();
        page->viewWillAppear(false);
        advance(0);  // the page finishes loading
        page->viewDidAppear(false);
        // The play button needs a superview, because the controller puts its skip button into the
        // same bar.
        bar = std::make_shared<platform::ui::View>(platform::ui::Rect(0, 430, 320, 50));
        play = platform::ui::Button::buttonWithType(platform::ui::ButtonType::Custom);
        play->setFrame({200, 5, 110, 40});
        bar->addSubview(play);
        page->setManualVoiceOverButton(play);
        advance(1.0);  // the fade-in ends
    }
    double offset() const { return page->o_webView()->contentOffset().y; }
    std::string title() const { return play->titleForState(platform::ui::ControlStates::Normal).value_or(""); }
    static std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }
    // Sends the control's action directly, without a touch or a hit test.
    void tap(platform::ui::Control& c) { c.sendActionsForControlEvents(ControlEvent::TouchUpInside); }

    std::shared_ptr<VNHWebViewController> page;
    std::shared_ptr<platform::ui::View> bar;
    std::shared_ptr<platform::ui::Button> play;
    std::vector<std::string> opened;
};

TEST_F(ManualPageTest, PageScrollsWithTheReadingAndTheIdleTimerFollowsIt) {
    show();
    ASSERT_GT(page->o_webView()->contentSize().height, 1500);
    EXPECT_EQ(title(), localized("MANUALVIEW_VOICEOVER_BUTTON_PLAY"));
    // show() has already moved the clock, so the times below are counted from here.
    const double start = platform::RunLoop::main().now();
    tap(*play);
    EXPECT_TRUE(manager->isManualVoiceOverPlaying());
    EXPECT_TRUE(Application::sharedApplication().isIdleTimerDisabled());
    EXPECT_EQ(title(), localized("MANUALVIEW_VOICEOVER_BUTTON_PAUSE"));

    // (time after the start, expected offset): the stamp's position once its
    // 0.3 s scroll has run; equal stamps scroll to the first one's position.
    const struct {
        double at;
        double offset;
    } steps[] = {{4.9, 0}, {5.4, 120}, {11.9, 120}, {12.4, 300}, {29.9, 300}, {30.4, 640.25}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        // advance() takes a duration, so the time already passed is subtracted: going from 4.9 to
        // 5.4 advances 0.5 s. The rows come in pairs, just before a stamp and just after its
        // scroll has ended.
        advance(start + s.at - platform::RunLoop::main().now());
        EXPECT_DOUBLE_EQ(offset(), s.offset);
    }
    // The reading ends: the button offers play again, the screen may dim, and
    // the recording is ready from its start.
    advance(start + 41 - platform::RunLoop::main().now());
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    EXPECT_EQ(title(), localized("MANUALVIEW_VOICEOVER_BUTTON_PLAY"));
    EXPECT_FALSE(Application::sharedApplication().isIdleTimerDisabled());
    // The player outlives the end of the reading and is rewound, so the next tap on play starts
    // from the beginning.
    ASSERT_TRUE(manager->manualVoiceOverPlayer());
    EXPECT_DOUBLE_EQ(manager->manualVoiceOverPlayer()->currentTime(), 0.0);
    EXPECT_TRUE(page->manualVoiceOverSkipButton()->isHidden());
}

TEST_F(ManualPageTest, PlayPauseAndSkipButtons) {
    show();
    EXPECT_EQ(page->manualVoiceOverSkipButton(), nullptr) << "made only while the reading plays";
    tap(*play);
    auto skip = page->manualVoiceOverSkipButton();
    ASSERT_TRUE(skip);
    EXPECT_FALSE(skip->isHidden());
    EXPECT_EQ(skip->superview(), bar);
    // Subviews are listed from back to front, so the skip button comes first.
    EXPECT_THAT(bar->subviews(), testing::ElementsAre(skip, play)) << "directly below the play button";
    // A second tap pauses: the button has only one action at a time.
    tap(*play);
    // This pause comes before the clock has moved, so the reading is still at 0 when it resumes
    // and the skips below start from there.
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    EXPECT_FALSE(Application::sharedApplication().isIdleTimerDisabled());
    EXPECT_TRUE(skip->isHidden());
    tap(*play);
    EXPECT_TRUE(manager->isManualVoiceOverPlaying());
    EXPECT_EQ(page->manualVoiceOverSkipButton(), skip) << "made once";
    // Skipping jumps to the next stamp at once, and the page follows.
    tap(*skip);
    // Just over the 0.3 s scroll. The first skip goes from 0 to stamp 5 and offset 120; by the
    // second the reading is at about 5.35, so the next stamp is 12 and the offset 300.
    advance(0.35);
    EXPECT_DOUBLE_EQ(offset(), 120);
    tap(*skip);
    advance(0.35);
    EXPECT_DOUBLE_EQ(offset(), 300);
}

TEST_F(ManualPageTest, GoingInactiveAndBack) {
    show();
    auto& center = platform::NotificationCenter::defaultCenter();
    tap(*play);
    center.post(platform::ui::kApplicationWillResignActiveNotificationName);
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    // Becoming active resumes only a reading that going inactive had interrupted. After the user's
    // own pause below, the same pair of notifications must leave it paused.
    center.post(platform::ui::kApplicationDidBecomeActiveNotificationName);
    EXPECT_TRUE(manager->isManualVoiceOverPlaying());
    tap(*play);  // paused by the user
    center.post(platform::ui::kApplicationWillResignActiveNotificationName);
    center.post(platform::ui::kApplicationDidBecomeActiveNotificationName);
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    // Leaving the page stops the reading and gives the idle timer back.
    tap(*play);
    page->viewWillDisappear(false);
    EXPECT_FALSE(manager->isManualVoiceOverPlaying());
    EXPECT_FALSE(Application::sharedApplication().isIdleTimerDisabled());
}

TEST_F(ManualPageTest, LinksOpenOutsideAndThePageStays) {
    show();
    // An offset other than 0 makes a reload or a jump to the top show up in the last check.
    page->o_webView()->setContentOffset({0, 200});
    page->pageView()->activateLinkAtPoint({0, 0});  // no link there
    EXPECT_TRUE(opened.empty());
    // Hands the link to the controller directly, so the test need not know where the link is laid
    // out.
    page->linkActivated("https://example.org/more");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/more"});
    EXPECT_DOUBLE_EQ(offset(), 200);
}

TEST_F(ManualPageTest, FadeInWaitsForTheAppearance) {
    // show() is not used here because it also makes the page appear; this test has to look between
    // loading and appearing.
    page = VNHWebViewController::rulesViewController();
    page->setBundle(bundle.bundle());
    page->setSoundManager(manager);
    page->view()->setFrame({0, 0, 320, 480});
    page->viewWillAppear(false);
    advance(0);
    // Loaded but not yet on screen, the page stays hidden and only notes that a fade is due.
    // viewDidAppear then shows it and clears the note.
    EXPECT_TRUE(page->isPageLoaded());
    EXPECT_TRUE(page->fadeInOnAppearance());
    EXPECT_TRUE(page->o_webView()->isHidden());
    page->viewDidAppear(false);
    EXPECT_FALSE(page->o_webView()->isHidden());
    EXPECT_FALSE(page->fadeInOnAppearance());
    advance(0.41);
    EXPECT_DOUBLE_EQ(page->o_webView()->alpha(), 1.0);
    EXPECT_TRUE(page->o_webView()->areScrollIndicatorsVisible()) << "flashed when the fade ends";

    // A missing page leaves the view empty.
    auto about = VNHWebViewController::aboutViewController();
    // The bundle holds the rules page but no about page, so the load fails and the view stays
    // hidden even after time has passed.
    about->setBundle(bundle.bundle());
    about->setSoundManager(manager);
    about->loadViewIfNeeded();
    advance(0.5);
    EXPECT_FALSE(about->isPageLoaded());
    EXPECT_TRUE(about->o_webView()->isHidden());
}

TEST_F(ManualPageTest, TimeStampTable) {
    const auto b = bundle.bundle();
    // Equal stamps are both kept in the array; only the position lookup settles on one.
    EXPECT_THAT(VNHWebViewController::localizedTimeStampsArray(*b), testing::ElementsAre(5, 12, 12, 30));
    const struct {
        double stamp;
        double position;
    } cases[] = {{5, 120}, {12, 300}, {30, 640.25}, {7, 0}, {12.0000001, 0}};
    // The lookup wants an exact match and takes the first: 12 gives 300, not 999. A stamp not in
    // the table gives 0, even one as close as 12.0000001, so callers must pass values taken from
    // the table.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(VNHWebViewController::yPositionForTimeStamp(c.stamp, *b), c.position) << c.stamp;
}

TEST_F(ManualPageTest, MalformedTableIsLoggedAndReadAgainLater) {
    // Replaces the fixture's table with JSON that breaks off in the middle.
    bundle.add("manual_voiceover_timestamps.json", text("[{\"timestamp\": 5,"));
    const auto b = bundle.bundle();
    // The capture has to be in place before the first read, which is what logs the error.
    platform::LogCapture log;
    EXPECT_FALSE(VNHWebViewController::localizedManualVoiceOverInformationArray(*b));
    EXPECT_TRUE(log.contains("+[VNHWebViewController localizedManualVoiceOverInformationArray] an error occured fetching "
                             "the manual timestamps hints"));
    // After the failed read the callers get an empty list and position 0, not an error.
    EXPECT_TRUE(VNHWebViewController::localizedTimeStampsArray(*b).empty());
    EXPECT_DOUBLE_EQ(VNHWebViewController::yPositionForTimeStamp(5, *b), 0);
    // A failed read is not cached, so a good file put in its place is picked up by the next
    // lookup, with no clearing of the cache.
    bundle.add("manual_voiceover_timestamps.json", text(R"([{"timestamp": 5, "position": 50}])"));
    EXPECT_DOUBLE_EQ(VNHWebViewController::yPositionForTimeStamp(5, *b), 50);
}

}  // namespace
