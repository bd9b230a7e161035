// Bug reports: the document written and read back, re-opened as a game at the
// chosen move, the names of report files, hostile documents, and the form's
// saving and mailing, told where no mail program takes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "foundation_ui/DWKAlert.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Log.h"
#include "platform/base/MailMessage.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/TextView.h"
#include "screens/ScreensTestSupport.h"
#include "screens/VNHAIBugReportDetailViewController.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "support/TestSupport.h"

using screenstest::Directory;
using screenstest::playedGame;

namespace {

// Seats of a re-opened game are resolved through the directory, which is why it is installed
// before a case reads any report. The temporary home is a member, so it stands before SetUp runs,
// and everything a case writes to the documents folder or the outbox goes away with the fixture.
class BugReportTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        services.install(std::shared_ptr<VNHPlayerDirectory>(directory));
    }
    void TearDown() override {
        // A case that stops at a failed assertion can leave its alert up, which the next test
        // would then find on top. Each one is answered and given a second to go, before the base
        // class ends the virtual clock. The limit of ten keeps an alert that does not leave from
        // looping without end.
        for (int i = 0; i < 10 && platform::ui::AlertView::topAlertView(); ++i) {
            platform::ui::AlertView::answerTopAlertWithButtonIndex(0);
            advance(1.0);
        }
        VirtualClockTest::TearDown();
    }
    std::shared_ptr<Directory> directory = std::make_shared<Directory>();
    modeltest::ScopedServices services;
    testsupport::TempHome home;
};

TEST_F(BugReportTest, WrittenReadBackAndReopenedAtTheChosenMove) {
    // The seed and the first-legal-move rule make the game repeatable, which lets the test build
    // the expected position afresh below.
    auto game = playedGame(*directory, 7, 30);
    ASSERT_EQ(game->playLog().size(), 30u);
    auto report = VNHAIBugReport::reportOfGame(*game, "Korvel threw away a red ten\nsecond line");
    report.movesToRewind = 5;
    // Four bytes are no whole picture; the report has to carry them unchanged, whatever they hold.
    report.gameplayImage = platform::Bytes{0x89, 'P', 'N', 'G'};
    const std::string path = platform::appendPathComponent(platform::documentsDirectory(), "GameData.vnhbugreport");
    ASSERT_TRUE(platform::writeFileAtomically(path, report.binaryRepresentation()));

    auto read = VNHAIBugReport::bugReportWithContentsOfFile(path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->opponentName, "Korvel");
    EXPECT_EQ(read->message, report.message);
    EXPECT_EQ(read->gameplayImage, report.gameplayImage);
    EXPECT_EQ(read->gameStateBinaryRepresentation, report.gameStateBinaryRepresentation);
    EXPECT_EQ(read->movesToRewind, 5);
    // The path is not among the archived keys; reading from a file fills it in, and the detail
    // screen later writes back to it.
    EXPECT_EQ(read->path, path);

    // Re-opened five moves earlier: the very game that was played 25 moves.
    auto reopened = read->rewoundGameState();
    ASSERT_TRUE(reopened);
    auto expected = playedGame(*directory, 7, 25);
    // The second game is dealt separately, so it takes over the re-opened game's UUID; otherwise
    // the binary comparison would depend on identity and not on the 30 - 5 = 25 moves.
    expected->setUUID(reopened->UUID());
    EXPECT_EQ(modeltest::snapshot(*reopened), modeltest::snapshot(*expected));
    EXPECT_EQ(reopened->binaryRepresentation(), expected->binaryRepresentation());
}

// Pins the document's format, so that a renamed, added or dropped key shows here before reports
// already written stop being readable.
TEST_F(BugReportTest, TheArchiveHoldsExactlyTheFiveKeys) {
    auto game = playedGame(*directory, 3, 4);
    const auto bytes = VNHAIBugReport::reportOfGame(*game, "m").binaryRepresentation();
    auto plist = platform::parsePropertyList(bytes);
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)["$archiver"].stringValue(), "NSKeyedArchiver");
    const auto* top = (*plist)["$top"].asDictionary();
    ASSERT_TRUE(top);
    std::vector<std::string> keys;
    for (const auto& [key, value] : *top) keys.push_back(key);
    // The vector is compared in the dictionary's own order, so the expected keys stand in byte
    // order: the capital S of GameState comes before the small p of GameplayImage.
    EXPECT_EQ(keys, (std::vector<std::string>{"VNHBugReportGameState", "VNHBugReportGameplayImage", "VNHBugReportMessage",
                                              "VNHBugReportOpponent", "VNHMovesToRewind"}));
    // No picture: the null object.
    EXPECT_EQ(top->at("VNHBugReportGameplayImage")["CF$UID"].integerValue(), 0);
    // The archive is written as XML, not as a binary property list.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "<?xml");
}

