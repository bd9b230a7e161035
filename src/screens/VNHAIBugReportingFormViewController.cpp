/*
 * Builds the bug report form and turns its text, together with the current game, into either a
 * file in the documents folder or a mail. Both ways make the report with
 * VNHAIBugReport::reportOfGame, so the file and the mail attachment are built alike. The game is
 * held weakly and looked up anew by each action, which therefore has to cope with its being gone.
 * Sending passes its outcome to mailComposeControllerDidFinish, which decides whether the form
 * closes; saving and cancelling close it themselves.
 */
#include "screens/VNHAIBugReportingFormViewController.h"

#include "foundation_ui/DWKAlert.h"
#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"

using namespace platform::ui;
using platform::localized;

namespace {

std::string internalVersion() {
    return platform::Bundle::main().objectForInfoDictionaryKey("DWKInternalVersion").stringValue();
}

std::shared_ptr<Button> formButton(const std::string& title, const Rect& frame) {
    auto button = Button::buttonWithType(ButtonType::System);
    button->setTitle(title, ControlStates::Normal);
    button->setFrame(frame);
    return button;
}

}  // namespace

// Works character by character in a single pass, so the ampersands it writes are not escaped
// again: "a<b" becomes "a&lt;b", and a typed "&lt;" becomes "&amp;lt;". Single quotes pass
// through, so the result fits element text and double-quoted attributes, but not single-quoted
// ones.
std::string VNHHTMLEscaped(const std::string& text) {
    std::string out;
    // Only a lower bound: the text grows with each escaped character.
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::shared_ptr<VNHAIBugReportingFormViewController> VNHAIBugReportingFormViewController::bugReportingFormViewController() {
    return std::make_shared<VNHAIBugReportingFormViewController>();
}

void VNHAIBugReportingFormViewController::loadView() {
    auto view = std::make_shared<View>(Rect(0, 0, 320, 480));
    view->setBackgroundColor(Color::white(0.95));
    infoLabel_ = std::make_shared<Label>(Rect(10, 44, 300, 40));
    infoLabel_->setText(localized("BUG_REPORT_QUESTION"));
    infoLabel_->setNumberOfLines(2);
    textView_ = std::make_shared<TextView>(Rect(10, 84, 300, 200));
    auto cancelButton = formButton(localized("CANCEL"), Rect(10, 4, 80, 36));
    saveButton_ = formButton(localized("BUG_REPORT_SAVE"), Rect(120, 4, 80, 36));
    auto sendButton = formButton(localized("BUG_REPORT_SEND"), Rect(230, 4, 80, 36));
    // The closures hold the form weakly, as its view owns the buttons and the buttons own the
    // closures. The form must already belong to a shared_ptr here, or shared_from_this throws.
    std::weak_ptr<VNHAIBugReportingFormViewController> weak =
        std::static_pointer_cast<VNHAIBugReportingFormViewController>(shared_from_this());
    cancelButton->addTarget(this, [weak](Control&, const Event*) { if (auto self = weak.lock()) self->cancel(); },
                            ControlEvent::TouchUpInside);
    saveButton_->addTarget(this, [weak](Control&, const Event*) { if (auto self = weak.lock()) self->saveBugReport(); },
                           ControlEvent::TouchUpInside);
    sendButton->addTarget(this, [weak](Control&, const Event*) { if (auto self = weak.lock()) self->sendBugReport(); },
                          ControlEvent::TouchUpInside);
    for (ViewRef v : {ViewRef(infoLabel_), ViewRef(textView_), ViewRef(cancelButton), ViewRef(saveButton_),
                      ViewRef(sendButton)})
        view->addSubview(v);
    setView(view);
}

void VNHAIBugReportingFormViewController::viewDidLoad() {
    // Saving is hidden unless the presenter shows it (the desktop's debug
    // aids do): the form offers sending and cancelling.
    saveButton_->setAlpha(0);
}

void VNHAIBugReportingFormViewController::viewDidAppear(bool animated) {
    (void)animated;
    // Focus is taken once the form is on screen, so the tester can type at once.
    textView_->becomeFirstResponder();
}

// Gives an empty message while the view has not been loaded, so a report can be made without the
// text view.
std::string VNHAIBugReportingFormViewController::messageText() const { return textView_ ? textView_->text() : ""; }

std::optional<std::string> VNHAIBugReportingFormViewController::saveBugReport() {
    auto state = gameState();
    // Without a game there is nothing to report: no file is written, no alert is shown and the
    // form stays open.
    if (!state) return std::nullopt;
    const auto report = VNHAIBugReport::reportOfGame(*state, messageText());
    const std::string folder = platform::documentsDirectory();
    // The free name is looked up in the same folder the file is then written to, so the two must
    // not be changed apart.
    const std::string path = platform::appendPathComponent(folder, VNHAIBugReport::nextFreeFileNameInDirectory(folder));
    platform::Error error;
    if (!platform::writeFileAtomically(path, report.binaryRepresentation(), &error)) {
        // Nothing was saved: say nothing of success and keep the tester's text.
        platform::logf("%s failed to write to file %@ error:%@", "-[VNHAIBugReportingFormViewController saveBugReport:]",
                       path, error.description());
        return std::nullopt;
    }
    // Where the report lies, and how the app opens it again.
    std::make_shared<DWKAlert>(localized("BUG_REPORT_SAVED_TITLE"),
                               platform::format(localized("BUG_REPORT_SAVED_MESSAGE"), path), localized("OK"),
                               std::vector<std::string>{})
        ->showAlertWithCompletionBlock([](long) {});
    dismissViewControllerAnimated(true);
    return path;
}

// A subject is a single line, so the message is cut at its first line break: "Bad lead\nIt threw
// the ace" with version 1.2 gives "[VNH AI Bug] [1.2] Bad lead". With no line break, find_first_of
// returns npos and substr keeps the whole message.
std::string VNHAIBugReportingFormViewController::mailSubject(const std::string& version, const std::string& message) {
    return "[VNH AI Bug] [" + version + "] " + message.substr(0, message.find_first_of("\r\n"));
}

// Takes plain text and escapes all three parts itself; a caller that escaped them first would have
// the entities show up in the mail. The pre element keeps the line breaks of the message and the
// log, which HTML would otherwise fold into spaces.
std::string VNHAIBugReportingFormViewController::mailBody(const std::string& message, const std::string& version,
                                                          const std::string& gameLog) {
    return "<code><pre>" + VNHHTMLEscaped(message) + "\n\nVersion: " + VNHHTMLEscaped(version) + "\n" +
           VNHHTMLEscaped(gameLog) + "</pre></code>";
}

std::optional<platform::MailMessage> VNHAIBugReportingFormViewController::mailMessage() const {
    auto state = gameState();
    // The lack of a game is the only reason for returning nothing; an empty message still makes a
    // mail.
    if (!state) return std::nullopt;
    const std::string message = messageText();
    const std::string version = internalVersion();
    platform::MailMessage mail;
    mail.subject = mailSubject(version, message);
    mail.toRecipients = {VNHBugReportMailRecipient};
    mail.body = mailBody(message, version, state->neatGameLogDescription());
    mail.bodyIsHTML = true;
    // The attachment gets the message as typed, not the escaped form used in the body.
    mail.attachments.push_back({VNHAIBugReport::reportOfGame(*state, message).binaryRepresentation(),
                                VNHBugReportMIMEType, VNHBugReportAttachmentFileName});
    return mail;
}

void VNHAIBugReportingFormViewController::sendBugReport() {
    // The outbox is a folder of this app's own: there is no mail account to
    // miss. What can fail is writing the mail, and handing it on where no
    // mail program is there to take it; each is told below.
    const auto mail = mailMessage();
    platform::Error error;
    // A missing mail and a failed write both leave this empty, so the one branch below handles
    // both.
    const auto written = mail ? platform::MailOutbox::send(*mail, &error) : std::nullopt;
    if (!written) {
        // Without a mail, send was not called and the error holds nothing to print, so a fixed
        // text stands in for it.
        platform::logf("%s error:%@", "-[VNHAIBugReportingFormViewController sendBugReport:]",
                       mail ? error.description() : std::string("the report's game cannot be read"));
        std::make_shared<DWKAlert>(localized("BUG_REPORT_NOT_SENT_TITLE"),
                                   platform::format(localized("BUG_REPORT_NOT_SENT_MESSAGE"), VNHBugReportMailRecipient),
                                   localized("OK"), std::vector<std::string>{})
            ->showAlertWithCompletionBlock([](long) {});
        // Failed keeps the form open, so the typed message is still there for another try.
        mailComposeControllerDidFinish(VNHMailComposeResult::Failed);
        return;
    }
    if (!written->handedToMailProgram) {
        // The report is kept, but nothing went out: the tester sends the file himself.
        std::make_shared<DWKAlert>(localized("BUG_REPORT_NOT_SENT_TITLE"),
                                   platform::format(localized("BUG_REPORT_IN_OUTBOX_MESSAGE"), written->path,
                                                    VNHBugReportMailRecipient),
                                   localized("OK"), std::vector<std::string>{})
            ->showAlertWithCompletionBlock([](long) {});
    }
    // Also reached when no mail program took the mail: it lies in the outbox by then, so the form
    // closes as after a full send.
    mailComposeControllerDidFinish(VNHMailComposeResult::Sent);
}

void VNHAIBugReportingFormViewController::cancel() { dismissViewControllerAnimated(true); }

void VNHAIBugReportingFormViewController::mailComposeControllerDidFinish(VNHMailComposeResult result) {
    // The mail is written at once (no sheet of its own): a written mail closes
    // the form, anything else leaves it open.
    if (result == VNHMailComposeResult::Sent) dismissViewControllerAnimated(true);
}
