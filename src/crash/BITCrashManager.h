// BITCrashManager: the SDK component that turns crash logs into reports for
// the service. At start it enables the crash reporter (once per process) and
// takes over a log the previous run left: the bytes become a report file in
// the SDK's folder, with a meta file (the app's log), an attachment file and
// three keychain items (user name, e-mail, id at take-over). Half a second
// after start, and whenever the app becomes active, pending report files are
// sent (status 2) or the user is asked first (status 1); the upload posts an
// XML document with each report's text form to the service, and the files
// are removed only once the service accepted them (or rejected the app
// version with 400).
//
// Report files live in the SDK's folder, never inside the reporter's own, so
// the scan cannot sweep up a log that is still being written.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashCallbacks.h"
#include "RZCrashReporter/Source/Reading/RZCrashReport.h"
#include "RZCrashReporter/Source/Setup/RZCrashReporter.h"
#include "crash/BITCrashAttachment.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "sdk/BITCrashManagerDelegate.h"
#include "sdk/BITRazereBaseManager.h"

enum BITCrashManagerStatus : uint64_t {
    BITCrashManagerStatusDisabled = 0,
    BITCrashManagerStatusAsk = 1,
    BITCrashManagerStatusSendAutomatically = 2,
};

inline constexpr const char* kBITCrashManagerStatus = "BITCrashManagerStatus";
inline constexpr const char* kBITCrashAutomaticallySendReports = "BITCrashAutomaticallySendReports";
inline constexpr const char* kBITCrashApprovedReports = "RazereSDKCrashApprovedReports";
inline constexpr const char* kBITCrashMetaApplicationLog = "BITCrashMetaApplicationLog";
inline constexpr const char* kBITCrashMetaAttachment = "BITCrashMetaAttachment";
inline constexpr const char* kBITCrashMetaUserName = "BITCrashMetaUserName";
inline constexpr const char* kBITCrashMetaUserEmail = "BITCrashMetaUserEmail";
inline constexpr const char* kBITCrashMetaUserID = "BITCrashMetaUserID";
inline constexpr const char* kBITCrashErrorDomain = "BITCrashReporterErrorDomain";
inline constexpr const char* kBITNetworkDidBecomeReachable = "BITRazereNetworkDidBecomeReachable";

class BITCrashManager : public BITRazereBaseManager, public platform::ui::AlertViewDelegate {
public:
    BITCrashManager(std::string appIdentifier, bool isAppStoreEnvironment);
    ~BITCrashManager() override;

    // Lets the SDK manager make crash managers (the SDK does not know this module).
    static void installComponentFactory();

    void startManager() override;
    void stopManager() override;
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<BITCrashManagerDelegate> delegate() const { return delegate_.lock(); }

    uint64_t crashManagerStatus() const { return crashManagerStatus_; }
    void setCrashManagerStatus(uint64_t status);
    bool isMachExceptionHandlerEnabled() const { return enableMachExceptionHandler_; }
    void setEnableMachExceptionHandler(bool enable) { enableMachExceptionHandler_ = enable; }
    bool isOnDeviceSymbolicationEnabled() const { return enableOnDeviceSymbolication_; }
    void setEnableOnDeviceSymbolication(bool enable) { enableOnDeviceSymbolication_ = enable; }
    bool shouldShowAlwaysButton() const { return showAlwaysButton_; }
    void setShowAlwaysButton(bool show) { showAlwaysButton_ = show; }
    bool didCrashInLastSession() const { return didCrashInLastSession_; }
    double timeintervalCrashInLastSessionOccured() const { return timeintervalCrashInLastSessionOccured_; }
    const std::shared_ptr<BITRZCrashReporter>& rzCrashReporter() const { return rzCrashReporter_; }
    // The terminate handler the reporter installed, once it did.
    std::terminate_handler exceptionHandler() const { return exceptionHandler_; }
    // The caller keeps the record alive.
    void setCrashCallbacks(const RZCrashReporterCallbacks* callbacks) { crashCallBacks_ = callbacks; }

    // --- Files and settings ---
    void saveSettings();
    void loadSettings();
    bool hasPendingCrashReport();
    bool hasNonApprovedCrashReports() const;
    void cleanCrashReports();
    void persistAttachment(const BITCrashAttachment& attachment, const std::string& filename);
    std::shared_ptr<BITCrashAttachment> attachmentForCrashReport(const std::string& filename) const;
    std::string userIDForCrashReport();
    std::string userNameForCrashReport();
    std::string userEmailForCrashReport();
    void registerObservers();
    void unregisterObservers();