TEST(BugReportFileNames, NumberOfAName) {
    // One below the 32-bit maximum, 2147483646, so that the number after it, 2147483647, still
    // fits in 32 bits. Larger numbers in a name are held at this value, including those too long
    // for 64 bits.
    const int64_t most = std::numeric_limits<int32_t>::max() - 1;
    const struct {
        const char* name;
        int64_t number;
    } cases[] = {
        {"GameData.vnhbugreport", 0},
        {"GameData-4.vnhbugreport", 4},
        {"GameData-12.vnhbugreport", 12},
        {"GameData-007.vnhbugreport", 7},
        {"GameData-x3.vnhbugreport", 0},
        {"GameData--5.vnhbugreport", 0},
        {"Other.vnhbugreport", 0},
        {"", 0},
        {"GameData-2147483646.vnhbugreport", most},
        {"GameData-2147483647.vnhbugreport", most},
        {"GameData-9223372036854775807.vnhbugreport", most},
        {"GameData-99999999999999999999999999.vnhbugreport", most},
    };
    // Zero stands both for the plain first name and for names that do not fit the pattern. Leading
    // zeros are accepted, so 007 gives 7, while a second dash is no minus sign: GameData--5 gives
    // 0, not -5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VNHAIBugReport::fileNumberOfName(c.name), c.number);
    }
}

// The next name takes the highest number found plus one and fills no gaps: with 1 and 2 present it
// is 3, although the plain name is free. Newer reports thus keep higher numbers than older ones.
// The plain name counts as 0, so after it comes 1, and GameData-9.txt does not count because its
// ending differs.
TEST(BugReportFileNames, NextFreeName) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        const char* next;
    } cases[] = {
        {"empty folder", {}, "GameData.vnhbugreport"},
        {"other files only", {"notes.txt", "GameData-9.txt"}, "GameData.vnhbugreport"},
        {"the first report", {"GameData.vnhbugreport"}, "GameData-1.vnhbugreport"},
        {"first and fourth", {"GameData.vnhbugreport", "GameData-4.vnhbugreport"}, "GameData-5.vnhbugreport"},
        {"a gap", {"GameData-2.vnhbugreport", "GameData-1.vnhbugreport"}, "GameData-3.vnhbugreport"},
        {"a huge number", {"GameData-99999999999999999999.vnhbugreport"}, "GameData-2147483647.vnhbugreport"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, or the files of earlier cases would raise the number.
        testsupport::TempDir dir;
        for (const auto& f : c.files) ASSERT_TRUE(platform::writeFileAtomically(dir.path() + "/" + f, std::string_view("x")));
        EXPECT_EQ(VNHAIBugReport::nextFreeFileNameInDirectory(dir.path()), c.next);
    }
    // A folder that cannot be listed counts as an empty one.
    EXPECT_EQ(VNHAIBugReport::nextFreeFileNameInDirectory("/nonexistent/folder"), "GameData.vnhbugreport");
}

