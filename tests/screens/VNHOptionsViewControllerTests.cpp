// The options panel: volumes and the colour-blind mode stored and in effect,
// the volume sample after the effects slider is let go (cancelling only its
// own pending sample), and the Twitter identity chooser.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "foundation_ui/UIActionSheetBlockAdditions.h"
#include "platform/base/AccountStore.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/Bundle.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/Slider.h"
#include "players/PlayerTestSupport.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/VNHOptionsViewController.h"
#include "sound/SoundTestSupport.h"
#include "model/VNHCard.h"
#include "table/VNHCardView.h"
#include "table/VNHTableArt.h"

using namespace soundtest;
namespace ControlEvent = platform::ui::ControlEvent;

namespace {

// Drives the options panel by sending the events its controls would send, then checks what sits
// behind it: the sound manager, the user defaults and freshly made card views. The sound tests
// move the run loop's clock with advance() and recognise a running sound by its length, so delays
// of fractions of a second can be checked exactly. A second fixture, built on the player tests,
// covers the dialog for choosing a Twitter name. There the account list is read in the background,
// so a test lets that work finish, looks at the visible sheet, answers it and then checks the
// player and the completion count.
class OptionsTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        bundle.addMusic();
        // The three sounds have clearly different lengths, 0.7 s, 0.15 s and 40 s, because
        // played() tells them apart by duration alone.
        bundle.addSound("Sample.wav", 0.7);
        bundle.addSound("Click.wav", 0.15);
        bundle.addSound("rules_voice_over.m4a", 40.0);
        bundle.addPropertyList("soundsForEvents",
                               platform::Dictionary{{"Volume Change", "Sample"}, {"Generic Button", "Click"}});
        platform::UserDefaults::standard().registerDefaults({{VNHUserDefaultsColorblindMode, false}});
        // Comes last, so the manager is made with the sounds, the event table and the default mode
        // already in place.
        makeManager();
    }
    std::shared_ptr<VNHOptionsViewController> openPanel() {
        auto panel = VNHOptionsViewController::viewControllerWithDefaultNib();
        // The manager is handed over before the view loads and appears, so the sliders can start
        // from its volumes. viewWillAppear is called by hand because the panel is not put into a
        // window here.
        panel->setSoundManager(manager);
        panel->loadViewIfNeeded();
        panel->viewWillAppear(false);
        return panel;
    }
    // How many effect players of the given length were started.
    size_t played(double seconds) {
        size_t n = 0;
        // Counts the players the manager still lists, so a sound that has ended drops out: the 0.7
        // s sample counts 1 just after it starts and 0 a second later. The tolerance of 0.01 s is
        // far smaller than the gaps between the lengths in use.
        for (auto& p : manager->effectsPlayers())
            if (std::abs(p->duration() - seconds) < 0.01) ++n;
        return n;
    }
    static void slide(platform::ui::Slider& slider, double value) {
        // The value has to be set before the event goes out, or a handler reading the slider would
        // get the old position.
        slider.setValue(value);
        slider.sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
};

TEST_F(OptionsTest, VolumesAreStoredTakeEffectAndComeBack) {
    // Music must be running, since the test later reads the volume of the live music player as
    // well as the setting.
    manager->playRandomBackgroundMusic();
    ASSERT_TRUE(manager->musicPlayer());
    auto panel = openPanel();
    // Nothing has been moved yet, so these are the starting volumes: 0.75 for music and 1.0 for
    // effects.
    EXPECT_FLOAT_EQ(float(panel->O_musicVolumeSlider()->value()), 0.75f);
    EXPECT_FLOAT_EQ(float(panel->O_soundEffectsVolumeSlider()->value()), 1.0f);

    slide(*panel->O_musicVolumeSlider(), 0.3);
    slide(*panel->O_soundEffectsVolumeSlider(), 0.45);
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.3f);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 0.45f);
    // In effect: the playing music follows at once.
    EXPECT_FLOAT_EQ(float(manager->musicPlayer()->volume()), VNHSoundManager::adjustedVolumeForVolume(0.3f));
    // Stored: a new sound service (the next start) and a new panel read them back.
    EXPECT_FLOAT_EQ(storedMusicVolume(), 0.3f);
    // Replaces the fixture's manager. openPanel() below hands the new one to the second panel, so
    // its sliders cannot owe their values to the old manager's memory.
    makeManager();
    EXPECT_FLOAT_EQ(manager->musicVolume(), 0.3f);
    EXPECT_FLOAT_EQ(manager->effectsVolume(), 0.45f);
    auto again = openPanel();
    EXPECT_FLOAT_EQ(float(again->O_musicVolumeSlider()->value()), 0.3f);
    EXPECT_FLOAT_EQ(float(again->O_soundEffectsVolumeSlider()->value()), 0.45f);
}

