// Bug-report documents handed to the app: each is copied byte for byte into
// the documents folder under the next free number, and the handed file is
// removed only once its copy is safely written, so a failed copy never loses
// the report.
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <set>

#include "foundation_ui/DWKAlert.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "screens/VNHAppDelegate.h"

namespace {

// The file names in a folder; none when it cannot be listed.
std::optional<std::vector<std::string>> listFolder(const std::string& path, std::error_code& ec) {
    std::vector<std::string> names;
    std::filesystem::directory_iterator it(path, ec), end;
    if (ec) return std::nullopt;
    for (; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        names.push_back(it->path().filename().string());
    }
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

bool VNHAppDelegate::importBugReportAtURL(const std::string& url) {
    const std::optional<std::string> source = VNHPathForFileURL(url);
    if (!source) return false;
    const std::optional<platform::Bytes> bytes = platform::readFile(*source);
    if (!bytes) return false;
    const std::string documents = platform::documentsDirectory();
    std::error_code ec;
    const std::vector<std::string> names = listFolder(documents, ec).value_or(std::vector<std::string>{});
    const std::string target = platform::appendPathComponent(documents, bugReportFileNameForNumber(nextBugReportNumber(names)));
    return platform::createDirectory(documents) && platform::writeFileAtomically(target, *bytes);
}

bool VNHAppDelegate::applicationOpenURL(platform::ui::Application&, const std::string& url, const std::string&,
                                        const platform::Value&) {
    // The handed document, whatever its extension.
    if (importBugReportAtURL(url)) {
        platform::Error error("", 0);
        const std::optional<std::string> path = VNHPathForFileURL(url);
        if (path && !platform::removeItem(*path, &error))
            std::make_shared<DWKAlert>("Error", platform::format("could not delete imported file: %@", error.localizedDescription()),
                                       std::string("OK"), std::vector<std::string>{})
                ->showAlertWithCompletionBlock([](long) {});
    }
    // What else waits in the inbox.
    const std::string inbox = platform::appendPathComponent(platform::documentsDirectory(), "Inbox");
    std::error_code ec;
    const auto entries = listFolder(inbox, ec);
    if (!entries) {
        platform::logf("error directory listing inbox %@: %@", inbox, ec.message());
        return true;
    }
    for (const std::string& name : *entries) {
        if (!hasBugReportExtension(name)) continue;
        const std::string path = platform::appendPathComponent(inbox, name);
        if (!importBugReportAtURL(VNHFileURLForPath(path))) continue;
        platform::Error error("", 0);
        if (!platform::removeItem(path, &error))
            platform::logf("could not delete imported file from inbox: %@, %@", name, error.description());
    }
    return true;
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
