/*
 * Turns a mail message into MIME text, stores it as a file in the outbox and offers it to a mail
 * program. MailOutbox::send runs the steps in order: build the text, find a free name, write the
 * file, then call the installed hand-off or, without one, try to start xdg-email. The file comes
 * first, so a hand-off that fails still leaves the message in the outbox. The hand-off slot is
 * shared between threads, and its mutex guards it.
 */
#include "platform/base/MailMessage.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/base/Uuid.h"

extern char** environ;

namespace platform {

namespace {

// Takes three bytes as 24 bits and writes four 6-bit digits, with missing bytes read as 0 and
// their digits replaced by '='. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, hence
// "TQ==".
std::string base64(const Bytes& data) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (size_t i = 0; i < data.size(); i += 3) {
        const uint32_t b0 = data[i], b1 = i + 1 < data.size() ? data[i + 1] : 0, b2 = i + 2 < data.size() ? data[i + 2] : 0;
        const uint32_t n = (b0 << 16) | (b1 << 8) | b2;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Base64 in lines of 76 characters, as MIME asks.
std::string base64Lines(const Bytes& data) {
    const std::string text = base64(data);
    std::string out;
    // The last line ends in CRLF too, so the boundary that follows starts on a line of its own.
    for (size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\r\n";
    return out;
}

// A line break inside a header value would end that header and start another.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

bool isAscii(const std::string& text) {
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and pass for
    // ASCII.
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

std::string headerText(const std::string& text) {
    const std::string line = oneLine(text);
    if (isAscii(line)) return line;
    // A MIME encoded word: "é" is the bytes C3 A9 and becomes =?UTF-8?B?w6k=?=.
    return "=?UTF-8?B?" + base64(Bytes(line.begin(), line.end())) + "?=";
}

// A file name inside a quoted header parameter.
std::string quotedParameter(const std::string& text) {
    std::string out;
    for (char c : oneLine(text)) {
        // Unescaped, a quote would end the parameter early, and a backslash would swallow the
        // character after it.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A free name in the outbox, short enough for a line of an alert that names
// it, by the local time it was written: "mail-20261215-213005.eml", with
// "-2", "-3" … for more in one second.
std::string freeOutboxPath(const std::string& outbox, Date date) {
    const std::time_t t = std::time_t(date.secondsSince1970);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "mail-%Y%m%d-%H%M%S", &tm);
    std::string path = appendPathComponent(outbox, std::string(stamp) + ".eml");
    for (int n = 2; fileExists(path); ++n)
        path = appendPathComponent(outbox, std::string(stamp) + "-" + std::to_string(n) + ".eml");
    return path;
}

std::string rfc5322Date(Date date) {
    const std::time_t t = std::time_t(date.secondsSince1970);
    std::tm tm{};
    // UTC, to agree with the fixed +0000 in the format.
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    return buffer;
}

std::mutex& handOffMutex() {
    // Never destroyed, so a thread still running during exit can lock it.
    static auto* mutex = new std::mutex();
    return *mutex;
}
MailOutbox::HandOff& handOffSlot() {
    static auto* handOff = new MailOutbox::HandOff();
    return *handOff;
}

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string paths = path;
    size_t start = 0;
    while (start <= paths.size()) {
        size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        // Empty entries are skipped: "/usr/bin::/bin" is searched as two folders.
        if (end > start && fileExists(paths.substr(start, end - start) + "/" + name)) return true;
        start = end + 1;
    }
    return false;
}

// The desktop's mail program gets the subject, the recipients and the
// attachments (written beside the message); the message file stays in the
// outbox. Whether the mail program was started.
bool handToDesktop(const std::string& path, const MailMessage& message) {
    if (RunLoop::main().isVirtual() || (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ||
        !programOnPath("xdg-email")) {
        logf("%s %@ left in the outbox: no mail program to hand it to", "-[MFMailComposeViewController send]", path);
        return false;
    }
    std::vector<std::string> args{"xdg-email", "--utf8", "--subject", oneLine(message.subject)};
    const std::string folder = path.substr(0, path.rfind('/'));
    for (const auto& attachment : message.attachments) {
        // The UUID keeps two attachments of the same name from overwriting each other.
        const std::string attachmentPath = appendPathComponent(folder, newUuidString() + "-" + attachment.fileName);
        // An attachment that cannot be written is left out of the arguments; the message file
        // still holds it.
        if (writeFileAtomically(attachmentPath, attachment.data)) {
            args.push_back("--attach");
            args.push_back(attachmentPath);
        }
    }
    for (const auto& to : message.toRecipients) args.push_back(oneLine(to));
    // Built once args is complete, since the pointers lead into its strings and growing the vector
    // could move them.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0) {
        logf("%s could not start xdg-email for %@", "-[MFMailComposeViewController send]", path);
        return false;
    }
    // The child must be waited for or it stays a zombie; a thread does so to keep the caller from
    // blocking. The exit status is dropped, so true means started, not sent.
    startThread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

std::string mimeTextOfMailMessage(const MailMessage& message, Date date, const std::string& boundary) {
    std::string to;
    for (const auto& r : message.toRecipients) to += (to.empty() ? "" : ", ") + oneLine(r);
    const char* user = std::getenv("USER");
    std::string out;
    std::string sender = oneLine(user && *user ? user : "player");
    // These characters would break the <name@localhost> address. A name made up of them alone
    // falls back to "player" below.
    std::erase_if(sender, [](char c) { return c == '<' || c == '>' || c == ' ' || c == '"'; });
    out += "From: <" + (sender.empty() ? std::string("player") : sender) + "@localhost>\r\n";
    out += "To: " + to + "\r\n";
    out += "Subject: " + headerText(message.subject) + "\r\n";
    out += "Date: " + rfc5322Date(date) + "\r\n";
    out += "Message-ID: <" + newUuidString() + "@localhost>\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n";
    out += std::string("Content-Type: ") + (message.bodyIsHTML ? "text/html" : "text/plain") + "; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    // As base64 the body needs no care for non-ASCII text, long lines or lines that look like the
    // boundary.
    out += base64Lines(Bytes(message.body.begin(), message.body.end()));
    for (const auto& attachment : message.attachments) {
        const std::string name = quotedParameter(attachment.fileName);
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + oneLine(attachment.mimeType) + "; name=\"" + name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
        out += base64Lines(attachment.data);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

std::string MailOutbox::outboxDirectory() {
    const std::string path = appendPathComponent(appHomeDirectory(), "Outbox");
    createDirectory(path);
    return path;
}

std::optional<MailInOutbox> MailOutbox::send(const MailMessage& message, Error* error) {
    const std::string id = newUuidString();
    const Date now = currentDate();
    // The boundary must not occur in the parts; base64 and our headers never
    // hold "=_", so a boundary with it is safe.
    const std::string text = mimeTextOfMailMessage(message, now, "=_vnh_" + id);
    const std::string path = freeOutboxPath(outboxDirectory(), now);
    // Failing to store the message is the one failure send reports as nullopt; nothing is handed
    // on then.
    if (!writeFileAtomically(path, std::string_view(text), error)) return std::nullopt;
    HandOff handOff;
    {
        std::lock_guard lock(handOffMutex());
        // Copied under the lock but called after it is released, so a hand-off may itself call
        // setHandOff without deadlock.
        handOff = handOffSlot();
    }
    const bool handedOn = handOff ? handOff(path, message) : handToDesktop(path, message);
    return MailInOutbox{path, handedOn};
}

void MailOutbox::setHandOff(HandOff handOff) {
    std::lock_guard lock(handOffMutex());
    handOffSlot() = std::move(handOff);
}

}  // namespace platform