TEST_F(OptionsTest, ColourBlindSwitchIsStoredAndChangesTheCards) {
    auto& defaults = platform::UserDefaults::standard();
    auto panel = openPanel();
    EXPECT_FALSE(panel->O_colorBlindCheckboxButton()->isSelected());
    const VNHCard* card = VNHCard::cardForIdentifier("r5");
    ASSERT_TRUE(card);
    // A new card view is made for each check, so the test covers views created after the switch
    // and says nothing about views already on screen.
    EXPECT_EQ(VNHCardView::cardViewWithFrame({0, 0, 100, 140}, card, nullptr)->backgroundImageName(), "CardBase_4");

    panel->O_colorBlindCheckboxButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_TRUE(panel->O_colorBlindCheckboxButton()->isSelected());
    // Pins the stored form: the mode is written as an integer, although it is read back as a bool.
    EXPECT_EQ(defaults.objectForKey(VNHUserDefaultsColorblindMode).type(), platform::Value::Type::Integer);
    EXPECT_TRUE(defaults.boolForKey(VNHUserDefaultsColorblindMode));
    // No time has passed since the tap, so the 0.15 s click is still among the running players.
    EXPECT_EQ(played(0.15), 1u) << "the button's sound";
    EXPECT_EQ(VNHCardView::cardViewWithFrame({0, 0, 100, 140}, card, nullptr)->backgroundImageName(), "CB_CardBase_4");
    // A panel opened later shows the stored mode.
    EXPECT_TRUE(openPanel()->O_colorBlindCheckboxButton()->isSelected());

    // Calls the action directly instead of through the button. The mode was on, so this turns it
    // off again.
    panel->toggleColorBlindSupportAction();
    EXPECT_FALSE(defaults.boolForKey(VNHUserDefaultsColorblindMode));
    EXPECT_FALSE(panel->O_colorBlindCheckboxButton()->isSelected());
    // The checkbox shows what the defaults hold, also when they changed elsewhere.
    defaults.setBool(VNHUserDefaultsColorblindMode, true);
    // Appearing again is what makes the panel read the defaults anew.
    panel->viewWillAppear(false);
    EXPECT_TRUE(panel->O_colorBlindCheckboxButton()->isSelected());
}

TEST_F(OptionsTest, VolumeSampleSoundsOnceAfterTheLastRelease) {
    auto panel = openPanel();
    auto& slider = *panel->O_soundEffectsVolumeSlider();
    // Three moves without a release. If moving alone asked for a sample, more than one would sound
    // further down.
    for (double v : {0.9, 0.8, 0.7}) slide(slider, v);
    slider.sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Timeline with the 0.2 s delay: the first release is at 0 and the second at 0.15. At 0.30 the
    // first sample would have started at 0.20, so a count of 0 shows it was cancelled. The second
    // is due at 0.35 and is heard at 0.36. By 1.36 it has ended.
    advance(0.15);
    EXPECT_EQ(played(0.7), 0u);
    slide(slider, 0.6);
    slider.sendActionsForControlEvents(ControlEvent::TouchUpOutside);  // a second release within 0.2 s
    advance(0.15);
    EXPECT_EQ(played(0.7), 0u) << "the first sample was cancelled";
    advance(0.06);
    EXPECT_EQ(played(0.7), 1u);
    advance(1.0);
    EXPECT_EQ(played(0.7), 0u) << "it has ended, and no other followed";
}

