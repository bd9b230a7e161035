// Approval and upload: the alert, the sending pass that turns every pending
// report into one <crash> element, the multipart request and its answer.
#include <cctype>

#include "crash/BITCrashManager.h"
#include "crash/BITCrashReportTextFormatter.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Utf8.h"
#include "platform/base/Uuid.h"
#include "sdk/BITRazereAppClient.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"

namespace {

// postXML puts the name and the version into the request's query string without encoding them, so
// both have to stay free of characters such as spaces or ampersands.
constexpr const char* kSdkName = "RazereSDK";
constexpr const char* kSdkVersion = "3.5.7";

// What XML allows of a text: UTF-8 without the control characters (tab and
// line ends aside) and the two non-characters it forbids; the rest become
// U+FFFD. A crash log holds whatever bytes the crashed process had.
std::string xmlCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // decodeUtf8 moves i past the bytes it reads, which is why the loop header has no step of
        // its own.
        char32_t c = platform::decodeUtf8(text, i);
        // An escape byte 0x1B, for example, is below 0x20 and none of the three allowed controls,
        // so it comes out as U+FFFD; a tab passes unchanged.
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF)
            c = platform::kReplacementCharacter;
        platform::appendUtf8(out, uint32_t(c));
    }
    return out;
}

// Values the user or a crash log controls must not break the document.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Going byte by byte is enough here: the five characters escaped are ASCII, and the bytes of a
    // longer UTF-8 sequence are all 0x80 or above. A single pass also keeps the ampersands it
    // writes from being escaped again: a<b&c becomes a&lt;b&amp;c.
    for (char c : xmlCharacters(text)) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// "]]>" closes the section and opens a new one around it.
std::string cdataEscaped(const std::string& value) {
    const std::string text = xmlCharacters(value);
    std::string out;
    // For "a]]>b" the match is at 1, so "a" and the replacement are written, start moves to 4 and
    // the tail "b" follows: a]]]]><![CDATA[>b. A parser reads that as two sections, "a]]" and
    // ">b", which join to the text that came in.
    size_t start = 0;
    for (size_t at; (at = text.find("]]>", start)) != std::string::npos; start = at + 3)
        out += text.substr(start, at - start) + "]]]]><![CDATA[>";
    return out + text.substr(start);
}

// A key that is absent or holds something other than a string gives an empty string, so the
// element built from it is sent empty.
std::string infoString(const char* key) {
    const platform::Value value = platform::Bundle::main().objectForInfoDictionaryKey(key);
    return value.isString() ? *value.asString() : std::string();
}

}  // namespace

// --- The alert ---

void BITCrashManager::showCrashAlert() {
    notify(BITCrashManagerDelegate::kWillShowAlertSelector,
           [this](BITCrashManagerDelegate& d) { d.crashManagerWillShowSubmitCrashReportAlert(*this); });
    const std::string appName = bit_applicationDisplayName(bit_localizedString("RazereAppNamePlaceholder"));
    std::string message = platform::format(bit_localizedString("CrashDataFoundAnonymousDescription"), appName);
    // One known identity value is enough to switch from the anonymous wording to the one for
    // reports that carry user data.
    if (!userIDForCrashReport().empty() || !userNameForCrashReport().empty() || !userEmailForCrashReport().empty())
        message = platform::format(bit_localizedString("CrashDataFoundDescription"), appName);
    const std::string title = platform::format(bit_localizedString("CrashDataFoundTitle"), appName);
    std::vector<std::string> others{bit_localizedString("CrashSendReport")};
    // The always button comes last so that leaving it out does not shift the others:
    // alertViewDidDismissWithButtonIndex relies on 0 for don't send, 1 for send and 2 for always.
    if (showAlwaysButton_) others.push_back(bit_localizedString("CrashSendReportAlways"));
    // The alert gets only a weak pointer to the manager, while alert_ holds the alert strongly; a
    // strong pointer both ways would keep the two alive for good.
    auto self = std::static_pointer_cast<BITCrashManager>(shared_from_this());
    alert_ = std::make_shared<platform::ui::AlertView>(title, message,
                                                       std::weak_ptr<platform::ui::AlertViewDelegate>(self),
                                                       bit_localizedString("CrashDontSendReport"), others);
    alert_->show();
}