// Documents from outside: whatever they hold, reading them and opening their
// game stays within their data.
TEST_F(BugReportTest, HostileDocuments) {
    auto game = playedGame(*directory, 5, 6);
    // A valid record of six moves, so the cases that do open a game differ only in their rewind
    // count.
    const auto record = *game->binaryRepresentation();
    // Builds the archive by hand, because reportOfGame would not write the broken references and
    // odd values these cases need. The objects are passed apart from the top dictionary, which
    // lets a reference point anywhere, also outside the list.
    auto archive = [&](platform::Value top, platform::Array objects) {
        platform::Dictionary root{{"$archiver", "NSKeyedArchiver"}, {"$version", 100000}, {"$top", std::move(top)},
                                  {"$objects", std::move(objects)}};
        return platform::writePropertyListXML(platform::Value(std::move(root)));
    };
    // A reference names a position in the objects list; position 0 holds the null object, so real
    // content starts at 1.
    auto uid = [](int64_t n) { return platform::Value(platform::Dictionary{{"CF$UID", n}}); };
    const struct {
        const char* name;
        platform::Bytes bytes;
        // Reading and opening fail separately. Without the match record's key there is no report
        // at all; with the key present but its reference, type or content bad, the report still
        // reads and only its game is missing.
        bool reads;
        bool hasGame;
        // Six moves allow a rewind of at most 6 - 2 = 4, so 1000000 gives 4 and -7 gives 0. The
        // value 1 << 40 has to give 4 as well: its low 32 bits are all zero, so simply cutting it
        // to 32 bits would turn it into 0. A string in place of the number counts as no rewind.
        int32_t clampedRewind;
    } cases[] = {
        {"no bytes", {}, false, false, 0},
        {"no property list", {'h', 'e', 'l', 'l', 'o'}, false, false, 0},
        {"a list, not an archive", platform::writePropertyListXML(platform::Value(platform::Array{1, 2})), false, false, 0},
        {"no match record key", archive(platform::Dictionary{{"VNHBugReportOpponent", uid(1)}}, {"$null", "x"}), false, false, 0},
        {"a reference past the objects",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(99)}, {"VNHBugReportOpponent", uid(-3)}}, {"$null"}),
         true, false, 0},
        {"a record of the wrong type", archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}}, {"$null", 42}),
         true, false, 0},
        {"a record that does not decode",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}}, {"$null", platform::Bytes{0, 3, 9, 9}}), true,
         false, 0},
        {"moves to rewind beyond the log",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}, {"VNHMovesToRewind", 1000000}}, {"$null", record}),
         true, true, 4},
        {"negative moves to rewind",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}, {"VNHMovesToRewind", -7}}, {"$null", record}), true,
         true, 0},
        {"moves to rewind past 32 bits",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}, {"VNHMovesToRewind", int64_t(1) << 40}},
                 {"$null", record}),
         true, true, 4},
        {"moves to rewind of the wrong type",
         archive(platform::Dictionary{{"VNHBugReportGameState", uid(1)}, {"VNHMovesToRewind", "3"}}, {"$null", record}),
         true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto report = VNHAIBugReport::bugReportWithData(c.bytes);
        ASSERT_EQ(report.has_value(), c.reads);
        if (!report) continue;
        auto state = report->rewoundGameState();
        ASSERT_EQ(state != nullptr, c.hasGame);
        if (!state) continue;
        EXPECT_EQ(report->clampedMovesToRewind(game->playLog().size()), c.clampedRewind);
        // The opened game must follow the clamped count, not the stored one: with 4 taken back, 2
        // of the 6 moves remain.
        EXPECT_EQ(state->playLog().size(), game->playLog().size() - size_t(c.clampedRewind));
    }
}

// Both paths have to end in no report, not in an empty one, since callers tell failure by the
// missing value alone.
TEST_F(BugReportTest, UnreadableFileGivesNoReport) {
    EXPECT_FALSE(VNHAIBugReport::bugReportWithContentsOfFile(home.path() + "/missing.vnhbugreport"));
    EXPECT_FALSE(VNHAIBugReport::bugReportWithContentsOfFile(home.path()));  // a folder
}

