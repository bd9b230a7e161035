// Mail: the desktop stand-in for the phone's mail composer. A message is
// written as an RFC 5322 / MIME file (multipart/mixed: the body as text/html
// or text/plain, then each attachment in base64) into the "Outbox" folder of
// the app's home, and handed to the desktop's mail program ("xdg-email") when
// one is installed and a display is there; on the virtual clock (tests)
// nothing is started, and the message stays in the outbox. A replaced
// hand-off (tests) gets every written file.
//
// Header values are single lines: line breaks in a subject or an address are
// turned into blanks, so no text can add a header. Non-ASCII subjects are
// encoded (RFC 2047).
//
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

namespace platform {

struct MailAttachment {
    Bytes data;
    std::string mimeType;
    std::string fileName;
};

struct MailMessage {
    std::string subject;
    std::vector<std::string> toRecipients;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MailAttachment> attachments;
};

// The message as MIME text (CRLF line ends) dated at the given time.
std::string mimeTextOfMailMessage(const MailMessage& message, Date date, const std::string& boundary);

// A message written into the outbox: where, and whether a mail program took
// it (else it only lies there, and nothing was sent).
struct MailInOutbox {
    std::string path;
    bool handedToMailProgram = false;
};

class MailOutbox {
public:
    // Whether a mail program took the written message.
    using HandOff = std::function<bool(const std::string& path, const MailMessage& message)>;

    // <home>/Outbox, created when asked for.
    static std::string outboxDirectory();
    // Writes the message into the outbox and hands it on; the file and whether
    // it was handed on, or nullopt with the error when it could not be written.
    static std::optional<MailInOutbox> send(const MailMessage& message, Error* error = nullptr);
    // Replaces what receives written messages (tests); null restores xdg-email.
    static void setHandOff(HandOff handOff);
};

}  // namespace platform
