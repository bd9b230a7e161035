// The feedback screens (user data form, compose screen, message cell, list)
// on a visible window, against the loopback stand-in service.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/base/DateFormatter.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/Image.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/ModalPanel.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TouchDispatcher.h"
#include "platform/ui/Window.h"
#include "platform/ui/render/Renderer.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackComposeViewController.h"
#include "sdk/feedback/BITFeedbackListViewCell.h"
#include "sdk/feedback/BITFeedbackListViewController.h"
#include "sdk/feedback/BITFeedbackUserDataViewController.h"
#include "FeedbackTestSupport.h"
#include "sdk/GoldenImage.h"

using namespace platform::ui;
using feedbacktest::FeedbackServiceTest;

namespace {

// Expected texts are looked up through the same localisation as the screens use, so the checks do
// not depend on the language.
std::string L(const char* key) { return bit_localizedString(key); }

// Fixture with one visible window and one manager per test. The animation, touch, keyboard, panel
// and pasteboard states are shared by the whole process, so they are reset around each test.
class Screens : public FeedbackServiceTest {
protected:
    void SetUp() override {
        // The base class goes first: makeManager and the loop come from it.
        FeedbackServiceTest::SetUp();
        AnimationEngine::shared().reset();
        TouchDispatcher::shared().reset();
        ModalPanel::removeAllForTesting();
        keyboard::reset();
        Pasteboard::generalPasteboard().clear();
        // Dates on the screens do not depend on where the tests run.
        platform::TimeZone::setDefaultTimeZone(platform::TimeZone::gmt());
        window = Window::create();
        window->makeKeyAndVisible();
        manager = makeManager();
    }
    void TearDown() override {
        AnimationEngine::shared().reset();
        ModalPanel::removeAllForTesting();
        // The keyboard focus is given up while the screen still exists. Then the window loses its
        // screens, and the manager they work with is released after them.
        if (auto* r = Responder::currentFirstResponder()) r->resignFirstResponder();
        ViewController::setRootViewController(*window, nullptr);
        window.reset();
        manager.reset();
        // Gives up the GMT override from SetUp, which would otherwise stay in force for later
        // tests in the process.
        platform::TimeZone::setDefaultTimeZone(std::nullopt);
        FeedbackServiceTest::TearDown();
    }
    // Shows a screen inside a navigation controller and lets it appear.
    std::shared_ptr<NavigationController> show(std::shared_ptr<ViewController> screen) {
        auto navigation = std::make_shared<NavigationController>(screen);
        ViewController::setRootViewController(*window, navigation);
        finish();
        return navigation;
    }
    // Runs what is queued, moves the clock one second so that animations and delayed calls come
    // due, and drains again for the work those have queued. Checks on screens belong after it.
    void finish() {
        loop().drain();
        advance(1.0);
        loop().drain();
    }
    // Builds a message that belongs to no manager. Its date counts back from the loop's clock, so
    // secondsAgo 0 means today and 3 * 86400 means three days earlier.
    BITFeedbackMessageRef message(const std::string& text, int64_t status, bool own, double secondsAgo = 60) {
        auto m = std::make_shared<BITFeedbackMessage>();
        m->setText(text);
        m->setStatus(status);
        m->setUserMessage(own);
        m->setDate(platform::Date{loop().date().secondsSince1970 - secondsAgo});
        return m;
    }
    // Messages from the service, as its answer brings them.
    void receive(int count) {
        // The ids run from 100 upwards, so receive(2) yields 100 and 101: distinct ids make
        // distinct messages although text dates are equal. A count of 0 passes an empty list.
        platform::Array messages;
        for (int i = 0; i < count; ++i)
            messages.push_back(platform::Value(platform::Dictionary{{"id", int64_t(100 + i)},
                                                                    {"text", "answer " + std::to_string(i)},
                                                                    {"created_at", "2026-05-07T07:08:09Z"}}));
        // An alert for the incoming messages would lie over the screen under test.
        manager->setShowAlertOnIncomingMessages(false);
        manager->updateMessageListFromResponse(platform::Value(platform::Dictionary{
            {"status", "success"},
            {"token", "T1"},
            {"feedback", platform::Value(platform::Dictionary{{"messages", platform::Value(messages)}})}}));
    }
    // Typed text goes to the first responder, so the field takes the focus before anything is
    // sent.
    void typeInto(const std::shared_ptr<TextField>& field, const std::string& text) {
        field->becomeFirstResponder();
        keyboard::sendText(text);
    }
    // Looks at the cell's direct subviews and returns the first text field, or null if there is
    // none.
    static std::shared_ptr<TextField> fieldOf(const std::shared_ptr<TableViewCell>& cell) {
        for (const auto& sub : cell->subviews())
            if (auto field = std::dynamic_pointer_cast<TextField>(sub)) return field;
        return nullptr;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<BITFeedbackManager> manager;
};

// --- User data form ------------------------------------------------------------

TEST_F(Screens, UserDataFormRowsAndSaveFollowWhatIsAsked) {
    // For both items 0 means not asked, 1 optional and 2 required. An item that is asked for gets
    // a row, and Save depends on the required items being filled in and on the address being
    // valid.
    struct Case {
        const char* name;
        int64_t requireName, requireEmail;
        long rows;
        std::string typedName, typedEmail;
        bool saveBefore, saveAfter;
    };
    // With both optional, Save starts enabled, and typing "me@" disables it: an address may be
    // left out but not be malformed. With the e-mail required, Save starts disabled, and
    // "not-an-address" keeps it so.
    const Case cases[] = {
        {"name optional, e-mail required", 1, 2, 2, "", "me@example.com", false, true},
        {"required e-mail must be valid", 1, 2, 2, "Ann", "not-an-address", false, false},
        {"both optional: an invalid address disables", 1, 1, 2, "", "me@", true, false},
        {"name required", 2, 0, 1, "Ann", "", false, true},
        {"e-mail only, optional", 0, 1, 1, "", "a@example.org", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->setRequireUserName(c.requireName);
        manager->setRequireUserEmail(c.requireEmail);
        // The cases share one manager, so what an earlier form left behind is cleared before the
        // next one opens.
        manager->setUserName(std::nullopt);
        manager->setUserEmail(std::nullopt);
        manager->setDidAskUserData(false);
        auto form = std::make_shared<BITFeedbackUserDataViewController>(TableViewStyle::Grouped, manager);
        show(form);
        // Showing the form is enough to count as having asked, whether or not the user saves.
        EXPECT_TRUE(manager->didAskUserData());
        auto table = form->tableView();
        ASSERT_EQ(table->numberOfRowsInSection(0), c.rows);
        EXPECT_EQ(form->saveButton()->isEnabled(), c.saveBefore);
        for (long row = 0; row < c.rows; ++row) {
            // The name row comes first when there is one; if no name is asked for, row 0 is the
            // e-mail.
            const bool nameRow = c.requireName != 0 && row == 0;
            const std::string& text = nameRow ? c.typedName : c.typedEmail;
            // An empty string in the table means that the field is left untouched, not that it is
            // cleared.
            if (!text.empty()) typeInto(fieldOf(table->cellForRowAtIndexPath({0, row})), text);
        }
        EXPECT_EQ(form->saveButton()->isEnabled(), c.saveAfter);
    }
}

// Records the form's two outcomes in order, so a test sees both which one came and how often.
class UserDataJournal : public BITFeedbackUserDataDelegate {
public:
    void userDataUpdateCancelled() override { calls.push_back("cancelled"); }
    void userDataUpdateFinished() override { calls.push_back("finished"); }
    std::vector<std::string> calls;
};

// Return on the name moves to the e-mail, and Return on the last field saves if the form is valid.
// Saving writes back just the items that the manager asks for.
TEST_F(Screens, UserDataReturnMovesOnThenSavesOnlyWhatIsAsked) {
    manager->setRequireUserName(1);
    manager->setRequireUserEmail(2);
    auto journal = std::make_shared<UserDataJournal>();
    auto form = std::make_shared<BITFeedbackUserDataViewController>(TableViewStyle::Grouped, manager);
    form->setDelegate(journal);
    show(form);
    auto nameField = fieldOf(form->tableView()->cellForRowAtIndexPath({0, 0}));
    auto emailField = fieldOf(form->tableView()->cellForRowAtIndexPath({0, 1}));
    EXPECT_TRUE(nameField->isFirstResponder());
    EXPECT_EQ(nameField->returnKeyType(), ReturnKeyType::Next);
    typeInto(nameField, "Ann");
    keyboard::sendKey(Key::Return);
    EXPECT_TRUE(emailField->isFirstResponder());
    // Return on the last field does nothing while the required address is missing.
    keyboard::sendKey(Key::Return);
    EXPECT_TRUE(journal->calls.empty());
    keyboard::sendText("ann@example.com");
    keyboard::sendKey(Key::Return);
    // Comparing the whole list also shows that the earlier Return, on the empty address, reported
    // nothing.
    EXPECT_EQ(journal->calls, std::vector<std::string>{"finished"});
    EXPECT_EQ(manager->userName(), "Ann");
    EXPECT_EQ(manager->userEmail(), "ann@example.com");

    // An item not asked for is left alone, whatever the form holds.
    manager->setRequireUserName(0);
    manager->setUserName("Kept");
    form->setName("Other");
    // The name is no longer asked for, so the form's "Other" must not overwrite the manager's
    // "Kept".
    form->saveAction();
    EXPECT_EQ(manager->userName(), "Kept");
    form->dismissAction();
    EXPECT_EQ(journal->calls.back(), "cancelled");
}

// --- Compose screen --------------------------------------------------------------

class ComposeJournal : public BITFeedbackComposeViewControllerDelegate {
public:
    // Claims a single selector, so the screen reports its result here instead of closing itself,
    // as it does when it has no delegate.
    bool respondsToSelector(std::string_view selector) const override { return selector == kDidFinishWithResult; }
    void feedbackComposeViewControllerDidFinishWithResult(BITFeedbackComposeViewController&,
                                                          BITFeedbackComposeResult result) override {
        results.push_back(int(result));
    }
    std::vector<int> results;
};

// Send is enabled while there is text. Sending tells the delegate first and then submits the text
// through the manager, which this test follows as far as the service.
TEST_F(Screens, ComposeSendFollowsTheTextAndSubmitsToTheService) {
    // With neither item asked for, the user data form stays away and the text view gets the focus
    // at once.
    manager->setRequireUserName(0);
    manager->setRequireUserEmail(0);
    auto journal = std::make_shared<ComposeJournal>();
    auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
    compose->setDelegate(journal);
    show(compose);
    EXPECT_EQ(manager->currentFeedbackComposeViewController(), compose);
    EXPECT_FALSE(compose->sendButton()->isEnabled());
    EXPECT_TRUE(compose->textView()->isFirstResponder());
    keyboard::sendText("x");
    EXPECT_TRUE(compose->sendButton()->isEnabled());
    // Deleting the single character empties the text again, and Send has to go back to disabled
    // with it.
    keyboard::sendKey(Key::Backspace);
    EXPECT_FALSE(compose->sendButton()->isEnabled());
    keyboard::sendText("The table is too dark");
    compose->sendAction();
    // sendAction has reported its result before any network traffic is waited for; the user does
    // not wait for the service.
    EXPECT_EQ(journal->results, std::vector<int>{1});
    settle(*manager);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].part("text"));
    EXPECT_EQ(requests[0].part("text")->content, "The table is too dark");
    ASSERT_EQ(manager->numberOfMessages(), 1u);
    EXPECT_EQ(manager->messageAtIndex(0)->text(), "The table is too dark");
}

TEST_F(Screens, ComposePrefillAndItems) {
    auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
    // Strings and URLs are joined with one space in the order given. The number 3 is neither, so
    // it is left out without leaving a double space: "a", the address, "b".
    compose->prepareWithItems({std::string("a"), BITFeedbackComposeURL{"https://example.org/x"},
                               platform::Value(int64_t(3)), std::string("b")});
    EXPECT_EQ(compose->text(), "a https://example.org/x b");
    // Even an empty prefill enables Send.
    manager->setRequireUserName(0);
    manager->setRequireUserEmail(0);
    auto empty = std::make_shared<BITFeedbackComposeViewController>(manager);
    // Set before the screen appears. This differs from typing and deleting, where an empty text
    // disables Send.
    empty->setText("");
    show(empty);
    EXPECT_TRUE(empty->sendButton()->isEnabled());
}

// Opens the compose screen from a plain root screen and checks whether the user data form comes
// first, and what remains once it is cancelled.
TEST_F(Screens, ComposeAsksForUserDataAndCancellingRequiredDataClosesIt) {
    struct Case {
        const char* name;
        int64_t requireName;
        bool didAsk;
        bool formShown;
        bool composeStaysAfterCancel;
    };
    // The form appears if optional data was never asked for, or if required data is missing even
    // though it was asked before. After a cancel the user may write in the first situation, but
    // the missing required name closes the compose screen as well.
    const Case cases[] = {
        {"optional data asked before: straight to writing", 1, true, false, true},
        {"optional data never asked: the form, then writing", 1, false, true, true},
        {"required name missing: cancelling closes both", 2, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager->setRequireUserName(c.requireName);
        manager->setRequireUserEmail(0);
        manager->setUserName(std::nullopt);
        manager->setDidAskUserData(c.didAsk);
        // The compose screen is presented from a root, because the last case has to see it being
        // dismissed and a root screen could not show that.
        auto root = std::make_shared<ViewController>();
        ViewController::setRootViewController(*window, root);
        finish();
        auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
        auto navigation = std::make_shared<NavigationController>(compose);
        root->presentViewController(navigation, false);
        finish();
        auto form = navigation->presentedViewController();
        EXPECT_EQ(bool(form), c.formShown);
        // The text view takes the focus when no form covers it; otherwise the keyboard belongs to
        // the form.
        EXPECT_EQ(compose->textView()->isFirstResponder(), !c.formShown);
        if (!form) continue;
        // Called directly, as the compose screen is the form's delegate; the result is the same as
        // cancelling in the form.
        compose->userDataUpdateCancelled();
        finish();
        EXPECT_TRUE(compose->blockUserDataScreen());
        EXPECT_FALSE(navigation->presentedViewController());
        EXPECT_EQ(bool(root->presentedViewController()), c.composeStaysAfterCancel);
        // Not offered again by this screen.
        if (c.composeStaysAfterCancel) {
            // Appears a second time by hand, as it does when the form above it goes away. Without
            // the block the form could open again after each cancel.
            compose->viewDidAppear(false);
            finish();
            EXPECT_FALSE(navigation->presentedViewController());
        }
    }
}

TEST_F(Screens, ComposeWithoutDelegateClosesItself) {
    manager->setRequireUserName(0);
    manager->setRequireUserEmail(0);
    auto root = std::make_shared<ViewController>();
    ViewController::setRootViewController(*window, root);
    finish();
    // Cancelling comes first, so the message count goes from 0 to 1. In the other order the sent
    // message would still be in the list at the cancel.
    for (bool send : {false, true}) {
        SCOPED_TRACE(send);
        auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
        root->presentViewController(compose, false);
        finish();
        keyboard::sendText("hello");
        if (send) compose->sendAction();
        else compose->dismissAction();
        finish();
        EXPECT_FALSE(root->presentedViewController());
        // The manager must stop pointing at the closed screen, since it takes such a screen for a
        // visible one and would refuse to present another.
        EXPECT_FALSE(manager->currentFeedbackComposeViewController());
        EXPECT_EQ(manager->numberOfMessages(), send ? 1u : 0u);
    }
    // Lets the message sent in the last round finish before the fixture is taken down.
    settle(*manager);
}

// --- Message cell ------------------------------------------------------------------

TEST_F(Screens, MessageCellTitleColourAlignmentAndHeight) {
    // The expected titles are built with the same kind of formatters: a date without a time for
    // earlier days, a short time without a date for today.
    platform::DateFormatter relative(platform::DateFormatter::Style::Medium, platform::DateFormatter::Style::None);
    relative.setDoesRelativeDateFormatting(true);
    platform::DateFormatter time(platform::DateFormatter::Style::None, platform::DateFormatter::Style::Short);
    time.setDoesRelativeDateFormatting(true);
    const double now = loop().date().secondsSince1970;
    const double secondsToday = now - platform::TimeZone::defaultTimeZone().dateFromComponents(
                                          platform::TimeZone::defaultTimeZone().components(loop().date()))
                                          .secondsSince1970;
    (void)secondsToday;
    struct Case {
        const char* name;
        int64_t status;
        bool own;
        double secondsAgo;
        std::string title;
        double textLevel;
    };
    // Three days back falls on another day whatever the time now, so the title is a date and not a
    // time.
    const double earlier = 3 * 86400;
    // Messages still on their way show "Pending" in place of a time and use the lighter grey, 75
    // of 255; the others use 25 of 255. Being sent and waiting to be sent look the same.
    const Case cases[] = {
        {"pending", BITFeedbackMessageStatusSendPending, true, 0, L("Pending"), 75},
        {"being sent", BITFeedbackMessageStatusSendInProgress, true, 0, L("Pending"), 75},
        {"read today", BITFeedbackMessageStatusRead, false, 0, time.stringFromDate(platform::Date{now}), 25},
        {"earlier", BITFeedbackMessageStatusUnread, false, earlier,
         relative.stringFromDate(platform::Date{now - earlier}), 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cell = std::make_shared<BITFeedbackListViewCell>(TableViewCellStyle::Default, "MessageCell");
        cell->setFrame(Rect(0, 0, 320, 60));
        cell->setMessage(message("hello", c.status, c.own, c.secondsAgo));
        // Layout has to run before the labels are read.
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->labelTitle()->text(), c.title);
        EXPECT_EQ(cell->labelText()->textColor(), Color::white(c.textLevel / 255));
        // The user's own messages are set to the right and the service's to the left, for title
        // and text alike.
        const TextAlignment side = c.own ? TextAlignment::Right : TextAlignment::Left;
        EXPECT_EQ(cell->labelTitle()->textAlignment(), side);
        EXPECT_EQ(cell->labelText()->textAlignment(), side);
        EXPECT_EQ(cell->labelText()->text(), "hello");
    }
    // Heights: 38 without text; the ceiling of the text's height plus 38.
    EXPECT_EQ(BITFeedbackListViewCell::heightForRowWithMessage(message("", 4, false).get(), 320), 38);
    // The width of 320 is the one the cells above have. A single line must add height to the fixed
    // 38, and the total must be a whole number.
    const double one = BITFeedbackListViewCell::heightForRowWithMessage(message("one line", 4, false).get(), 320);
    // Three words of 40 wide letters do not fit side by side in 320, so the text wraps at the
    // spaces and needs several lines, well over 30 more than one line takes.
    const double many = BITFeedbackListViewCell::heightForRowWithMessage(
        message(std::string(40, 'w') + " " + std::string(40, 'w') + " " + std::string(40, 'w'), 4, false).get(), 320);
    EXPECT_GT(one, 38);
    EXPECT_EQ(one, std::ceil(one));
    EXPECT_GT(many, one + 30);
}

// Style 0 shades its rows with two greys, 245 or 235 by background style, and adds an accent view.
// Style 1 is white in both and has no accent.
TEST_F(Screens, MessageCellBackgroundByStyle) {
    struct Case {
        uint64_t style, backgroundStyle;
        double level;
        bool accent;
    };
    for (const Case c : {Case{0, 0, 245, true}, Case{0, 1, 235, true}, Case{1, 0, 255, false}, Case{1, 1, 255, false}}) {
        SCOPED_TRACE(std::to_string(c.style) + "/" + std::to_string(c.backgroundStyle));
        auto cell = std::make_shared<BITFeedbackListViewCell>(TableViewCellStyle::Default, "MessageCell");
        cell->setFrame(Rect(0, 0, 320, 60));
        cell->setStyle(c.style);
        cell->setBackgroundStyle(c.backgroundStyle);
        cell->setMessage(message("x", 4, false));
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->cellBackgroundColor(), Color::white(c.level / 255));
        // Compares the parent by address. Without an accent the view is not inside the cell, so
        // the comparison yields false, as the table expects.
        EXPECT_EQ(cell->accentView()->superview().get() == cell.get(), c.accent);
    }
}

// --- List screen ---------------------------------------------------------------------

std::vector<std::string> rowTitles(BITFeedbackListViewController& list) {
    // Describes the list section by section in one vector. Section 1 holds the messages and is
    // given as a row count; each other section is a button, given by the text of its first row.
    std::vector<std::string> titles;
    auto table = list.tableView();
    for (long s = 0; s < table->numberOfSections(); ++s) {
        if (s == 1) {
            titles.push_back(std::to_string(table->numberOfRowsInSection(1)) + " messages");
            continue;
        }
        titles.push_back(table->cellForRowAtIndexPath({s, 0})->textLabel()->text());
    }
    return titles;
}

// The write button and the messages section are there in each case. A user data button follows if
// such data is asked for, and the delete button comes last if there are messages, so section
// numbers shift with the state.
TEST_F(Screens, ListSectionsFollowMessagesAndUserData) {
    struct Case {
        const char* name;
        int messages;
        int64_t requireName, requireEmail;
        bool didAsk;
        std::optional<std::string> userEmail;
        std::vector<std::string> rows;
    };
    // The first button asks for feedback while the list is empty and for a response once it is
    // not. The user data button offers to set the name if both items are optional and unset; if a
    // required address is missing it shows "-" in its place.
    const Case cases[] = {
        {"nothing yet", 0, 0, 0, false, std::nullopt, {L("RazereFeedbackListButonWriteFeedback"), "0 messages"}},
        {"messages, no user data", 2, 0, 0, false, std::nullopt,
         {L("RazereFeedbackListButonWriteResponse"), "2 messages", L("RazereFeedbackListButonDeleteAllMessages")}},
        {"messages and user data asked before", 1, 1, 1, true, std::nullopt,
         {L("RazereFeedbackListButonWriteResponse"), "1 messages", L("RazereFeedbackListButonUserDataSetName"),
          L("RazereFeedbackListButonDeleteAllMessages")}},
        {"optional name missing, required e-mail missing", 0, 1, 2, true, std::nullopt,
         {L("RazereFeedbackListButonWriteFeedback"), "0 messages",
          platform::format(L("RazereFeedbackListButonUserDataWithEmail").c_str(), "-")}},
        {"e-mail given", 0, 0, 1, true, "me@example.com",
         {L("RazereFeedbackListButonWriteFeedback"), "0 messages",
          platform::format(L("RazereFeedbackListButonUserDataWithEmail").c_str(), "me@example.com")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manager is shared by the cases, so the messages of the previous one go before the
        // new ones arrive.
        manager->deleteAllMessages();
        receive(c.messages);
        manager->setRequireUserName(c.requireName);
        manager->setRequireUserEmail(c.requireEmail);
        manager->setDidAskUserData(c.didAsk);
        // Set before the screen is built, like the other settings, so the list reads the final
        // state when it appears.
        manager->setUserEmail(c.userEmail);
        auto list = std::make_shared<BITFeedbackListViewController>(TableViewStyle::Grouped, true, manager);
        show(list);
        EXPECT_EQ(rowTitles(*list), c.rows);
        EXPECT_EQ(manager->currentFeedbackListViewController(), list);
    }
}

TEST_F(Screens, DeletingMessagesBySwipe) {
    receive(2);
    auto list = std::make_shared<BITFeedbackListViewController>(TableViewStyle::Grouped, true, manager);
    show(list);
    auto table = list->tableView();
    // No user data section here: the write button, the messages, and the delete button as section
    // 2.
    ASSERT_EQ(table->numberOfSections(), 3);
    // Only message rows can be edited.
    EXPECT_TRUE(list->tableViewCanEditRowAtIndexPath(*table, {1, 0}));
    EXPECT_FALSE(list->tableViewCanEditRowAtIndexPath(*table, {0, 0}));
    // An editing style other than Delete on a valid message row must change nothing.
    list->tableViewCommitEditingStyle(*table, TableViewCellEditingStyle::Insert, {1, 0});
    EXPECT_EQ(manager->numberOfMessages(), 2u);
    list->tableViewCommitEditingStyle(*table, TableViewCellEditingStyle::Delete, {1, 0});
    finish();
    EXPECT_EQ(manager->numberOfMessages(), 1u);
    // The table is asked as well as the manager: the two must agree after a deletion, or the table
    // would go on to ask for a row that no longer exists.
    EXPECT_EQ(table->numberOfRowsInSection(1), 1);
    EXPECT_EQ(table->numberOfSections(), 3);
    // The last one goes with the delete-all section.
    list->tableViewCommitEditingStyle(*table, TableViewCellEditingStyle::Delete, {1, 0});
    finish();
    EXPECT_EQ(manager->numberOfMessages(), 0u);
    EXPECT_EQ(table->numberOfSections(), 2);
    // -1 stands for "no such section" and must be set again once the last message is gone, or
    // section 2 would still be taken for the delete button.
    EXPECT_EQ(list->deleteButtonSection(), -1);
}

// Taps on the real glyphs of a link, so that hit testing, the action sheet and the chosen action
// are tested together.
TEST_F(Screens, ATappedURLOffersToOpenOrCopyIt) {
    manager->setShowAlertOnIncomingMessages(false);
    manager->updateMessageListFromResponse(platform::Value(platform::Dictionary{
        {"status", "success"},
        {"token", "T1"},
        {"feedback", platform::Value(platform::Dictionary{{"messages", platform::Value(platform::Array{platform::Value(
                                                               platform::Dictionary{{"id", int64_t(7)},
                                                                                    {"text", "See https://example.org/fix for it"},
                                                                                    {"created_at", "2026-05-07T07:08:09Z"}})})}})}}));
    auto list = std::make_shared<BITFeedbackListViewController>(TableViewStyle::Grouped, true, manager);
    show(list);
    auto cell = std::dynamic_pointer_cast<BITFeedbackListViewCell>(list->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(cell);
    auto label = cell->labelText();
    ASSERT_EQ(label->links().size(), 1u);
    // The middle of the link's glyphs, on the window.
    const Rect textRect = label->textRectForBounds(label->bounds(), label->numberOfLines());
    auto frame = label->framesetter()->createFrame({0, label->attributedText()->length()}, textRect);
    Point onLink;
    // Searches the first line for the run whose range is the link's. Across, the point is the
    // line's origin plus the run's offset plus half its width. Line origins count from the bottom
    // of the rectangle, so the height is subtracted from, and 4 more puts the point just above the
    // baseline. The link has to fit on the first line for this to find it.
    for (const TextRun& run : frame->lines()[0].runs)
        if (run.range == label->links()[0]->range)
            onLink = {textRect.origin.x + frame->lines()[0].origin.x + run.offset + run.width / 2,
                      textRect.origin.y + textRect.size.height - frame->lines()[0].origin.y - 4};
    // Touches are sent in window coordinates, and converting to a null view gives those.
    const Point onWindow = label->convertPoint(onLink, nullptr);

    struct Case {
        const char* name;
        int button;  // 0 cancel, 1 open, 2 copy
        std::optional<std::string> pasted;
        size_t opened;
    };
    const Case cases[] = {{"cancel", 0, std::nullopt, 0}, {"copy", 2, "https://example.org/fix", 0}, {"open", 1, std::nullopt, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pasteboard::generalPasteboard().clear();
        // The list of opened URLs grows through the whole run, so the check compares its length
        // before and after instead of expecting a total.
        const size_t openedBefore = Application::sharedApplication().openedURLs().size();
        Window::sendTouch(TouchPhase::Began, onWindow);
        // Finger down, 0.05 s, finger up: short enough to count as a tap.
        advance(0.05);
        Window::sendTouch(TouchPhase::Ended, onWindow);
        finish();
        auto sheet = ActionSheet::topActionSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->title(), "https://example.org/fix");
        // The action buttons follow each other from the first other button: open (1) is at offset
        // 0 and copy (2) at offset 1. Cancel has an index of its own.
        const long index = c.button == 0 ? sheet->cancelButtonIndex() : sheet->firstOtherButtonIndex() + (c.button - 1);
        sheet->clickButtonAtIndex(index);
        finish();
        EXPECT_FALSE(ActionSheet::topActionSheet());
        // The pasteboard was cleared for this round, so for cancel and open it must still hold
        // nothing.
        EXPECT_EQ(Pasteboard::generalPasteboard().string(), c.pasted);
        EXPECT_EQ(Application::sharedApplication().openedURLs().size() - openedBefore, c.opened);
    }
}

// The list and the compose screen drawn headless and compared with their
// golden pictures (regenerate with VNH_UPDATE_GOLDEN=1 and look at them).
TEST_F(Screens, ListScreenshot) {
    // Both items are optional, were asked before, and a name is given, so the picture includes the
    // user data button.
    manager->setRequireUserName(1);
    manager->setRequireUserEmail(1);
    manager->setDidAskUserData(true);
    manager->setUserName("Ann");
    manager->setShowAlertOnIncomingMessages(false);
    manager->updateMessageListFromResponse(platform::Value(platform::Dictionary{
        {"status", "success"},
        {"token", "T1"},
        {"feedback",
         platform::Value(platform::Dictionary{
             {"messages",
              platform::Value(platform::Array{
                  platform::Value(platform::Dictionary{{"id", int64_t(1)},
                                                       {"text", "The computer player always plays the red cards first."},
                                                       {"name", "Ann"},
                                                       {"created_at", "2026-05-06T07:08:09Z"}}),
                  platform::Value(platform::Dictionary{
                      {"id", int64_t(2)},
                      {"text", "Thanks! Fixed in the next build, see https://example.org/notes for details."},
                      {"created_at", "2026-05-07T07:08:09Z"}})})}})}}));
    // A fixed time of the last check, so that this value cannot change the picture from run to
    // run.
    manager->setLastCheck(platform::Date{1.78e9});
    auto list = std::make_shared<BITFeedbackListViewController>(TableViewStyle::Grouped, true, manager);
    show(list);
    auto image = render::imageOfView(*window, 1.0, true);
    ASSERT_TRUE(image);
    sdktest::expectMatchesGolden(*image, "feedback-list.png");
}

// Each presenter shows its screen over the app's own: a second call while the
// screen is visible logs so and presents nothing more.
TEST_F(Screens, ThePresentersShowTheirScreenOnce) {
    // Nothing is asked for, so the compose screen comes up without the user data form on top of
    // it.
    manager->setRequireUserName(0);
    manager->setRequireUserEmail(0);
    auto root = std::make_shared<ViewController>();
    ViewController::setRootViewController(*window, root);
    finish();
    // Holding both presenters as functions lets them go through the same steps: present, look up
    // the visible screen, present again, dismiss.
    struct Case {
        const char* name;
        std::function<void()> present;
        std::function<std::shared_ptr<ViewController>()> visible;
    };
    const Case cases[] = {
        {"compose", [&] { manager->showFeedbackComposeView(); },
         [&] { return manager->currentFeedbackComposeViewController(); }},
        {"list", [&] { manager->showFeedbackListView(); }, [&] { return manager->currentFeedbackListViewController(); }},
    };
    auto sdk = BITRazereManager::sharedRazereManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.present();
        finish();
        // Kept to compare with later: the second call must leave this very object on the root, not
        // an equal replacement.
        auto presented = root->presentedViewController();
        ASSERT_TRUE(presented);
        auto screen = c.visible();
        ASSERT_TRUE(screen);
        if (std::string(c.name) == "compose") {
            EXPECT_TRUE(std::dynamic_pointer_cast<BITFeedbackComposeViewController>(screen));
            auto image = render::imageOfView(*window, 1.0, true);
            ASSERT_TRUE(image);
            // Left for people to look at: the compose screen over the app's.
            std::filesystem::create_directories(VNH_TEST_ARTIFACT_DIR);
            platform::writeFileAtomically(std::string(VNH_TEST_ARTIFACT_DIR) + "/feedback-compose-presented.png",
                                          *image->pngData());
        }

        // Capture and debug logging begin after the first presentation, so the line looked for
        // below must come from the second call.
        platform::LogCapture log;
        sdk->setDebugLogEnabled(true);
        c.present();
        finish();
        sdk->setDebugLogEnabled(false);
        // The text speaks of the update view, but both feedback presenters log exactly this line.
        EXPECT_TRUE(log.contains("INFO: update view already visible, aborting"));
        EXPECT_EQ(root->presentedViewController(), presented);
        EXPECT_EQ(presented->presentedViewController(), nullptr) << "nothing on top of it";
        EXPECT_EQ(c.visible(), screen);

        root->dismissViewControllerAnimated(false);
        finish();
        // Once dismissed, the manager has to forget the screen; otherwise the next call to the
        // presenter would be turned away as already visible.
        EXPECT_FALSE(c.visible());
    }
}

TEST_F(Screens, ComposeScreenshot) {
    manager->setRequireUserName(0);
    manager->setRequireUserEmail(0);
    auto compose = std::make_shared<BITFeedbackComposeViewController>(manager);
    // The text is set before the screen appears, so the picture shows a prefilled text view with
    // Send enabled.
    compose->setText("The table looks too dark in the evening.");
    show(compose);
    auto image = render::imageOfView(*window, 1.0, true);
    ASSERT_TRUE(image);
    sdktest::expectMatchesGolden(*image, "feedback-compose.png");
}

}  // namespace