// The detail screen's stepper and next move stay within the log, also for a
// report whose stored count is too large or whose log is short.
TEST_F(BugReportTest, DetailScreenStaysWithinTheLog) {
    // The stepper's maximum is the log's length less two, 20 - 2 = 18, and never below zero, so
    // logs of one move or none allow no rewind.
    const struct {
        const char* name;
        size_t moves;
        int32_t storedRewind;
        double stepperMaximum;
        int32_t rewind;
    } cases[] = {
        {"ordinary", 20, 3, 18, 3},
        {"stored count too large", 20, 500, 18, 18},
        {"negative stored count", 20, -2, 18, 0},
        {"one move", 1, 1, 0, 0},
        {"no moves", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto game = playedGame(*directory, 11, c.moves);
        ASSERT_EQ(game->playLog().size(), c.moves);
        auto report = std::make_shared<VNHAIBugReport>(VNHAIBugReport::reportOfGame(*game, "m"));
        // Set on the report directly, as a file might bring it. The screen shares this object and
        // writes the clamped count back into it while loading, which the checks below read from
        // the same pointer.
        report->movesToRewind = c.storedRewind;
        auto detail = std::make_shared<VNHAIBugReportDetailViewController>();
        detail->setBugReport(report);
        detail->loadViewIfNeeded();
        EXPECT_EQ(detail->O_rewindMoveStepper()->maximumValue(), c.stepperMaximum);
        EXPECT_EQ(report->movesToRewind, c.rewind);
        EXPECT_EQ(detail->O_rewindMovesCountLabel()->text(), std::to_string(c.rewind));
        // Stepping up as far as it goes never leaves the log.
        for (int i = 0; i < 30; ++i) {
            // The value is set in code, so the screen's handler is called by hand after it. Thirty
            // steps are more than the largest maximum of 18, so the loop runs against the upper
            // end.
            detail->O_rewindMoveStepper()->setValue(detail->O_rewindMoveStepper()->value() + 1);
            detail->stepperValueChanged();
        }
        // At least one move has to remain where the log has any: for 20 moves, 18 + 1 is within
        // 20. With an empty log the extra one is left out, and the count has to stay at zero.
        EXPECT_LE(size_t(report->movesToRewind) + (c.moves ? 1 : 0), std::max<size_t>(c.moves, 1));
    }
}

// Shows why two moves must remain: the seats alternate, so the last two moves hold one of the
// computer's, whoever moved last.
TEST_F(BugReportTest, NextMoveIsTheComputersMove) {
    auto game = playedGame(*directory, 11, 10);
    // Seat 1 is Korvel; moves alternate from the starting seat.
    const auto& log = game->playLog();
    // Ten moves less the largest rewind of 8 leave exactly two, the smallest log for which a
    // computer's move is certain.
    for (int32_t m = 0; m <= 8; ++m) {
        SCOPED_TRACE(m);
        auto index = VNHAIBugReportDetailViewController::nextMoveIndex(*game, m);
        ASSERT_TRUE(index);
        EXPECT_TRUE(log[*index].gamePlayer()->isAI());
        // The move found is the last or the last but one of those remaining. With m = 3, seven
        // moves remain, at indices 0 to 6, so the index has to be 5 or 6.
        EXPECT_GE(*index + 2, log.size() - size_t(m));
        EXPECT_LT(*index, log.size() - size_t(m));
    }
    // Taking back all ten moves leaves nothing to look at, and a negative count is refused; both
    // give no index.
    EXPECT_FALSE(VNHAIBugReportDetailViewController::nextMoveIndex(*game, 10));
    EXPECT_FALSE(VNHAIBugReportDetailViewController::nextMoveIndex(*game, -1));
}

TEST_F(BugReportTest, DetailWritesTheReportBackOnLeaving) {
    auto game = playedGame(*directory, 11, 12);
    auto report = std::make_shared<VNHAIBugReport>(VNHAIBugReport::reportOfGame(*game, "m"));
    // The report was made from a game and not read from a file, so it has no path yet; leaving the
    // screen writes to this one.
    report->path = home.path() + "/GameData.vnhbugreport";
    auto detail = std::make_shared<VNHAIBugReportDetailViewController>();
    detail->setBugReport(report);
    detail->loadViewIfNeeded();
    detail->O_rewindMoveStepper()->setValue(4);
    detail->stepperValueChanged();
    // The result tells whether the file was written, so the new count must already be on disk when
    // this returns true.
    EXPECT_TRUE(detail->dismissViewControllerAction());
    auto read = VNHAIBugReport::bugReportWithContentsOfFile(report->path);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->movesToRewind, 4);

    // The screen holds the same report, so the new path takes effect without setting it again. The
    // folder does not exist, which makes the write fail: the action has to return false and name
    // the path in the log.
    report->path = home.path() + "/no/such/folder/GameData.vnhbugreport";
    platform::LogCapture log;
    EXPECT_FALSE(detail->dismissViewControllerAction());
    EXPECT_TRUE(log.contains("failed to write to file " + report->path));
}

