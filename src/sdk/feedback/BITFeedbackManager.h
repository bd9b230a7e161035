// BITFeedbackManager: the feedback thread between the app's user and the
// service. It keeps the ordered message list, the thread's token, the user's
// id, name and e-mail and the time of the last exchange; stores them in its
// archive file (written atomically, replaced whole) and the SDK keychain;
// refreshes at its start and at every return from the background; sends
// pending messages one at a time and merges the service's answers by message
// id and client token.
//
// The service's answers are outside input: a value of the wrong JSON type
// counts as missing, and an answer that is not JSON changes nothing stored.
//
// Main thread only: requests start there and answer there; delayed calls run
// on the main run loop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "sdk/BITRazereBaseManager.h"
#include "sdk/feedback/BITFeedbackMessage.h"

inline constexpr const char* kBITFeedbackErrorDomain = "BITFeedbackErrorDomain";
inline constexpr const char* BITRazereFeedbackMessagesLoadingStarted = "BITRazereFeedbackMessagesLoadingStarted";
inline constexpr const char* BITRazereFeedbackMessagesLoadingFinished = "BITRazereFeedbackMessagesLoadingFinished";
inline constexpr const char* BITRazereNetworkDidBecomeReachableNotification = "BITRazereNetworkDidBecomeReachable";

enum BITFeedbackUserDataRequirement : int64_t {
    BITFeedbackUserDataElementDontShow = 0,
    BITFeedbackUserDataElementOptional = 1,
    BITFeedbackUserDataElementRequired = 2,
};

class BITFeedbackComposeViewController;

class BITFeedbackManager : public BITRazereBaseManager {
public:
    using Completion = std::function<void(const std::optional<platform::Error>& error)>;

    BITFeedbackManager();
    BITFeedbackManager(std::string appIdentifier, bool isAppStoreEnvironment);
    ~BITFeedbackManager() override;

    // --- Life cycle ---
    void startManager() override;
    void registerObservers();
    void unregisterObservers();
    void didBecomeActiveActions();
    void didEnterBackgroundActions();

    // --- User data ---
    bool updateUserIDUsingKeychainAndDelegate();
    bool updateUserNameUsingKeychainAndDelegate();
    bool updateUserEmailUsingKeychainAndDelegate();
    void updateAppDefinedUserData();
    bool askManualUserDataAvailable();
    bool requireManualUserDataMissing();
    bool isManualUserDataAvailable();
    void updateDidAskUserData();

    // --- Persistence ---
    void loadMessages();
    void saveMessages();

    // --- Message list ---
    size_t numberOfMessages() const { return feedbackList_.size(); }
    BITFeedbackMessageRef messageAtIndex(size_t index) const;
    BITFeedbackMessageRef messageWithID(int64_t messageID) const;
    std::vector<BITFeedbackMessageRef> messagesWithStatus(int64_t status) const;
    BITFeedbackMessageRef lastMessageHavingID() const;
    void updateLastMessageID();
    void markSendInProgressMessagesAsPending();
    void markSendInProgressMessagesAsInConflict();
    void sortFeedbackList();
    bool deleteMessageAtIndex(size_t index);
    void deleteAllMessages();
    static std::string uuidString();
    static std::string uuidAsLowerCaseAndShortened();

    // --- Screens ---
    // The list screen (grouped); presented by showFeedbackListView unless one
    // is visible.
    virtual std::shared_ptr<platform::ui::ViewController> feedbackListViewController(bool modal);
    // A new compose screen whose delegate is this manager's delegate.
    std::shared_ptr<BITFeedbackComposeViewController> feedbackComposeViewController();
    void showFeedbackListView();
    // Presents a new compose screen unless one is visible.
    void showFeedbackComposeView();