// sendingInProgress_ has been true since invokeDelayedProcessing, which keeps a second activation
// from opening another alert. So each branch must either clear it or hand over to
// sendCrashReports, which sees to it that the pass ends.
void BITCrashManager::alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) {
    (void)alertView;
    switch (buttonIndex) {
        case 0:
            notify(BITCrashManagerDelegate::kWillCancelSelector,
                   [this](BITCrashManagerDelegate& d) { d.crashManagerWillCancelSendingCrashReport(*this); });
            // Clearing the flag is enough here, because the marker file is only written once
            // sendCrashReports begins its pass.
            sendingInProgress_ = false;
            cleanCrashReports();
            break;
        case 1: sendCrashReports(); break;
        case 2:
            // With this status invokeDelayedProcessing goes straight to sendCrashReports without
            // an alert. It is stored before the delegate is told and before the sending starts.
            crashManagerStatus_ = BITCrashManagerStatusSendAutomatically;
            platform::UserDefaults::standard().setInteger(kBITCrashManagerStatus, int64_t(crashManagerStatus_));
            platform::UserDefaults::standard().synchronize();
            notify(BITCrashManagerDelegate::kWillSendAlwaysSelector,
                   [this](BITCrashManagerDelegate& d) { d.crashManagerWillSendCrashReportsAlways(*this); });
            sendCrashReports();
            break;
        default:
            sendingInProgress_ = false;
            cleanCrashReports();
            break;
    }
}

// --- The sending pass ---

std::string BITCrashManager::extractAppUUIDs(const BITRZCrashReport& report) const {
    // The result is finished markup with its values already escaped, so sendCrashReports inserts
    // it as it is; escaping it again would turn the uuid elements into text. An entry without a
    // uuid or an arch is skipped, one without a type gets an empty attribute.
    std::string list;
    for (const auto& entry : BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(report)) {
        auto uuid = entry.find("uuid"), arch = entry.find("arch"), type = entry.find("type");
        if (uuid == entry.end() || arch == entry.end()) continue;
        list += platform::format("<uuid type=\"%@\" arch=\"%@\">%@</uuid>",
                                 xmlEscaped(type == entry.end() ? std::string() : type->second),
                                 xmlEscaped(arch->second), xmlEscaped(uuid->second));
    }
    return list;
}