// One form saves three times: to a free name, to the next name in another language, and to a place
// that takes no file. Each alert is answered before the next save, since the checks look only at
// the topmost one.
TEST_F(BugReportTest, SavedShowsOnlyAfterTheFileIsWritten) {
    auto game = playedGame(*directory, 2, 8);
    auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
    form->setGameState(game);
    form->loadViewIfNeeded();
    form->O_bugReportTextView()->setText("saved report");

    // The tester is told where the report lies and how to open it, in his language.
    auto first = form->saveBugReport();
    ASSERT_TRUE(first);
    EXPECT_EQ(platform::ui::AlertView::topAlertView()->title(), "Bug Report Saved");
    EXPECT_EQ(platform::ui::AlertView::topAlertView()->message(),
              "Saved as\n" + *first + "\n“Bug report” on the menu’s debug strip opens the newest report.");
    EXPECT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
    advance(1.0);
    platform::Bundle::main().setPreferredLocalizations({"de"});
    auto second = form->saveBugReport();
    // Put back before the checks on purpose: the alert keeps the words it was made with, so its
    // German text is still there after the language has changed.
    platform::Bundle::main().setPreferredLocalizations({});
    ASSERT_TRUE(second);
    // The first save took the plain name, number 0, so the second gets number 1 and does not
    // overwrite it.
    EXPECT_EQ(second->substr(second->rfind('/') + 1), "GameData-1.vnhbugreport");
    EXPECT_EQ(VNHAIBugReport::bugReportWithContentsOfFile(*second)->message, "saved report");
    EXPECT_EQ(platform::ui::AlertView::topAlertView()->title(), "Fehlerbericht gespeichert");
    EXPECT_EQ(platform::ui::AlertView::topAlertView()->message(),
              "Gespeichert als\n" + *second + "\n„Bug report“ in der Debug-Leiste des Menüs öffnet den neuesten Bericht.");
    EXPECT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));

    // The answered alert needs this second to go; otherwise the check for no alert below could
    // find the old one.
    advance(1.0);
    // A documents folder that takes no files (a file stands in its place): no
    // alert, nothing claimed.
    const std::string documents = platform::documentsDirectory();
    // A file in the folder's place makes the write fail for every user, which taking away write
    // permission would not do for root.
    ASSERT_TRUE(platform::removeItem(documents));
    ASSERT_TRUE(platform::writeFileAtomically(documents, std::string_view("not a folder")));
    platform::LogCapture log;
    EXPECT_FALSE(form->saveBugReport());
    EXPECT_EQ(platform::ui::AlertView::topAlertView(), nullptr);
    EXPECT_TRUE(log.contains("failed to write to file"));
}

