// The tester's bug-report form in a real window: the app started with
// --debug-aids, a game against a computer persona on the table, the form
// opened from the table's debug strip and sent or saved. Where no mail program
// takes the mail, the tester is told that nothing was sent and where the mail
// file lies (and it lies there); where one takes it, nothing more is said. A
// saved report lies in the documents folder. The window's picture is kept in
// the build tree's test-artifacts/app_tests.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDriverProcess.h"
#include "app/WindowClose.h"
#include "screens/VNHAIBugReport.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "support/TestSupport.h"
#include "support/XvfbServer.h"

namespace {

using apptest::Driver;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class WindowBugReportTest : public ::testing::Test {
protected:
    void keepPicture(const std::string& file, const std::string& name) {
        apptest::keepPicture(home.path(), file, "WindowBugReport-" + name);
    }
    // A folder for $PATH: empty, or holding a stand-in "xdg-email" that notes
    // its arguments, one a line, in the home.
    std::string programs(bool withMailProgram) {
        const std::string folder = home.path() + "/bin";
        std::filesystem::create_directories(folder);
        if (withMailProgram) {
            const std::string program = folder + "/xdg-email";
            std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > "
                                   << testsupport::shellQuoted(home.path() + "/xdg-email.args") << "\n";
            chmod(program.c_str(), 0755);
        }
        return folder;
    }
    // The app, driven from its menu to the form's Send; its lines until "ready".
    struct Sent {
        std::optional<std::string> title, message;
        bool ready = false;
    };
    Sent send(const std::string& locale, bool withMailProgram, const std::string& picture,
              const std::string& row = "ai-bug-report") {
        Driver seed(home.path(), {"--seed", "persona"});
        auto game = seed.line("game ");
        EXPECT_TRUE(game) << seed.output() << seed.errors();
        EXPECT_EQ(seed.finish(), 0) << seed.errors();
        Sent sent;
        if (!game) return sent;
        Driver app(home.path(), {"--debug-aids", "--row", row, "--game", *game},
                   {{"LC_ALL", locale}, {"PATH", programs(withMailProgram)}});
        sent.title = app.line("alert ");
        if (sent.title && *sent.title != "none") sent.message = app.line("alert-message ");
        sent.ready = app.line("ready").has_value();
        keepPicture(sent.ready ? "ready.png" : "failure.png", picture);
        EXPECT_TRUE(sent.ready) << app.output() << app.errors();
        std::string why;
        EXPECT_TRUE(actOnWindowOfProcess(app.pid(), WindowAction::Close, &why)) << why;
        EXPECT_EQ(app.finish(), 0) << app.output() << app.errors();
        return sent;
    }

    // The path an alert's message names on a line of its own, its texts
    // before and after it as given (the driver writes line breaks as "\n");
    // empty where the message has no such line.
    static std::string pathBetween(const std::string& message, const std::string& before, const std::string& after) {
        const size_t first = message.find("\\n"), second = message.find("\\n", first + 2);
        if (first == std::string::npos || second == std::string::npos) return {};
        EXPECT_EQ(message.substr(0, first), before);
        EXPECT_EQ(message.substr(second + 2), after);
        return message.substr(first + 2, second - first - 2);
    }

    testsupport::XvfbServer server;
    testsupport::TempDir home;
};

// No mail program on the machine: the alert says, in the tester's language,
// that no mail was sent, names the mail file in the outbox on a line of its
// own and where to send it; the file is there and holds the report.
TEST_F(WindowBugReportTest, WindowBugReportSendWithoutAMailProgramTellsWhereTheReportLies) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const struct {
        const char* locale;
        const char* title;
        const char* before;
        std::string after;
    } cases[] = {
        {"en_GB.UTF-8", "Bug Report Not Sent",
         "No email program took the report, so no email was sent. The report is kept as the email file",
         "Please send this file to " + std::string(VNHBugReportMailRecipient) + "."},
        {"de_DE.UTF-8", "Fehlerbericht nicht gesendet",
         "Kein E-Mail-Programm hat den Bericht übernommen, also wurde keine E-Mail gesendet. Der Bericht liegt als "
         "E-Mail-Datei unter",
         "Bitte schick diese Datei an " + std::string(VNHBugReportMailRecipient) + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const Sent sent = send(c.locale, false, std::string("no-mail-program-") + c.locale);
        ASSERT_TRUE(sent.title) << "no alert line: the row did not get to the end of Send";
        ASSERT_EQ(*sent.title, c.title) << "what the tester was told after Send";
        ASSERT_TRUE(sent.message);
        const std::string path = pathBetween(*sent.message, c.before, c.after);
        ASSERT_FALSE(path.empty()) << *sent.message;
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(home.path()) / "Outbox") << path;
        EXPECT_EQ(std::filesystem::path(path).extension(), ".eml");
        const std::string mail = fileText(path);
        EXPECT_NE(mail.find("Subject: [VNH AI Bug]"), std::string::npos) << path;
        EXPECT_NE(mail.find("To: " + std::string(VNHBugReportMailRecipient)), std::string::npos) << path;
        EXPECT_NE(mail.find("filename=\"GameData.vnhbugreport\""), std::string::npos) << path;
    }
}

// A mail program takes the mail: it gets the subject, the recipient and the
// report; the form closes with nothing more to say.
TEST_F(WindowBugReportTest, WindowBugReportSendToAMailProgramSaysNothingMore) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const Sent sent = send("en_GB.UTF-8", true, "mail-program");
    ASSERT_TRUE(sent.title) << "no alert line: the row did not get to the end of Send";
    EXPECT_EQ(*sent.title, "none");
    // The stand-in ran in the background: its note comes when it is done.
    const std::string notes = home.path() + "/xdg-email.args";
    std::string args;
    for (int i = 0; i < 600 && (args = fileText(notes)).find(VNHBugReportMailRecipient) == std::string::npos; ++i)
        usleep(50000);
    EXPECT_NE(args.find("--subject\n[VNH AI Bug]"), std::string::npos) << args;
    EXPECT_NE(args.find("--attach\n"), std::string::npos) << args;
    EXPECT_NE(args.find(VNHBugReportMailRecipient), std::string::npos) << "xdg-email was not run: " << args;
}

// Save is shown on the form the debug strip opens (a click reaches it) and
// keeps the report as a document the app reads again; the tester is told, in
// his language, where it lies (on a line of its own) and how to open it.
TEST_F(WindowBugReportTest, WindowBugReportSaveKeepsTheReportInTheDocumentsFolder) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const struct {
        const char* locale;
        const char* title;
        const char* before;
        const char* after;
    } cases[] = {
        {"en_GB.UTF-8", "Bug Report Saved", "Saved as", "“Bug report” on the menu’s debug strip opens the newest report."},
        {"de_DE.UTF-8", "Fehlerbericht gespeichert", "Gespeichert als",
         "„Bug report“ in der Debug-Leiste des Menüs öffnet den neuesten Bericht."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const Sent sent = send(c.locale, false, std::string("saved-") + c.locale, "ai-bug-report-save");
        ASSERT_TRUE(sent.title) << "no alert line: the row did not get to the end of Save";
        EXPECT_EQ(*sent.title, c.title);
        ASSERT_TRUE(sent.message);
        const std::string path = pathBetween(*sent.message, c.before, c.after);
        ASSERT_FALSE(path.empty()) << *sent.message;
        EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(home.path()) / "Documents") << path;
        auto report = VNHAIBugReport::bugReportWithContentsOfFile(path);
        ASSERT_TRUE(report) << "no report at " << path;
        EXPECT_TRUE(report->gameState()) << "the report holds the game";
    }
}

}  // namespace