    // --- Start-up ---
    void handleCrashReport();
    bool isDebuggerAttached() const;
    void triggerDelayedProcessing();
    void invokeDelayedProcessing();

    // --- Approval and upload ---
    void sendCrashReports();
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override;
    void postXML(const std::string& xml, const std::vector<std::pair<size_t, std::shared_ptr<BITCrashAttachment>>>& attachments);
    std::string extractAppUUIDs(const BITRZCrashReport& report) const;

    const std::string& crashesDir() const { return crashesDir_; }
    const std::vector<std::string>& crashFiles() const { return crashFiles_; }
    const std::map<std::string, bool>& approvedCrashReports() const { return approvedCrashReports_; }
    bool isSendingInProgress() const { return sendingInProgress_; }
    // A delayed step is waiting to run.
    bool isDelayedProcessingScheduled() const { return delayedProcessingScheduled_; }
    // How long the upload may stand idle before it fails (15 s).
    double requestTimeoutInterval() const { return requestTimeoutInterval_; }
    void setRequestTimeoutInterval(double seconds) { requestTimeoutInterval_ = seconds; }
    // Tests: the next manager runs the once-per-process set-up again.
    static void resetSetupOnceForTesting();
    // Tests: what decodes a log at the take-over and when it is sent (none:
    // BITRZCrashReport).
    using ReportDecoder =
        std::function<std::shared_ptr<const BITRZCrashReport>(const platform::Bytes& data, platform::Error* error)>;
    static void setReportDecoderForTesting(ReportDecoder decoder);
    // Where logs that could not be taken over are kept, unsent, and reports
    // whose sending crashed the app wait for one more try (the newest ten).
    std::string setAsideFolder() const;

private:
    static bool setupDone_;
    std::string reportNameNow() const;
    static std::shared_ptr<const BITRZCrashReport> decodeReport(const platform::Bytes& data, platform::Error* error);
    bool setAside(const std::string& path, const std::string& name);
    bool setAsideForASecondTry(const std::string& path, bool laterStart);
    void pruneSetAside();
    std::vector<std::string> reportsForASecondTry() const;
    bool bringBackASetAsideReport();
    void finishWhatThePreviousRunLeft();
    bool takeOverCrashLog(const std::string& logPath);
    bool beginSendingPass();
    void endSendingPass();
    void setUp();
    void showCrashAlert();
    void removeReport(const std::string& path);
    void notify(const char* selector, const std::function<void(BITCrashManagerDelegate&)>& call);
    void connectionDidReceiveResponse(const platform::net::HTTPURLResponse& response);
    void connectionDidReceiveData(const platform::Bytes& data);
    void connectionDidFailWithError(const platform::Error& error);
    void connectionDidFinishLoading();
    void endUpload();
    std::string metaKey(const std::string& path, const char* key) const;

    std::map<std::string, bool> approvedCrashReports_;
    std::vector<std::string> crashFiles_;
    std::string crashesDir_;
    std::string settingsFile_;
    std::string analyzerInProgressFile_;
    const RZCrashReporterCallbacks* crashCallBacks_ = nullptr;
    std::optional<platform::Bytes> responseData_;
    long statusCode_ = 200;
    std::shared_ptr<platform::net::URLConnection> urlConnection_;
    bool sendingInProgress_ = false;
    // The pass under way is a set-aside report's second try.
    bool secondTry_ = false;
    // Reports this start set aside: their second try is a later start's.
    std::set<std::string> setAsideThisStart_;
    bool isSetup_ = false;
    bool observersRegistered_ = false;
    bool delayedProcessingScheduled_ = false;
    bool enableMachExceptionHandler_ = false;
    bool enableOnDeviceSymbolication_ = false;
    bool showAlwaysButton_ = true;
    bool didCrashInLastSession_ = false;
    std::weak_ptr<BITCrashManagerDelegate> delegate_;
    uint64_t crashManagerStatus_ = BITCrashManagerStatusAsk;
    double timeintervalCrashInLastSessionOccured_ = -1.0;
    std::terminate_handler exceptionHandler_ = nullptr;
    std::shared_ptr<BITRZCrashReporter> rzCrashReporter_;
    std::shared_ptr<platform::ui::AlertView> alert_;
    double requestTimeoutInterval_ = 15.0;
};
