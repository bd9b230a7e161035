// The form a tester fills in about a computer opponent's play: a message,
// then "send" (a mail with the report attached, written to the outbox and
// handed to the desktop's mail program; platform/base/MailMessage.h),
// "save" (a report document in the documents folder; hidden unless the
// presenter shows it) or "cancel". Where no mail program takes the mail, the
// tester is told where it lies. Reached from the table's debug strip
// (--debug-aids), which shows "save".
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/MailMessage.h"
#include "platform/ui/ViewController.h"
#include "screens/VNHAIBugReport.h"

namespace platform::ui {
class Button;
class Label;
class TextView;
}  // namespace platform::ui

// The results a mail sheet finishes with.
enum class VNHMailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* VNHBugReportMailRecipient = "ai-bugs@wrenfolk.example";

class VNHAIBugReportingFormViewController : public platform::ui::ViewController {
public:
    static std::shared_ptr<VNHAIBugReportingFormViewController> bugReportingFormViewController();
    const char* className() const override { return "VNHAIBugReportingFormViewController"; }

    std::shared_ptr<VNHGameState> gameState() const { return gameState_.lock(); }
    void setGameState(std::weak_ptr<VNHGameState> state) { gameState_ = std::move(state); }

    const std::shared_ptr<platform::ui::TextView>& O_bugReportTextView() const { return textView_; }
    const std::shared_ptr<platform::ui::Label>& O_infoLabel() const { return infoLabel_; }
    const std::shared_ptr<platform::ui::Button>& O_localsaveButton() const { return saveButton_; }

    void loadView() override;
    // Hides the save button (alpha 0); a presenter may show it again.
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // Writes the report under the next free name of the documents folder; the
    // path, or nothing when the write failed (then the form stays open).
    std::optional<std::string> saveBugReport();
    void sendBugReport();
    void cancel();
    void mailComposeControllerDidFinish(VNHMailComposeResult result);

    // The mail's parts, from the message and the game.
    static std::string mailSubject(const std::string& internalVersion, const std::string& message);
    static std::string mailBody(const std::string& message, const std::string& internalVersion,
                                const std::string& gameLog);
    std::optional<platform::MailMessage> mailMessage() const;

private:
    std::string messageText() const;
    std::weak_ptr<VNHGameState> gameState_;
    std::shared_ptr<platform::ui::TextView> textView_;
    std::shared_ptr<platform::ui::Label> infoLabel_;
    std::shared_ptr<platform::ui::Button> saveButton_;
};

// Text for an HTML body: &, <, >, " escaped.
std::string VNHHTMLEscaped(const std::string& text);
