// The crash manager's delegate protocol; the SDK's delegate protocol adopts
// it. Every method is optional and asked only after respondsToSelector. The
// crash manager itself lives in the crash module, which builds on this one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "sdk/BITOptionalMethods.h"

class BITCrashManager;
class BITCrashAttachment;

// Every method has a default body that does nothing or answers with no value, so an adopter
// overrides just the ones it needs. The virtual base keeps a single BITOptionalMethods in a class
// that adopts several protocols derived from it this way.
class BITCrashManagerDelegate : public virtual BITOptionalMethods {
public:
    // The compiler does not tie these strings to the C++ methods below, and the two can differ:
    // kDidFailSelector reads "crashManager:didFailWithError:" while its method is
    // crashManagerDidFailWithError. Renaming a method leaves its string as it was.
    static constexpr const char* kApplicationLogSelector = "applicationLogForCrashManager:";
    static constexpr const char* kAttachmentSelector = "attachmentForCrashManager:";
    static constexpr const char* kUserNameSelector = "userNameForCrashManager:";
    static constexpr const char* kUserEmailSelector = "userEmailForCrashManager:";
    static constexpr const char* kWillShowAlertSelector = "crashManagerWillShowSubmitCrashReportAlert:";
    static constexpr const char* kWillCancelSelector = "crashManagerWillCancelSendingCrashReport:";
    static constexpr const char* kWillSendAlwaysSelector = "crashManagerWillSendCrashReportsAlways:";
    static constexpr const char* kWillSendSelector = "crashManagerWillSendCrashReport:";
    static constexpr const char* kDidFailSelector = "crashManager:didFailWithError:";
    static constexpr const char* kDidFinishSelector = "crashManagerDidFinishSendingCrashReport:";

    // nullopt says there is no log; an empty string would still count as a value.
    virtual std::optional<std::string> applicationLogForCrashManager(BITCrashManager& manager) {
        (void)manager;
        return std::nullopt;
    }
    // The attachment type is just declared in this header, which is enough to return null; an
    // override that builds one needs the full definition.
    virtual std::shared_ptr<BITCrashAttachment> attachmentForCrashManager(BITCrashManager& manager) {
        (void)manager;
        return nullptr;
    }
    virtual std::optional<std::string> userNameForCrashManager(BITCrashManager& manager) {
        (void)manager;
        return std::nullopt;
    }
    virtual std::optional<std::string> userEmailForCrashManager(BITCrashManager& manager) {
        (void)manager;
        return std::nullopt;
    }
    virtual void crashManagerWillShowSubmitCrashReportAlert(BITCrashManager& manager) { (void)manager; }
    virtual void crashManagerWillCancelSendingCrashReport(BITCrashManager& manager) { (void)manager; }
    virtual void crashManagerWillSendCrashReportsAlways(BITCrashManager& manager) { (void)manager; }
    virtual void crashManagerWillSendCrashReport(BITCrashManager& manager) { (void)manager; }
    // The error comes by reference, so an override that needs it later should keep a copy.
    virtual void crashManagerDidFailWithError(BITCrashManager& manager, const platform::Error& error) {
        (void)manager, (void)error;
    }
    virtual void crashManagerDidFinishSendingCrashReport(BITCrashManager& manager) { (void)manager; }
};
