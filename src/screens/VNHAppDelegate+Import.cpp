// Bug-report documents handed to the app. Only what really is a report comes
// in: a regular file, no larger than the limit, that reads as a report whose
// game decodes. It is copied into the documents folder under a name no report
// has yet; a report is never written over. The file handed is the user's and
// stays where it is, untouched; only a document the system put into the app's
// own Inbox is taken out of it, once its copy is safely written. Everything
// else is refused with one message that names each file and the reason, and
// leaves the file and the documents folder as they were.
//
// Reading and checking run on a queue of their own, so a large or slow file
// never stops the window; the outcome comes back to the main thread.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <variant>

#include "foundation_ui/DWKAlert.h"
#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "screens/VNHAIBugReport.h"
#include "screens/VNHAppDelegate.h"

namespace {

constexpr const char* kInboxFolderName = "Inbox";

// The file names in a folder; none when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path, std::error_code& ec) {
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(path, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    // In name order, not the file system's: the order decides which number
    // each import takes and how a refusal names the files.
    std::sort(names.begin(), names.end());
    return names;
}

bool hasBugReportExtension(const std::string& name) {
    const std::string suffix = std::string(".") + VNHBugReportPathExtension;
    return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The leading (optionally signed) decimal number of the text, 0 when there is
// none, held at the 64-bit limits when it goes past them.
int64_t leadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint64_t value = 0;
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = unsigned(text[i] - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    if (!negative) return int64_t(value);
    return value == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(value);
}

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

// Why a file is not imported: the player's words, and the system's for the log.
struct Refusal {
    std::string reason;
    std::string detail;
};

Refusal because(std::string reason) { return {std::move(reason), {}}; }

// A file that could not be opened or read, told by what the player can do about it.
Refusal unreadable(int code) {
    const bool notAllowed = platform::fileFailureOfErrno(code) == platform::FileFailure::NotAllowed;
    Refusal why = because(localized(notAllowed ? "IMPORT_REASON_NOT_ALLOWED" : "IMPORT_REASON_UNREADABLE"));
    why.detail = std::strerror(code);
    return why;
}

VNHBugReportImport refused(std::string fileName, Refusal why) {
    VNHBugReportImport result;
    result.fileName = std::move(fileName);
    result.refusal = std::move(why.reason);
    result.refusalDetail = std::move(why.detail);
    return result;
}

std::string lastComponent(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.empty() ? path : name;
}

// The bytes of an open file, checked to be a report within the limit; or why not.
std::variant<platform::Bytes, Refusal> readReport(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return unreadable(errno);
    if (!S_ISREG(info.st_mode)) return because(localized("IMPORT_REASON_NOT_REGULAR"));
    const std::string limitText = platform::format("%d MB", int(VNHBugReportImportSizeLimit / (1024 * 1024)));
    const Refusal tooLarge = because(platform::format(localized("IMPORT_REASON_TOO_LARGE"), limitText));
    if (uint64_t(info.st_size) > VNHBugReportImportSizeLimit) return tooLarge;
    // Opened without waiting (a FIFO would block); a regular file reads as usual.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    platform::Bytes bytes;
    bytes.reserve(size_t(info.st_size));
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return unreadable(errno);
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
        // A file that grows while it is read is held to the limit all the same.
        if (bytes.size() > VNHBugReportImportSizeLimit) return tooLarge;
    }
    if (bytes.empty()) return because(localized("IMPORT_REASON_EMPTY"));
    auto report = VNHAIBugReport::bugReportWithData(bytes);
    if (!report) return because(localized("IMPORT_REASON_NOT_A_REPORT"));
    if (!report->gameState()) return because(localized("IMPORT_REASON_NO_GAME"));
    return bytes;
}

// Writes the report under the next free number, stepping on past names that
// turn out to be taken (an unlistable folder, a report saved meanwhile).
VNHBugReportImport saveReport(std::string fileName, const platform::Bytes& bytes) {
    VNHBugReportImport result;
    result.fileName = std::move(fileName);
    const std::string documents = platform::documentsDirectory();
    std::error_code ec;
    std::vector<std::string> names = listFolder(documents, ec).value_or(std::vector<std::string>{});
    platform::Error error;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const std::string name = VNHAppDelegate::bugReportFileNameForNumber(VNHAppDelegate::nextBugReportNumber(names));
        const std::string target = platform::appendPathComponent(documents, name);
        if (platform::writeNewFile(target, bytes, &error)) {
            result.importedAs = target;
            return result;
        }
        if (error.code != EEXIST) break;
        names.push_back(name);
    }
    switch (platform::fileFailureOf(error)) {
        case platform::FileFailure::DiskFull: result.refusal = localized("IMPORT_REASON_NOT_SAVED_DISK_FULL"); break;
        case platform::FileFailure::NotAllowed: result.refusal = localized("IMPORT_REASON_NOT_SAVED_NOT_ALLOWED"); break;
        case platform::FileFailure::Other: result.refusal = localized("IMPORT_REASON_NOT_SAVED"); break;
    }
    result.refusalDetail = error.description();
    return result;
}

