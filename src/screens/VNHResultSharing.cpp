/*
 * Turns a chosen share activity into two files and a pasteboard text, then tells the player how it
 * went. VNHShareResultAndTell is the way in with an alert; it calls VNHShareResult, which writes
 * the text, then the picture, and copies the text last. The first failure ends the sequence and
 * travels back as an error, from which the alert's wording is chosen.
 */
#include "screens/VNHResultSharing.h"

#include <filesystem>

#include "foundation_ui/DWKAlert.h"
#include "model/DWKUIActivityAdditions.h"
#include "platform/base/AppHome.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/ui/Pasteboard.h"

namespace {

using platform::localized;

// The last part of an activity type ("com.apple.UIKit.activity.Mail" → "Mail"), safe as a file name.
std::string shortName(const std::string& type) {
    const auto dot = type.rfind('.');
    std::string name = dot == std::string::npos ? type : type.substr(dot + 1);
    // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    // A type that is empty or ends in a dot leaves no name, so a fixed one stands in.
    return name.empty() ? "Activity" : name;
}

}  // namespace

std::vector<platform::ui::ActivitySheet::Activity> VNHShareActivities() {
    return {{UIActivityTypePostToTwitter, localized("SHARE_ACTIVITY_TWITTER")},
            {UIActivityTypePostToFacebook, localized("SHARE_ACTIVITY_FACEBOOK")},
            {UIActivityTypeMail, localized("SHARE_ACTIVITY_MAIL")},
            {UIActivityTypeMessage, localized("SHARE_ACTIVITY_MESSAGE")}};
}

std::string VNHSharedResultsDirectory() { return platform::appendPathComponent(platform::appHomeDirectory(), "Shared"); }

std::optional<VNHSharedResult> VNHShareResult(const std::map<std::string, std::string>& textItem,
                                              const std::string& activityType, const platform::Bytes& jpeg,
                                              const std::string& stamp, platform::Error* failure) {
    const std::string directory = VNHSharedResultsDirectory();
    platform::Error error;
    // Captures by reference, so it reports whatever the step that just failed put into error.
    const auto fail = [&] {
        platform::logf("%s error:%@", "VNHShareResult", error.description());
        if (failure) *failure = error;
        return std::nullopt;
    };
    if (!platform::directoryExists(directory) && !platform::createDirectory(directory, &error)) return fail();
    std::string safeStamp = stamp;
    // Separators would turn the stamp into subfolders: "3/4" becomes "3_4".
    for (char& c : safeStamp)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    VNHSharedResult result;
    result.text = DWK_activityViewControllerItemForActivityType(textItem, activityType);
    // For the stamp "3/4" and the Mail activity the files are "3_4-Mail.txt" and "3_4-Mail.jpg".
    // The same stamp and activity give the same two paths again.
    const std::string base = platform::appendPathComponent(directory, safeStamp + "-" + shortName(activityType));
    result.textPath = base + ".txt";
    result.picturePath = base + ".jpg";
    if (!platform::writeFileAtomically(result.textPath, std::string_view(result.text), &error)) return fail();
    if (!platform::writeFileAtomically(result.picturePath, jpeg, &error)) {
        // The player is told nothing was written: leave no half of it behind.
        std::error_code ignored;
        // The error_code overload does not throw, and a separate variable keeps the picture's own
        // error for fail() to report.
        std::filesystem::remove(result.textPath, ignored);
        return fail();
    }
    // Copied only after both files are written, so a failed share leaves the pasteboard as it was.
    platform::ui::Pasteboard::generalPasteboard().setString(result.text);
    return result;
}

std::string VNHShareFailureMessage(const platform::Error& error, const std::string& folder) {
    // The system's words for the failure are in the log (VNHShareResult).
    const char* key = "SHARE_NOT_WRITTEN_MESSAGE";
    // A cause other than the two named ones keeps the general message set above.
    switch (platform::fileFailureOf(error)) {
        case platform::FileFailure::DiskFull: key = "SHARE_NOT_WRITTEN_DISK_FULL"; break;
        case platform::FileFailure::NotAllowed: key = "SHARE_NOT_WRITTEN_NOT_ALLOWED"; break;
        case platform::FileFailure::Other: break;
    }
    return platform::format(localized(key), folder);
}

void VNHShareResultAndTell(const std::map<std::string, std::string>& textItem, const std::string& activityType,
                           const platform::Bytes& jpeg, const std::string& stamp) {
    platform::Error error;
    const auto shared = VNHShareResult(textItem, activityType, jpeg, stamp, &error);
    // Asked for separately because a failed share returns no paths, yet its message names the
    // folder too.
    const std::string folder = VNHSharedResultsDirectory();
    const auto fileName = [](const std::string& path) { return std::filesystem::path(path).filename().string(); };
    const std::string message =
        shared ? platform::format(localized("SHARE_WRITTEN_MESSAGE"), folder, fileName(shared->textPath),
                                  fileName(shared->picturePath))
               : VNHShareFailureMessage(error, folder);
    std::make_shared<DWKAlert>(localized(shared ? "SHARE_WRITTEN_TITLE" : "SHARE_NOT_WRITTEN_TITLE"), message,
                               localized("OK"), std::vector<std::string>{})
        ->showAlertWithCompletionBlock([](long) {});
}