// Letting go of the slider while the manual is read must not cancel the sound
// service's own delayed work: the page still hears every time stamp.
TEST_F(OptionsTest, ReleasingTheSliderLeavesTheManualReadingAlone) {
    struct Page : VNHManualVoiceOverDelegate {
        void manualVoiceOverPlaybackReachedTimestamp(double t) override { reached.push_back(t); }
        void manualVoiceOverPlaybackFinished() override {}
        std::vector<double> reached;
    };
    // The time stamps count from the start of the reading, so the loop's time at that moment is
    // kept to turn them into waits.
    const double origin = platform::RunLoop::main().now();
    auto page = std::make_shared<Page>();
    manager->setManualVoiceOverDelegate(page);
    // The stamps 5, 12 and 30 all lie inside the 40 s recording.
    manager->prepareToPlayManualVoiceOverAtPath(bundle.path() + "/rules_voice_over.m4a", {5, 12, 30});
    manager->playManualVoiceOver();
    auto panel = openPanel();
    // Each release comes 0.1 s before a time stamp, so the stamp falls between the release and its
    // sample. For the first one: release at 4.9, stamp at 5, sample at 5.1, check at 5.15.
    for (double at : {4.9, 11.9, 29.9}) {
        // Waits until an absolute time, whatever earlier turns used up. In the second turn 5.15 s
        // have passed, so this advances 11.9 - 5.15 = 6.75 s.
        advance(at - platform::RunLoop::main().now() + origin);
        panel->effectsSliderDidEndEditing();
        advance(0.25);
        // One and not more, because the sample of the turn before ended seconds ago.
        EXPECT_EQ(played(0.7), 1u) << at;
    }
    // Runs past the last stamp at 30 but stops before the recording ends at 40.
    advance(35.0 - platform::RunLoop::main().now() + origin);
    EXPECT_THAT(page->reached, testing::ElementsAre(5, 12, 30));
}

TEST_F(OptionsTest, BackAndGearButtonsAskTheOwnerToClose) {
    struct Owner : VNHOptionsViewDelegate {
        void optionsScreenDismissButtonTapped() override { ++taps; }
        int taps = 0;
    };
    auto owner = std::make_shared<Owner>();
    auto panel = openPanel();
    panel->setDismissingDelegate(owner);
    panel->o_backButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    panel->o_gearButton()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(owner->taps, 2);
    // Both buttons do the same thing, so they must be read out alike.
    EXPECT_EQ(platform::ui::accessibilityLabel(*panel->o_gearButton()), platform::ui::accessibilityLabel(*panel->o_backButton()));
}

// --- The identity chooser ---

class TwitterChooserTest : public playertest::PlayerTest {
protected:
    void TearDown() override {
        // Closes whatever a test that stopped early left open, before the base class tears down
        // its own part.
        platform::ui::ModalPanel::removeAllAtOnce();
        PlayerTest::TearDown();
    }
    // Runs the account store's answer and what it queues on the main thread.
    void settle() {
        // The order matters: the background work must have queued its answer before the main loop
        // is turned, otherwise advance(0) could run too early and find nothing to do.
        platform::dispatch::waitForGlobalIdle();
        advance(0);
    }
    void writeAccounts(const std::string& text) {
        const std::string path = platform::AccountStore::accountsFilePath(platform::kAccountTypeIdentifierTwitter);
        // Creates the folder part of the path, everything before the last slash, since a file
        // cannot be written into a folder that does not exist.
        ASSERT_TRUE(platform::createDirectory(path.substr(0, path.rfind('/'))));
        ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(text)));
    }
    static std::shared_ptr<platform::ui::ActionSheet> sheet() {
        auto sheets = platform::ui::ActionSheet::visibleActionSheets();
        // The last visible sheet, or null when none is up; tests use the null to show that nobody
        // was asked.
        return sheets.empty() ? nullptr : sheets.back();
    }
    static std::vector<std::string> titles(platform::ui::ActionSheet& sheet) {
        std::vector<std::string> out;
        for (long i = 0; i < sheet.numberOfButtons(); ++i) out.push_back(*sheet.buttonTitleAtIndex(i));
        return out;
    }
};