// The path's folder and name when the path names an entry right inside the
// app's Inbox, else nothing. ".." and links in the folder part are resolved
// first, so a name that only passes through the Inbox is not one of it.
std::optional<std::string> inboxEntryName(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path given(path);
    const std::string name = given.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    const auto folder = std::filesystem::weakly_canonical(given.parent_path(), ec);
    if (ec) return std::nullopt;
    const auto inbox = std::filesystem::weakly_canonical(
        std::filesystem::path(platform::documentsDirectory()) / kInboxFolderName, ec);
    if (ec || folder != inbox) return std::nullopt;
    return name;
}

}  // namespace

int64_t VNHAppDelegate::nextBugReportNumber(const std::vector<std::string>& fileNames) {
    // The number follows "GameData." or "GameData-", from the tenth character on.
    constexpr size_t kNumberStart = 9;
    int64_t next = 0;
    std::set<std::string> taken;
    for (const std::string& name : fileNames) {
        if (!hasBugReportExtension(name)) continue;
        taken.insert(name);
        const std::string_view rest = name.size() > kNumberStart ? std::string_view(name).substr(kNumberStart) : "";
        const int64_t v = leadingNumber(rest);
        // The largest number has none after it: it cannot raise the next one.
        if (v == INT64_MAX) continue;
        if (v + 1 > next) next = v + 1;
    }
    // Only at the top of the range can that name be taken; then the first
    // free one, so that no report is ever written over.
    for (int64_t n = 0; taken.count(bugReportFileNameForNumber(next)); ++n) next = n;
    return next;
}

std::string VNHAppDelegate::bugReportFileNameForNumber(int64_t number) {
    if (number == 0) return std::string("GameData.") + VNHBugReportPathExtension;
    return "GameData-" + std::to_string(number) + "." + VNHBugReportPathExtension;
}

VNHBugReportImport VNHAppDelegate::importBugReportAtURL(const std::string& url) {
    const std::optional<std::string> source = VNHPathForFileURL(url);
    if (!source) return refused(url, because(localized("IMPORT_REASON_NOT_A_FILE")));
    const std::string fileName = lastComponent(*source);
    // A file of the Inbox is the system's hand-over: it is taken out of it.
    if (auto entry = inboxEntryName(*source)) return importInboxEntry(*entry);
    // Anything else is the user's file: read (through a link the user named),
    // never changed. Opened without waiting, so a FIFO cannot stop the import.
    const int fd = ::open(source->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return refused(fileName, because(localized("IMPORT_REASON_MISSING")));
        return refused(fileName, unreadable(errno));
    }
    auto bytes = readReport(fd);
    ::close(fd);
    if (auto* why = std::get_if<Refusal>(&bytes)) return refused(fileName, *why);
    return saveReport(fileName, std::get<platform::Bytes>(bytes));
}

VNHBugReportImport VNHAppDelegate::importInboxEntry(const std::string& name) {
    const std::string inbox = platform::appendPathComponent(platform::documentsDirectory(), kInboxFolderName);
    const int folder = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return refused(name, because(localized("IMPORT_REASON_MISSING")));
    // Links in the Inbox are not followed: what they point at is not the app's.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        ::close(folder);
        if (failure == ELOOP) return refused(name, because(localized("IMPORT_REASON_LINK")));
        if (failure == ENOENT) return refused(name, because(localized("IMPORT_REASON_MISSING")));
        return refused(name, unreadable(failure));
    }
    struct stat opened;
    const bool statted = ::fstat(fd, &opened) == 0;
    auto bytes = readReport(fd);
    ::close(fd);
    if (auto* why = std::get_if<Refusal>(&bytes)) {
        ::close(folder);
        return refused(name, *why);
    }
    VNHBugReportImport result = saveReport(name, std::get<platform::Bytes>(bytes));
    if (result.importedAs) {
        // Taken out of the Inbox only when the name still holds the file read.
        struct stat now;
        if (statted && ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
            now.st_ino == opened.st_ino) {
            if (::unlinkat(folder, name.c_str(), 0) != 0) result.removalError = std::strerror(errno);
        } else {
            result.removalError = "the file changed while it was imported";
        }
    }
    ::close(folder);
    return result;
}

std::vector<std::string> VNHAppDelegate::inboxBugReportURLs() {
    const std::string inbox = platform::appendPathComponent(platform::documentsDirectory(), kInboxFolderName);
    std::error_code ec;
    const auto entries = listFolder(inbox, ec);
    if (!entries) {
        if (ec != std::errc::no_such_file_or_directory)
            platform::logf("error directory listing inbox %@: %@", inbox, ec.message());
        return {};
    }
    std::vector<std::string> urls;
    for (const std::string& name : *entries)
        if (hasBugReportExtension(name)) urls.push_back(VNHFileURLForPath(platform::appendPathComponent(inbox, name)));
    return urls;
}