    // --- Service exchange ---
    void updateMessagesList();
    void updateMessagesListIfRequired();
    void fetchMessageUpdates();
    void submitPendingMessages();
    void submitMessageWithText(const std::string& text);
    void sendNetworkRequestWithHTTPMethod(const std::string& httpMethod, BITFeedbackMessageRef message,
                                          Completion completionHandler);
    // The answer's JSON value, or none after HTTP 404.
    void updateMessageListFromResponse(const std::optional<platform::Value>& response);
    // The answer to one HTTP request: status and body. Split from the
    // transport so the answer reader can be driven directly. The error of a
    // body that is not JSON, which fails the request.
    std::optional<platform::Error> handleResponse(long statusCode, const platform::Bytes& body);
    // The new-message alert's answer.
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex);

    // --- Properties ---
    void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
    std::shared_ptr<BITFeedbackManagerDelegate> delegate() const { return delegate_.lock(); }
    bool isFeedbackManagerDisabled() const { return disableFeedbackManager_; }
    virtual void setDisableFeedbackManager(bool disable) { disableFeedbackManager_ = disable; }
    bool showAlertOnIncomingMessages() const { return showAlertOnIncomingMessages_; }
    void setShowAlertOnIncomingMessages(bool v) { showAlertOnIncomingMessages_ = v; }
    bool showFirstRequiredPresentationModal() const { return showFirstRequiredPresentationModal_; }
    void setShowFirstRequiredPresentationModal(bool v) { showFirstRequiredPresentationModal_ = v; }
    bool didAskUserData() const { return didAskUserData_; }
    void setDidAskUserData(bool v) { didAskUserData_ = v; }
    int64_t requireUserName() const { return requireUserName_; }
    void setRequireUserName(int64_t v) { requireUserName_ = v; }
    int64_t requireUserEmail() const { return requireUserEmail_; }
    void setRequireUserEmail(int64_t v) { requireUserEmail_ = v; }
    const std::vector<BITFeedbackMessageRef>& feedbackList() const { return feedbackList_; }
    const std::optional<std::string>& token() const { return token_; }
    void setToken(std::optional<std::string> v) { token_ = std::move(v); }
    const std::optional<platform::Date>& lastCheck() const { return lastCheck_; }
    void setLastCheck(std::optional<platform::Date> v) { lastCheck_ = v; }
    const std::optional<int64_t>& lastMessageID() const { return lastMessageID_; }
    void setLastMessageID(std::optional<int64_t> v) { lastMessageID_ = v; }
    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(std::optional<std::string> v) { userID_ = std::move(v); }
    const std::optional<std::string>& userName() const { return userName_; }
    void setUserName(std::optional<std::string> v) { userName_ = std::move(v); }
    const std::optional<std::string>& userEmail() const { return userEmail_; }
    void setUserEmail(std::optional<std::string> v) { userEmail_ = std::move(v); }
    bool networkRequestInProgress() const { return networkRequestInProgress_; }
    const std::string& settingsFile() const { return settingsFile_; }
    // Set by the list and compose screens while they are visible.
    const std::shared_ptr<platform::ui::ViewController>& currentFeedbackListViewController() const {
        return currentFeedbackListViewController_;
    }
    void setCurrentFeedbackListViewController(std::shared_ptr<platform::ui::ViewController> v) {
        currentFeedbackListViewController_ = std::move(v);
    }
    const std::shared_ptr<platform::ui::ViewController>& currentFeedbackComposeViewController() const {
        return currentFeedbackComposeViewController_;
    }
    void setCurrentFeedbackComposeViewController(std::shared_ptr<platform::ui::ViewController> v) {
        currentFeedbackComposeViewController_ = std::move(v);
    }

private:
    class AlertDelegate;
    bool updateUserDataItem(const char* account, const char* selector, std::optional<std::string>& field);
    std::string requestURL();
    platform::Bytes requestBody(const BITFeedbackMessage& message) const;
    void showNewMessageAlert();

    std::string settingsFile_;
    bool observersRegistered_ = false;
    bool didEnterBackgroundState_ = false;
    bool networkRequestInProgress_ = false;
    bool showAlertOnIncomingMessages_ = true;
    bool showFirstRequiredPresentationModal_ = true;
    bool disableFeedbackManager_ = false;
    bool didAskUserData_ = false;
    std::weak_ptr<BITRazereManagerDelegate> delegate_;
    int64_t requireUserName_ = BITFeedbackUserDataElementOptional;
    int64_t requireUserEmail_ = BITFeedbackUserDataElementOptional;
    std::vector<BITFeedbackMessageRef> feedbackList_;
    std::optional<std::string> token_;
    std::shared_ptr<platform::ui::ViewController> currentFeedbackListViewController_;
    std::shared_ptr<platform::ui::ViewController> currentFeedbackComposeViewController_;
    std::optional<platform::Date> lastCheck_;
    std::optional<int64_t> lastMessageID_;
    std::optional<std::string> userID_, userName_, userEmail_;
    std::shared_ptr<AlertDelegate> alertDelegate_;
    std::shared_ptr<platform::net::URLConnection> connection_;
};