// The form speaks the tester's language, and a mail that cannot be written
// (a file stands where the outbox goes) is told in it: where to write instead
// and what to say; the log says why.
TEST_F(BugReportTest, TheFormAndAMailThatCannotBeWrittenAreInTheTablesWords) {
    auto game = playedGame(*directory, 9, 14);
    // The outbox folder cannot be made where a file already stands, so every mail in this test
    // fails while being written, before any mail program comes into it.
    ASSERT_TRUE(platform::writeFileAtomically(home.path() + "/Outbox", std::string_view("not a folder")));
    const struct {
        const char* language;
        std::string question, buttons, title, message;
    } cases[] = {
        {"en", "What did the computer explorer do wrong?", "Cancel|Save|Send", "Bug Report Not Sent",
         "Something went wrong while the email was being written. Please write to " +
             std::string(VNHBugReportMailRecipient) +
             " and describe what the computer explorer did wrong.\n\nSorry for the inconvenience."},
        {"de", "Was hat der Computer-Entdecker falsch gemacht?", "Abbrechen|Speichern|Senden",
         "Fehlerbericht nicht gesendet",
         "Beim Schreiben der E-Mail ist etwas schiefgegangen. Bitte schreib an " + std::string(VNHBugReportMailRecipient) +
             " und beschreibe, was der Computer-Entdecker falsch gemacht hat.\n\nEntschuldige bitte die Umstände."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the form is made, since its label and buttons take their words while the view
        // loads.
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
        form->setGameState(game);
        form->loadViewIfNeeded();
        EXPECT_EQ(form->O_infoLabel()->text(), c.question);
        // German words run longer than the English ones, so the room for the text is checked in
        // both languages and not only its wording.
        EXPECT_FALSE(form->O_infoLabel()->isTextCutShort());
        std::string buttons;
        for (const auto& view : form->view()->subviews())
            if (auto button = std::dynamic_pointer_cast<platform::ui::Button>(view)) {
                // The titles are joined in the order of the subviews, so one comparison covers the
                // words, their number and their order.
                buttons += (buttons.empty() ? "" : "|") + button->currentTitle().value_or("");
                // Whether a title is cut depends on its label's frame, which has to be laid out
                // first.
                button->layoutIfNeeded();
                EXPECT_FALSE(button->titleLabel()->isTextCutShort()) << button->currentTitle().value_or("");
            }
        EXPECT_EQ(buttons, c.buttons);
        platform::LogCapture log;
        form->sendBugReport();
        auto alert = platform::ui::AlertView::topAlertView();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_TRUE(log.contains("-[VNHAIBugReportingFormViewController sendBugReport:] error:"))
            << testing::PrintToString(log.lines());
        // The next language looks at the topmost alert again, so this one has to be gone by then.
        ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
        advance(1.0);
    }
    // The bundle is shared by the whole process; left as it is, the choice would carry over into
    // later tests.
    platform::Bundle::main().setPreferredLocalizations({});
}

// A mail that no mail program takes (none on the virtual clock) is written
// all the same: the tester is told that nothing was sent, in his language,
// with the mail file's path and where to send it.
TEST_F(BugReportTest, AMailNoMailProgramTookIsToldWithItsPath) {
    auto game = playedGame(*directory, 9, 14);
    const struct {
        const char* language;
        // The path differs from run to run, so the message is checked by the fixed words on either
        // side of it, and what lies between them is taken as the path.
        std::string title, before, after;
    } cases[] = {
        {"en", "Bug Report Not Sent",
         "No email program took the report, so no email was sent. The report is kept as the email file\n",
         "\nPlease send this file to " + std::string(VNHBugReportMailRecipient) + "."},
        {"de", "Fehlerbericht nicht gesendet",
         "Kein E-Mail-Programm hat den Bericht übernommen, also wurde keine E-Mail gesendet. Der Bericht liegt als "
         "E-Mail-Datei unter\n",
         "\nBitte schick diese Datei an " + std::string(VNHBugReportMailRecipient) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        platform::Bundle::main().setPreferredLocalizations({c.language});
        auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
        form->setGameState(game);
        form->loadViewIfNeeded();
        form->O_bugReportTextView()->setText(std::string("kept ") + c.language);
        platform::LogCapture log;
        form->sendBugReport();
        auto alert = platform::ui::AlertView::topAlertView();
        ASSERT_TRUE(alert) << "no alert after Send";
        EXPECT_EQ(alert->title(), c.title);
        const std::string& message = alert->message();
        ASSERT_EQ(message.substr(0, c.before.size()), c.before) << message;
        // The lengths are unsigned: on a message shorter than both parts together, the subtraction
        // for the path below would wrap around to a huge count.
        ASSERT_GE(message.size(), c.before.size() + c.after.size()) << message;
        EXPECT_EQ(message.substr(message.size() - c.after.size()), c.after) << message;
        const std::string path = message.substr(c.before.size(), message.size() - c.before.size() - c.after.size());
        EXPECT_EQ(path.substr(0, path.rfind('/')), home.path() + "/Outbox");
        // Opening the path taken from the alert proves that the tester is pointed to a file that
        // really exists.
        const auto mail = platform::readTextFile(path);
        ASSERT_TRUE(mail) << path;
        EXPECT_NE(mail->find("Subject: [VNH AI Bug]"), std::string::npos);
        EXPECT_TRUE(log.contains("left in the outbox: no mail program to hand it to"));
        ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
        advance(1.0);
    }
    platform::Bundle::main().setPreferredLocalizations({});
}

// The subject takes only the text's first line, ended by either kind of line break, so the return
// character of a Windows line must not stay behind. An empty text leaves the prefix with its
// closing space.
TEST(BugReportMail, SubjectAndBody) {
    using Form = VNHAIBugReportingFormViewController;
    EXPECT_EQ(Form::mailSubject("1.4 (77)", "first line\nsecond line"), "[VNH AI Bug] [1.4 (77)] first line");
    EXPECT_EQ(Form::mailSubject("1.4", "only line"), "[VNH AI Bug] [1.4] only line");
    EXPECT_EQ(Form::mailSubject("1.4", "windows\r\nline"), "[VNH AI Bug] [1.4] windows");
    EXPECT_EQ(Form::mailSubject("1.4", ""), "[VNH AI Bug] [1.4] ");
    // The message and the log are escaped, so a closing pre tag typed by the tester cannot end the
    // block early. The ampersand must not be escaped twice: a smaller-than sign becomes &lt; and
    // not &amp;lt;.
    const std::string body = Form::mailBody("a < b & \"c\" </pre>", "1.4", "log <1>");
    EXPECT_EQ(body, "<code><pre>a &lt; b &amp; &quot;c&quot; &lt;/pre&gt;\n\nVersion: 1.4\nlog &lt;1&gt;</pre></code>");
}

// The mail file, read by Python's e-mail parser: one HTML body and the report
// attached under its name, byte for byte.
TEST_F(BugReportTest, MailFileParsesAsMIMEWithTheAttachment) {
    auto game = playedGame(*directory, 9, 14);
    auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
    form->setGameState(game);
    form->loadViewIfNeeded();
    // The umlaut tests the encoding of subject and body, the angle brackets the escaping in HTML,
    // and the second line has to stay out of the subject.
    form->O_bugReportTextView()->setText("Zu früh abgelegt <rot>\nDetails");
    std::vector<std::string> written;
    platform::MailOutbox::setHandOff([&](const std::string& path, const platform::MailMessage&) {
        written.push_back(path);
        // True says that a mail program took the file, so the form has nothing to tell and shows
        // no alert.
        return true;
    });
    form->sendBugReport();
    // Taken away before the first assertion, because the lambda refers to a local vector and an
    // assertion may leave the test early.
    platform::MailOutbox::setHandOff(nullptr);
    ASSERT_EQ(written.size(), 1u);
    // A mail program took it: nothing to tell.
    EXPECT_EQ(platform::ui::AlertView::topAlertView(), nullptr);
    EXPECT_EQ(written[0].substr(0, written[0].rfind('/')), home.path() + "/Outbox");

    const std::string out = home.path() + "/parsed";
    // The script gets three paths: the mail, a text file for what the parser saw, and a file for
    // the decoded attachment. It also writes the number of defects the parser noted, so a mail
    // that is readable but malformed is caught.
    const std::string script =
        "import email,sys\n"
        "from email import policy\n"
        "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
        "parts=list(m.iter_parts())\n"
        "o=open(sys.argv[2],'w')\n"
        "o.write(m.get_content_type()+'\\n'+str(m['subject'])+'\\n'+str(m['to'])+'\\n'+str(len(m.defects))+'\\n')\n"
        "for p in parts: o.write(p.get_content_type()+'|'+str(p.get_filename())+'\\n')\n"
        "o.write(parts[0].get_content())\n"
        "open(sys.argv[3],'wb').write(parts[1].get_payload(decode=True))\n";
    const std::string scriptPath = home.path() + "/parse.py";
    ASSERT_TRUE(platform::writeFileAtomically(scriptPath, std::string_view(script)));
    const std::string attachment = home.path() + "/attachment";
    const std::string command = "python3 " + testsupport::shellQuoted(scriptPath) + " " + testsupport::shellQuoted(written[0]) +
                                " " + testsupport::shellQuoted(out) + " " + testsupport::shellQuoted(attachment);
    // Needs python3 on the search path. An exception in the script, for instance when the second
    // part is missing, gives a status other than zero and stops the test here.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto parsed = platform::readTextFile(out);
    ASSERT_TRUE(parsed);
    const std::string version = platform::Bundle::main().objectForInfoDictionaryKey("DWKInternalVersion").stringValue();
    // Built with the form's own function: this test checks that the body survives the mail's
    // encoding, while its wording is pinned in SubjectAndBody.
    const std::string expectedBody = VNHAIBugReportingFormViewController::mailBody("Zu früh abgelegt <rot>\nDetails", version,
                                                                                  game->neatGameLogDescription());
    // The 0 is the defect count. Each part has a line of its own, so a third part would break the
    // comparison; the body has no file name, which Python writes as None.
    EXPECT_EQ(*parsed, "multipart/mixed\n[VNH AI Bug] [" + version + "] Zu früh abgelegt <rot>\n" + VNHBugReportMailRecipient +
                           "\n0\ntext/html|None\napplication/x-vnhbugreport|GameData.vnhbugreport\n" + expectedBody);
    auto report = VNHAIBugReport::bugReportWithContentsOfFile(attachment);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->message, "Zu früh abgelegt <rot>\nDetails");
    EXPECT_EQ(report->gameStateBinaryRepresentation, *game->binaryRepresentation());
}

// Mails written within one second each keep a file of their own, named short
// enough for the line of an alert that names it.
TEST_F(BugReportTest, MailsOfOneSecondEachKeepAFileOfTheirOwn) {
    auto game = playedGame(*directory, 9, 14);
    auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
    form->setGameState(game);
    form->loadViewIfNeeded();
    std::vector<std::string> written;
    platform::MailOutbox::setHandOff([&](const std::string& path, const platform::MailMessage&) {
        written.push_back(path);
        return true;
    });
    // Nothing advances the virtual clock between the sends, so a name made from the time alone
    // would be the same for all three.
    for (const char* text : {"first", "second", "third"}) {
        form->O_bugReportTextView()->setText(text);
        form->sendBugReport();
    }
    platform::MailOutbox::setHandOff(nullptr);
    ASSERT_EQ(written.size(), 3u);
    const std::string first = written[0].substr(written[0].rfind('/') + 1);
    EXPECT_EQ(first.rfind("mail-", 0), 0u) << first;
    EXPECT_LE(first.size(), 24u) << first;
    // Takes off the four characters of .eml. The first mail keeps the plain name, and the count
    // for further ones starts at 2.
    const std::string stem = written[0].substr(0, written[0].size() - 4);
    EXPECT_EQ(written[1], stem + "-2.eml");
    EXPECT_EQ(written[2], stem + "-3.eml");
    for (size_t i = 0; i < written.size(); ++i) {
        // Each file must still hold its own text, which shows that a later mail did not replace an
        // earlier one. The bracket and space before the word are the end of the subject's prefix.
        const auto mail = platform::readTextFile(written[i]);
        ASSERT_TRUE(mail) << written[i];
        EXPECT_NE(mail->find(std::string("] ") + (i == 0 ? "first" : i == 1 ? "second" : "third")), std::string::npos);
    }
}

// A line break inside a value would begin a new header. The subject, a recipient, the attachment's
// type and its file name each carry one here, and none may start a line with what follows it.
TEST(MailMessage, HeadersStayOneLine) {
    platform::MailMessage mail;
    mail.subject = "hello\r\nBcc: victim@example.com";
    mail.toRecipients = {"a@example.com\nX-Injected: 1"};
    mail.attachments.push_back({{1, 2, 3}, "application/octet-stream\r\nX-Other: 2", "a\"b\nc.bin"});
    // The date and the boundary are passed in, so the text is the same on every run: zero seconds
    // gives the first of January 1970, written in UTC.
    const std::string text = platform::mimeTextOfMailMessage(mail, platform::Date{0}, "=_b");
    EXPECT_EQ(text.find("\r\nBcc:"), std::string::npos);
    EXPECT_EQ(text.find("\nX-Injected"), std::string::npos);
    EXPECT_EQ(text.find("\nX-Other"), std::string::npos);
    // In the file name the quote is escaped, so it does not end the quoted value, and the line
    // break becomes a space.
    EXPECT_NE(text.find("filename=\"a\\\"b c.bin\""), std::string::npos);
    EXPECT_NE(text.find("Date: Thu, 01 Jan 1970 00:00:00 +0000\r\n"), std::string::npos);
}

}  // namespace