namespace {

platform::dispatch::SerialQueue& importQueue() {
    // One at a time and in order, so that two imports never pick one number.
    // Never destroyed: an import may still run as the process ends.
    static auto* queue = new platform::dispatch::SerialQueue("bug report import");
    return *queue;
}

// The Inbox entry a URL names, if any.
std::optional<std::string> inboxEntryOfURL(const std::string& url) {
    const std::optional<std::string> path = VNHPathForFileURL(url);
    return path ? inboxEntryName(*path) : std::nullopt;
}

}  // namespace

bool VNHAppDelegate::applicationOpenURL(platform::ui::Application&, const std::string& url, const std::string&,
                                        const platform::Value&) {
    // Documents handed over together (several named at the start) are one
    // hand-over: they are imported together, with what waits in the Inbox,
    // and the player hears of them in one alert.
    handedURLs_.push_back(url);
    if (handedURLs_.size() > 1) return true;
    ++pendingImports_;
    std::weak_ptr<VNHAppDelegate> weak = self();
    platform::dispatchAsyncMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        std::vector<std::string> handed = std::move(self->handedURLs_);
        self->handedURLs_.clear();
        importQueue().async([weak, handed] {
            // The handed documents, whatever their extension, then what else
            // waits in the Inbox, each once. The Inbox is looked at only now,
            // after the imports before (which take entries out of it).
            std::vector<std::string> urls;
            std::set<std::string> entries;
            for (const std::string& each : handed) {
                const auto entry = inboxEntryOfURL(each);
                if (entry && !entries.insert(*entry).second) continue;
                urls.push_back(each);
            }
            const size_t handedCount = urls.size();
            for (const std::string& waiting : inboxBugReportURLs())
                if (entries.insert(inboxEntryOfURL(waiting).value_or(waiting)).second) urls.push_back(waiting);
            std::vector<VNHBugReportImport> results;
            for (const std::string& each : urls) results.push_back(importBugReportAtURL(each));
            platform::dispatchAsyncMain([weak, results, handedCount] {
                if (auto self = weak.lock()) self->importsDidFinish(results, handedCount);
            });
        });
    });
    return true;
}

void VNHAppDelegate::importsDidFinish(const std::vector<VNHBugReportImport>& results, size_t handed) {
    --pendingImports_;
    // A handed document itself, when it came through the Inbox and stays there
    // (why is in the log, below).
    std::string removals;
    for (size_t i = 0; i < handed && i < results.size(); ++i)
        if (results[i].removalError)
            removals += (removals.empty() ? "" : "\n") +
                        platform::format(localized("IMPORT_NOT_REMOVED_LINE"), results[i].fileName);
    if (!removals.empty())
        std::make_shared<DWKAlert>(localized("IMPORT_NOT_REMOVED_TITLE"), removals, localized("OK"),
                                   std::vector<std::string>{})
            ->showAlertWithCompletionBlock([](long) {});
    std::vector<std::string> lines;
    for (const VNHBugReportImport& result : results) {
        if (result.importedAs) {
            platform::logf("-[VNHAppDelegate importBugReportAtURL:] imported %@ as %@", result.fileName, *result.importedAs);
            if (result.removalError)
                platform::logf("could not delete imported file from inbox: %@, %@", result.fileName, *result.removalError);
            continue;
        }
        platform::logf("-[VNHAppDelegate importBugReportAtURL:] %@ not imported: %@%@", result.fileName, result.refusal,
                       result.refusalDetail.empty() ? std::string() : " (" + result.refusalDetail + ")");
        lines.push_back(platform::format(localized("IMPORT_REFUSED_LINE"), result.fileName, result.refusal));
    }
    if (lines.empty()) return;
    std::string message;
    for (const std::string& line : lines) message += (message.empty() ? "" : "\n") + line;
    std::make_shared<DWKAlert>(localized("IMPORT_REFUSED_TITLE"), message, localized("OK"), std::vector<std::string>{})
        ->showAlertWithCompletionBlock([](long) {});
}

std::string VNHFileURLForPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    std::string url = "file://";
    // Only what a path may hold that a URL may not as it stands.
    for (char c : ec ? path : absolute.lexically_normal().string()) {
        if (c == '%' || c == ' ' || c == '#' || c == '?')
        {
            static const char kHex[] = "0123456789ABCDEF";
            url += {'%', kHex[(static_cast<unsigned char>(c) >> 4) & 15], kHex[static_cast<unsigned char>(c) & 15]};
        }
        else
            url += c;
    }
    return url;
}

std::optional<std::string> VNHPathForFileURL(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.rfind(scheme, 0) == 0) {
        std::string rest = url.substr(scheme.size());
        // "file://localhost/..." names this machine too.
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        if (rest.empty() || rest[0] != '/') return std::nullopt;
        std::string path;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
                std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                path += char(std::stoi(rest.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                path += rest[i];
            }
        }
        if (path.find('\0') != std::string::npos) return std::nullopt;
        return path;
    }
    if (url.find("://") != std::string::npos || url.empty()) return std::nullopt;
    return url;
}