TEST_F(TwitterChooserTest, AccountsOfTheFileAreOfferedAndTheChoiceStoredWithoutAt) {
    // Covers the forms a line can take: a comment, a name with its at sign, a blank line and a
    // name padded with spaces. Two accounts must come out, both shown with an at sign.
    writeAccounts("# accounts of this desktop\n@explorer_anna\n\n  bob  \n");
    int completions = 0;
    std::thread::id ranOn;
    VNHOptionsViewController::showTwitterIdentityDialogInView(platform::ui::ViewRef(), false, [&] {
        ++completions;
        // Remembers the thread the completion ran on, to be compared with the test's own thread
        // below.
        ranOn = std::this_thread::get_id();
    });
    settle();
    auto shown = sheet();
    ASSERT_TRUE(shown);
    // The first title is left open here; the next test pins it as the entry for no identity. That
    // puts the first account at index 1, the button pressed below.
    EXPECT_THAT(titles(*shown), testing::ElementsAre(testing::_, "@explorer_anna", "@bob"));
    EXPECT_EQ(completions, 0);
    shown->dismissWithClickedButtonIndex(1, false);
    advance(0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(players()->myPlayer()->twitterUserName(), "explorer_anna");
}

TEST_F(TwitterChooserTest, WithoutAccountsOnlyNoIdentityIsOfferedAndItClearsTheName) {
    // Gives the player a name first, so that an empty name at the end proves it was cleared.
    players()->myPlayer()->setTwitterUserName("old");
    int completions = 0;
    VNHOptionsViewController::showTwitterIdentityDialogInView(platform::ui::ViewRef(), false, [&] { ++completions; });
    settle();
    auto shown = sheet();
    ASSERT_TRUE(shown);
    EXPECT_EQ(titles(*shown), std::vector<std::string>{platform::Bundle::main().localizedString("OPTIONS_VIEW_OPTION_NO_IDENTITY")});
    shown->dismissWithClickedButtonIndex(0, false);
    advance(0);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(players()->myPlayer()->twitterUserName(), "");
}

TEST_F(TwitterChooserTest, AnUnreadableAccountsFileRefusesAccess) {
    // A folder where the file should be: there, but not readable as a list.
    ASSERT_TRUE(platform::createDirectory(platform::AccountStore::accountsFilePath(platform::kAccountTypeIdentifierTwitter)));
    platform::LogCapture log;
    int completions = 0;
    VNHOptionsViewController::showTwitterIdentityDialogInView(platform::ui::ViewRef(), false, [&] { ++completions; });
    settle();
    // A refusal still calls the completion, exactly once, so a caller waiting for it can go on
    // without a sheet.
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_TRUE(log.contains("granted? 0"));
}

// Who is asked: only an online player without a Twitter name, three times at most.
TEST_F(TwitterChooserTest, OnlyOnlinePlayersWithoutANameAreAskedThreeTimes) {
    auto anna = insertPlayer("G:77", "Anna");
    auto bob = insertPlayer("G:78", "Bob");
    bob->setTwitterUserName("bob");
    // The order of the rows matters, because Anna's four rows share one stored count. Three
    // askings bring it to 3 and the fourth is refused. Her answers choose the entry for no
    // identity, so her name stays empty and cannot be what stops the fourth.
    const struct {
        const char* name;
        std::shared_ptr<VNHPlayer> player;
        bool asked;
    } cases[] = {
        {"online, first", anna, true},       {"online, second", anna, true},
        {"online, third", anna, true},       {"online, fourth", anna, false},
        {"online with a name", bob, false},  {"the offline player", players()->myPlayer(), false},
        {"a computer persona", players()->playerForPlayerID("AI:1"), false},
        {"no player", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int completions = 0;
        VNHOptionsViewController::showTwitterIdentityDialogInView(platform::ui::ViewRef(), c.player, [&] { ++completions; });
        if (!c.asked) {
            // Checked before settle(): when nobody is asked, the completion has already run by the
            // time the call returns. The settle() after it shows that no sheet turns up late.
            EXPECT_EQ(completions, 1) << "at once";
            settle();
            EXPECT_EQ(sheet(), nullptr);
            continue;
        }
        EXPECT_EQ(completions, 0);
        settle();
        auto shown = sheet();
        ASSERT_TRUE(shown);
        // An index of -1 stands for no cancel button, so the sheet is answered by picking an
        // entry.
        EXPECT_EQ(shown->cancelButtonIndex(), -1);
        // Counted before the answer.
        shown->dismissWithClickedButtonIndex(0, false);
        advance(0);
        EXPECT_EQ(completions, 1);
    }
    auto asked = platform::UserDefaults::standard().dictionaryForKey(VNHTwitterNameAskingDictKey);
    ASSERT_TRUE(asked);
    // The refused fourth call did not raise the count, and Bob, who has a name, got no entry at
    // all.
    EXPECT_EQ(asked->at("G:77").integerValue(), 3);
    EXPECT_EQ(asked->count("G:78"), 0u);
}

}  // namespace