void BITCrashManager::sendCrashReports() {
    constexpr const char* method = "-[BITCrashManager sendCrashReports]";
    // The marker has to be on disk before the first report is decoded, since decoding and
    // formatting may themselves crash the app. If it cannot be written, nothing has been touched
    // and only the flag needs clearing.
    if (!beginSendingPass()) {
        sendingInProgress_ = false;
        return;
    }
    // Each attachment is paired with its report's index in crashFiles_, which postXML turns into
    // the name of the part: index 0 gives attachment0.
    std::vector<std::pair<size_t, std::shared_ptr<BITCrashAttachment>>> attachments;
    std::string crashes;
    for (size_t i = 0; i < crashFiles_.size(); i++) {
        const std::string path = crashFiles_[i];
        auto bytes = platform::readFile(path);
        // A report that cannot be read, is empty or does not decode is dropped by itself; the loop
        // goes on, so the remaining reports are still sent.
        if (!bytes || bytes->empty()) {
            removeReport(path);
            continue;
        }
        platform::Error error;
        auto report = decodeReport(*bytes, &error);
        if (!report) {
            BIT_DEBUG_LOG(method, "WARNING: Could not parse crash report");
            removeReport(path);
            continue;
        }
        const std::string installString = bit_anonymousInstallationID();
        std::string uuid;
        // A report without a uuid is still sent, with an empty uuid element. The cast to unsigned
        // char is needed because toupper is undefined for negative char values.
        if (report->uuidRef()) {
            uuid = platform::uuidStringFromBytes(*report->uuidRef()).value_or("");
            for (char& c : uuid) c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        const std::string log = BITCrashReportTextFormatter::stringValueForCrashReport(*report, installString);

        std::string userID, userName, userEmail, applicationLog;
        // The meta file decides whether the extras are looked up at all: without it the keychain
        // values, the application log and the attachment are skipped, and the report goes out with
        // those fields empty.
        if (auto meta = platform::readFile(platform::format("%@.meta", path))) {
            auto dictionary = platform::parsePropertyList(*meta);
            userName = stringValueFromKeychainForKey(metaKey(path, kBITCrashMetaUserName)).value_or("");
            userEmail = stringValueFromKeychainForKey(metaKey(path, kBITCrashMetaUserEmail)).value_or("");
            userID = stringValueFromKeychainForKey(metaKey(path, kBITCrashMetaUserID)).value_or("");
            if (dictionary && dictionary->isDictionary())
                if (const std::string* text = (*dictionary)[kBITCrashMetaApplicationLog].asString()) applicationLog = *text;
            if (auto attachment = attachmentForCrashReport(path)) attachments.emplace_back(i, attachment);
        } else {
            BIT_DEBUG_LOG(method, "ERROR: Reading crash meta data. %@", std::string("no meta file"));
        }

        // The placeholders are filled by position, so elements and arguments must be changed
        // together. senderversion is the version of the app running now and version that of the
        // app that crashed; they differ when the app was updated in between. The two long texts
        // travel in CDATA sections, the other values are escaped.
        crashes += platform::format(
            "<crash><applicationname>%@</applicationname><uuids>%@</uuids><bundleidentifier>%@</bundleidentifier>"
            "<systemversion>%@</systemversion><platform>%@</platform><senderversion>%@</senderversion>"
            "<version>%@</version><uuid>%@</uuid><log><![CDATA[%@]]></log><userid>%@</userid>"
            "<username>%@</username><contact>%@</contact><installstring>%@</installstring>"
            "<description><![CDATA[%@]]></description></crash>",
            xmlEscaped(infoString("CFBundleExecutable")), extractAppUUIDs(*report),
            xmlEscaped(report->applicationInfo()->applicationIdentifier()),
            xmlEscaped(report->systemInfo()->operatingSystemVersion()), xmlEscaped(getDevicePlatform()),
            xmlEscaped(infoString("CFBundleVersion")), xmlEscaped(report->applicationInfo()->applicationVersion()),
            xmlEscaped(uuid), cdataEscaped(log), xmlEscaped(userID), xmlEscaped(userName), xmlEscaped(userEmail),
            xmlEscaped(installString), cdataEscaped(applicationLog));
        approvedCrashReports_[path] = true;
    }
    // Files that vanished or did not decode are gone from the list too.
    std::erase_if(crashFiles_, [](const std::string& path) { return !platform::fileExists(path); });
    saveSettings();
    if (crashes.empty()) {
        // Nothing to send: the pass is over, so a later activation may try again.
        endSendingPass();
        return;
    }
    BIT_DEBUG_LOG(method, "INFO: Sending crash reports:\n%@", crashes);
    // This returns before the server has answered. The marker and sendingInProgress_ stay set
    // until endUpload, or until postXML finds that the connection did not start.
    postXML(platform::format("<crashes>%@</crashes>", crashes), attachments);
}

// --- The request and its answer ---

void BITCrashManager::postXML(const std::string& xml,
                              const std::vector<std::pair<size_t, std::shared_ptr<BITCrashAttachment>>>& attachments) {
    constexpr const char* method = "-[BITCrashManager postXML:attachments:]";
    platform::net::URLRequest request(
        platform::format("%@api/2/apps/%@/crashes?sdk=%@&sdk_version=%@&feedbackEnabled=no", serverURL(),
                         encodedAppIdentifier(), kSdkName, kSdkVersion),
        platform::net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, requestTimeoutInterval_);
    request.httpMethod = "POST";
    // The reports go to the service or nowhere.
    request.followsRedirects = false;
    request.setValueForHTTPHeaderField("RazereSDK/iOS", "User-Agent");
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    // The boundary named here must be the one used for each part and for the closing line below,
    // or the server cannot split the body.
    request.setValueForHTTPHeaderField(platform::format("multipart/form-data; boundary=%@", kBITMultipartBoundary),
                                       "Content-type");
    platform::Bytes body = BITRazereAppClient::dataWithPostValue(platform::Bytes(xml.begin(), xml.end()), "xml",
                                                                 "text/xml", kBITMultipartBoundary, "crash.xml");
    for (const auto& [index, attachment] : attachments) {
        platform::Bytes part = BITRazereAppClient::dataWithPostValue(
            attachment->crashAttachmentData(), platform::format("attachment%ld", long(index)),
            attachment->contentType(), kBITMultipartBoundary, attachment->filename());
        body.insert(body.end(), part.begin(), part.end());
    }
    // The two hyphens after the boundary mark the end of the whole multipart body, so this has to
    // come after the last attachment.
    const std::string end = platform::format("\r\n--%@--\r\n", kBITMultipartBoundary);
    body.insert(body.end(), end.begin(), end.end());
    request.httpBody = std::move(body);

    // Leftovers of an earlier upload, such as a 400, must not decide this one. If the connection
    // finishes without any response, 200 with an empty body still ends as an error in
    // connectionDidFinishLoading.
    statusCode_ = 200;
    responseData_ = platform::Bytes();
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    // Wraps a callback so that it does nothing once the manager is gone. While a callback runs,
    // the locked pointer keeps the manager alive.
    auto with = [weak](auto call) {
        return [weak, call](auto&&... args) {
            if (auto self = weak.lock()) call(static_cast<BITCrashManager&>(*self), args...);
        };
    };
    platform::net::URLConnection::Handlers handlers;
    handlers.didReceiveResponse = with([](BITCrashManager& m, platform::net::URLConnection&,
                                          const platform::net::HTTPURLResponse& r) { m.connectionDidReceiveResponse(r); });
    handlers.didReceiveData =
        with([](BITCrashManager& m, platform::net::URLConnection&, const platform::Bytes& d) { m.connectionDidReceiveData(d); });
    handlers.didFailWithError =
        with([](BITCrashManager& m, platform::net::URLConnection&, const platform::Error& e) { m.connectionDidFailWithError(e); });
    handlers.didFinishLoading = with([](BITCrashManager& m, platform::net::URLConnection&) { m.connectionDidFinishLoading(); });
    urlConnection_ = platform::net::URLConnection::start(std::move(request), std::move(handlers));
    if (urlConnection_) {
        notify(BITCrashManagerDelegate::kWillSendSelector,
               [this](BITCrashManagerDelegate& d) { d.crashManagerWillSendCrashReport(*this); });
        BIT_DEBUG_LOG(method, "INFO: Sending crash reports started.");
    } else {
        BIT_DEBUG_LOG(method, "INFO: Sending crash reports could not start!");
        // No handler will end a pass whose connection never started, so it is ended here;
        // otherwise sendingInProgress_ would block every later one.
        endSendingPass();
    }
}

void BITCrashManager::connectionDidReceiveResponse(const platform::net::HTTPURLResponse& response) {
    statusCode_ = response.statusCode;
}

// The body may come in several pieces; they are joined here, and connectionDidFinishLoading looks
// at them as a whole.
void BITCrashManager::connectionDidReceiveData(const platform::Bytes& data) {
    if (!responseData_) responseData_ = platform::Bytes();
    responseData_->insert(responseData_->end(), data.begin(), data.end());
}

void BITCrashManager::endUpload() {
    // Copied first because endSendingPass resets secondTry_. The check at the end needs the old
    // value, so that one second try does not lead straight to the next.
    const bool secondTry = secondTry_;
    endSendingPass();
    responseData_.reset();
    // The connection dies outside its own callback.
    auto dying = std::move(urlConnection_);
    if (dying) platform::RunLoop::main().post([dying] {});
    // Every other report went: a set-aside one gets its try, last.
    if (!secondTry && crashFiles_.empty() && !reportsForASecondTry().empty()) triggerDelayedProcessing();
}

void BITCrashManager::connectionDidFailWithError(const platform::Error& error) {
    // No report is removed on a connection error: ordinary ones stay pending, and endUpload puts a
    // second try aside again.
    notify(BITCrashManagerDelegate::kDidFailSelector,
           [&](BITCrashManagerDelegate& d) { d.crashManagerDidFailWithError(*this, error); });
    BIT_DEBUG_LOG("-[BITCrashManager connection:didFailWithError:]", "ERROR: %@", error.localizedDescription());
    endUpload();
}

void BITCrashManager::connectionDidFinishLoading() {
    constexpr const char* method = "-[BITCrashManager connectionDidFinishLoading:]";
    // How an answer is judged: 200 with a body is accepted; 200 without one gives error 2; 400
    // gives error 1 with or without a body; 500 gives error 3 with a body and error 2 without.
    const bool hasBody = responseData_ && !responseData_->empty();
    std::optional<platform::Error> error;
    // A redirect is not followed, so it is no acceptance: the reports stay.
    if (statusCode_ >= 200 && statusCode_ < 300 && hasBody) {
        // The status and the presence of a body settle acceptance. The answer is parsed for the
        // debug log only, so one that does not parse changes nothing.
        cleanCrashReports();
        auto answer = platform::parsePropertyList(*responseData_);
        BIT_DEBUG_LOG(method, "INFO: Received API response: %@", answer ? *answer : platform::Value());
        notify(BITCrashManagerDelegate::kDidFinishSelector,
               [this](BITCrashManagerDelegate& d) { d.crashManagerDidFinishSendingCrashReport(*this); });
    } else if (statusCode_ == 400) {
        // A rejection is treated as final: the reports are cleaned up as after a success, while
        // the other failures leave them for another attempt.
        cleanCrashReports();
        error = platform::Error::withDescription(kBITCrashErrorDomain, 1,
                                                 "The server rejected receiving crash reports for this app version!");
    } else if (hasBody) {
        error = platform::Error::withDescription(kBITCrashErrorDomain, 3,
                                                 platform::format("Sending failed with status code: %li", statusCode_));
    } else {
        error = platform::Error::withDescription(kBITCrashErrorDomain, 2, "Sending failed with an empty response!");
    }
    if (error) {
        notify(BITCrashManagerDelegate::kDidFailSelector,
               [&](BITCrashManagerDelegate& d) { d.crashManagerDidFailWithError(*this, *error); });
        BIT_DEBUG_LOG(method, "ERROR: %@", error->localizedDescription());
    }
    // This comes after the delegate calls, so they still run under the marker: a crash inside one
    // counts as a crash of the sending pass at the next start.
    endUpload();
}
