// The feedback manager's exchange with the service: one request at a time,
// pending messages sent newest first, the thread fetched, and the answer
// merged by message id and client token.
//
// The answer is outside input. Every value is read with its expected JSON
// type; a value of another type counts as missing. A body that is not JSON
// fails the request and changes nothing stored. Requests follow no redirect:
// one is reported as an invalid status, and changes nothing either.
#include <sys/utsname.h>

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Json.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Utf8.h"
#include "platform/net/URLConnection.h"
#include "sdk/BITRazereAppClient.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackManager.h"

using platform::Value;

namespace {

// The same string goes into the Content-type header, into each part and into the closing line of
// requestBody; if one of them differed, the receiver could not split the body.
constexpr const char* kBoundary = "----FOO";

void postNotification(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

// A string value, or none when absent or of another type.
std::optional<std::string> stringFor(const Value& object, const char* key) {
    // Copies the string out, so the result does not depend on the parsed answer staying alive.
    if (auto s = object[key].asString()) return *s;
    return std::nullopt;
}

// A JSON number (not a boolean), or none.
std::optional<int64_t> integerFor(const Value& object, const char* key) {
    // Integers and reals both pass, and the result is read as an integer. Null, strings and
    // booleans give none, so an entry with such an id is skipped by the merge.
    const Value& v = object[key];
    if (v.type() != Value::Type::Integer && v.type() != Value::Type::Real) return std::nullopt;
    return v.integerValue();
}

// The kernel release from uname. If uname fails the result is empty, and requestBody still sends
// the field, with an empty value.
std::string systemVersion() {
    struct utsname name {};
    return uname(&name) == 0 ? std::string(name.release) : std::string();
}

}  // namespace

// The new-message alert answers through this, holding the manager weakly.
class BITFeedbackManager::AlertDelegate : public platform::ui::AlertViewDelegate {
public:
    explicit AlertDelegate(std::weak_ptr<BITRazereBaseManager> manager) : manager_(std::move(manager)) {}
    void alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) override {
        // The lock keeps the manager alive for the whole call. If it is already gone, the tap is
        // ignored. The cast holds because the pointer comes from a BITFeedbackManager's own
        // weak_from_this().
        if (auto self = std::static_pointer_cast<BITFeedbackManager>(manager_.lock()))
            self->alertViewDidDismissWithButtonIndex(alertView, buttonIndex);
    }

private:
    std::weak_ptr<BITRazereBaseManager> manager_;
};

// Sending takes precedence over fetching and loses nothing by it: the answer to a sent message
// runs through the same merge as the answer to a fetch. During a request the call is dropped, not
// queued.
void BITFeedbackManager::updateMessagesList() {
    if (networkRequestInProgress_) return;
    if (!messagesWithStatus(BITFeedbackMessageStatusSendPending).empty())
        submitPendingMessages();
    else
        fetchMessageUpdates();
}

void BITFeedbackManager::updateMessagesListIfRequired() {
    // With no successful check yet the last time counts as 1970, so an update is due. lastCheck_
    // moves when a thread is merged, so a failed request does not start a new 30 seconds. After a
    // check at 1000, a call at 1030 does nothing and one at 1031 updates.
    double last = lastCheck_ ? lastCheck_->secondsSince1970 : 0.0;
    if (platform::RunLoop::main().date().secondsSince1970 - last > 30.0) updateMessagesList();
}

void BITFeedbackManager::fetchMessageUpdates() {
    // With neither a message nor a thread token there is nothing to ask for. The finished
    // notification is still posted, so that a screen waiting for it can stop its loading
    // indicator.
    if (feedbackList_.empty() && !token_) {
        postNotification(BITRazereFeedbackMessagesLoadingFinished);
        return;
    }
    sendNetworkRequestWithHTTPMethod("GET", nullptr, [](const std::optional<platform::Error>&) {
        postNotification(BITRazereFeedbackMessagesLoadingFinished);
    });
}

// Sends one message per call. The remaining ones follow when updateMessageListFromResponse sees
// that this one was confirmed and schedules the next call.
void BITFeedbackManager::submitPendingMessages() {
    auto& loop = platform::RunLoop::main();
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    if (networkRequestInProgress_) {
        // Any number of calls during a request end in one retry.
        loop.cancelPreviousPerformRequests(this, "submitPendingMessages", Value());
        // Target, name and argument must equal those of the cancel above, or retries would pile
        // up. The follow-up scheduled after a merge uses the same key, so it is replaced too. If
        // the request is still running after 2 seconds, the retry lands here again and waits
        // another 2.
        loop.performAfterDelay(this, "submitPendingMessages", Value(), 2.0, [weak] {
            if (auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock())) self->submitPendingMessages();
        });
        return;
    }
    // Must run before the user's id, name and e-mail are copied to the message below. The save
    // that follows happens while the message still counts as pending.
    updateAppDefinedUserData();
    saveMessages();
    auto pending = messagesWithStatus(BITFeedbackMessageStatusSendPending);
    if (pending.empty()) return;
    auto message = pending.front();
    // This status is how the answer finds its message: both the merge and the 409 branch look for
    // messages in progress.
    message->setStatus(BITFeedbackMessageStatusSendInProgress);
    // Copies the values that are set; an absent one leaves what the message already holds.
    if (userID_) message->setUserID(userID_);
    if (userName_) message->setName(userName_);
    if (userEmail_) message->setEmail(userEmail_);
    // Without a thread token the message is sent with POST, with one it is sent with PUT.
    // requestURL makes the same distinction in the path, so both must see the same token_.
    sendNetworkRequestWithHTTPMethod(token_ ? "PUT" : "POST", message,
                                     [weak](const std::optional<platform::Error>& error) {
                                         auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock());
                                         // The message is already pending again when an error
                                         // arrives here; what this branch adds is the save, which
                                         // the failure paths leave out.
                                         if (error && self) {
                                             self->markSendInProgressMessagesAsPending();
                                             self->saveMessages();
                                         }
                                         postNotification(BITRazereFeedbackMessagesLoadingFinished);
                                     });
}

void BITFeedbackManager::submitMessageWithText(const std::string& text) {
    auto message = std::make_shared<BITFeedbackMessage>();
    message->setText(text);
    message->setStatus(BITFeedbackMessageStatusSendPending);
    // The client token is sent as message_token, and the merge compares it with the token of each
    // returned entry. It has to be set before sending, or the user's own message would come back
    // as a new one.
    message->setToken(uuidAsLowerCaseAndShortened());
    message->setUserMessage(true);
    feedbackList_.push_back(message);
    // If a request is running, the message stays pending and the retry picks it up.
    submitPendingMessages();
}

std::string BITFeedbackManager::requestURL() {
    // Looked up when not known yet, so that the query can name the newest message already held. If
    // there is still none, last_message_id is left out.
    if (!lastMessageID_) updateLastMessageID();
    const auto& bundle = platform::Bundle::main();
    // The path is appended without a separator, so serverURL() has to end in a slash. With app id
    // X, token abc and last id 42 the rest is "api/2/apps/X/feedback/abc?format=json" and so on,
    // ending in "&last_message_id=42"; without a token the path stops at "feedback".
    std::string url = serverURL();
    // The token is one path segment whatever it holds (a space, a slash).
    url += platform::format("api/2/apps/%@/feedback%@", encodedAppIdentifier(),
                            token_ ? "/" + bit_percentEscapedString(*token_) : std::string());
    url += platform::format("?format=json&bundle_version=%@&sdk=%@&sdk_version=%@%@",
                            bit_percentEscapedString(bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue()),
                            "RazereSDK", "3.5.7",
                            lastMessageID_ ? platform::format("&last_message_id=%li", long(*lastMessageID_))
                                           : std::string());
    return url;
}

platform::Bytes BITFeedbackManager::requestBody(const BITFeedbackMessage& message) const {
    const auto& bundle = platform::Bundle::main();
    auto localizations = bundle.preferredLocalizations();
    // Plain strings are sent even when empty. The last three are optional and are left out
    // entirely when the manager has no value, which differs from sending an empty name.
    std::vector<std::pair<std::string, std::optional<std::string>>> fields = {
        {"oem", "Apple"},
        {"os_version", systemVersion()},
        {"model", getDevicePlatform()},
        {"lang", localizations.empty() ? std::string() : localizations.front()},
        {"bundle_version", bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue()},
        {"text", message.text().value_or("")},
        {"message_token", message.token().value_or("")},
        {"install_string", bit_anonymousInstallationID()},
        {"user_string", userID_},
        {"name", userName_},
        {"email", userEmail_},
    };
    platform::Bytes body;
    for (const auto& [key, value] : fields) {
        if (!value) continue;
        auto part = BITRazereAppClient::dataWithPostValue(*value, key, kBoundary);
        body.insert(body.end(), part.begin(), part.end());
    }
    // Closes the multipart body: two dashes, the boundary, two dashes, here "------FOO--". Without
    // it the last part would have no end.
    std::string end = platform::format("--%@--\r\n", kBoundary);
    body.insert(body.end(), end.begin(), end.end());
    return body;
}

void BITFeedbackManager::sendNetworkRequestWithHTTPMethod(const std::string& httpMethod,
                                                          BITFeedbackMessageRef message, Completion completionHandler) {
    constexpr const char* method = "-[BITFeedbackManager sendNetworkRequestWithHTTPMethod:withMessage:completionHandler:]";
    // Set before the notification, so a listener that calls updateMessagesList in response finds a
    // request running and starts no second one.
    networkRequestInProgress_ = true;
    postNotification(BITRazereFeedbackMessagesLoadingStarted);

    platform::net::URLRequest request(requestURL(), platform::net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData,
                                      10.0);
    request.httpMethod = httpMethod;
    // Never to another place: a message carries the user's name and e-mail.
    request.followsRedirects = false;
    request.setValueForHTTPHeaderField("Razere/iOS", "User-Agent");
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    // A fetch passes no message and so has neither body nor content type.
    if (message) {
        request.setValueForHTTPHeaderField(platform::format("multipart/form-data; boundary=%@", kBoundary),
                                           "Content-type");
        request.httpBody = requestBody(*message);
    }
    BIT_DEBUG_LOG(method, "INFO: sending api request to %@", request.url);

    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    connection_ = platform::net::URLConnection::sendAsynchronousRequest(
        std::move(request), [weak, completionHandler](const std::optional<platform::net::HTTPURLResponse>& response,
                                                      const platform::Bytes& data,
                                                      const std::optional<platform::Error>& error) {
            // The strong pointer holds the manager until the handler ends. If the manager is gone,
            // the answer is dropped and the completion handler is not called.
            auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock());
            if (!self) return;
            // Released before anything below can start another request, whose connection would
            // otherwise be the one cleared.
            self->connection_.reset();
            // A missing response counts as a failure even without an error; the completion handler
            // then gets an unknown URL error.
            if (error || !response) {
                // Cleared before the error is reported and the completion handler runs, so either
                // may lead to a new request.
                self->networkRequestInProgress_ = false;
                platform::Error failure =
                    error ? *error : platform::Error(platform::net::kURLErrorDomain, platform::net::URLError::Unknown);
                self->reportError(failure);
                self->markSendInProgressMessagesAsPending();
                if (completionHandler) completionHandler(failure);
                return;
            }
            auto failure = self->handleResponse(response->statusCode, data);
            if (completionHandler) completionHandler(failure);
        });
}

// The result is set when the body fails to parse as JSON. A conflict, a 404, a redirect or a bad
// status value returns none, although the last two are passed to reportError.
std::optional<platform::Error> BITFeedbackManager::handleResponse(long statusCode, const platform::Bytes& body) {
    constexpr const char* method = "-[BITFeedbackManager sendNetworkRequestWithHTTPMethod:withMessage:completionHandler:]_block_invoke";
    networkRequestInProgress_ = false;
    auto& loop = platform::RunLoop::main();
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    std::optional<platform::Error> failure;
    if (statusCode == 409) {
        auto inProgress = messagesWithStatus(BITFeedbackMessageStatusSendInProgress);
        // Without a thread token, the token of the message just sent is adopted, so the fetch
        // below asks for a certain thread.
        if (!token_ && !inProgress.empty()) token_ = inProgress.front()->token();
        // Has to come before the general return to pending at the end, so that the message is no
        // longer in progress there and is not queued again.
        markSendInProgressMessagesAsInConflict();
        saveMessages();
        // The delay lets this handler and the completion handler finish before the fetch begins.
        loop.performAfterDelay(this, "fetchMessageUpdates", Value(), 0.2, [weak] {
            if (auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock())) self->fetchMessageUpdates();
        });
    } else if (statusCode == 404) {
        // No value means the service does not know the thread: the messages stay, but the token is
        // dropped.
        updateMessageListFromResponse(std::nullopt);
    } else if (statusCode >= 300 && statusCode < 400) {
        // A redirect (never followed) is no answer of the service's.
        reportError(platform::Error::withDescription(kBITFeedbackErrorDomain, 1, "Server returned invalid status."));
    } else if (!body.empty()) {
        std::string text(body.begin(), body.end());
        if (platform::isValidUtf8(text)) {
            BIT_DEBUG_LOG(method, "INFO: Received API response: %@", text);
            platform::Error parseError;
            auto json = platform::parseJson(text, &parseError);
            if (!json) {
                reportError(parseError);
                failure = parseError;
            } else if (!json->isDictionary()) {
                // Only an object carries a thread.
                reportError(platform::Error::withDescription(kBITFeedbackErrorDomain, 3, "Server returned empty response."));
            } else if (json->size() == 0) {
                reportError(platform::Error::withDescription(kBITFeedbackErrorDomain, 3, "Server returned empty response."));
            } else {
                BIT_DEBUG_LOG(method, "INFO: Received API response: %@", text);
                auto status = stringFor(*json, "status");
                // A missing status, or one that is not a string, passes as success; only a
                // different string is refused.
                if (status && *status != "success")
                    reportError(platform::Error::withDescription(kBITFeedbackErrorDomain, 1, "Server returned invalid status."));
                else
                    updateMessageListFromResponse(json);
            }
        }
    }
    // Whatever was not confirmed or marked as in conflict becomes pending again, so a later update
    // resends it. Confirmed messages already have the status read and are left alone.
    markSendInProgressMessagesAsPending();
    return failure;
}

void BITFeedbackManager::updateMessageListFromResponse(const std::optional<Value>& response) {
    if (!response) {
        // Must precede the loop, or the message being sent would be archived and not sent again.
        // Read, in progress, pending becomes archived, pending, pending.
        markSendInProgressMessagesAsPending();
        for (const auto& message : feedbackList_)
            if (message->status() != BITFeedbackMessageStatusSendPending)
                message->setStatus(BITFeedbackMessageStatusArchived);
        sortFeedbackList();
        // Without a token the next message goes out with POST and no token in its path.
        token_.reset();
        saveMessages();
        return;
    }
    const Value& answer = *response;
    auto token = stringFor(answer, "token");
    const Value& feedback = answer["feedback"];
    // An answer needs both the token and the feedback object. Otherwise the thread, its token and
    // the time of the last check stay as they were.
    if (!feedback.isDictionary() || !token) {
        markSendInProgressMessagesAsPending();
        saveMessages();
        return;
    }
    token_ = token;
    lastCheck_ = platform::RunLoop::main().date();
    auto sending = messagesWithStatus(BITFeedbackMessageStatusSendInProgress);
    // Counted before the merge changes any status, and including the messages being sent, so that
    // the comparison at the end shows whether one was confirmed.
    const size_t pendingBefore = messagesWithStatus(BITFeedbackMessageStatusSendPending).size() + sending.size();

    bool newMessage = false;
    if (auto entries = feedback["messages"].asArray()) {
        for (const Value& entry : *entries) {
            if (!entry.isDictionary()) continue;
            auto messageID = integerFor(entry, "id");
            if (!messageID) continue;
            // A message already held keeps its local status and text, and a thread sent again adds
            // no duplicates.
            if (messageWithID(*messageID)) continue;
            auto entryToken = stringFor(entry, "token");
            auto createdAt = stringFor(entry, "created_at");
            std::optional<platform::Date> date;
            if (createdAt) date = parseRFC3339Date(*createdAt);
            // The status is tested again for each entry because an earlier entry may have
            // confirmed a candidate and made it read; one message is thus not matched twice.
            BITFeedbackMessageRef confirmed;
            if (entryToken)
                for (const auto& candidate : sending)
                    if (candidate->status() == BITFeedbackMessageStatusSendInProgress && candidate->token() == entryToken) {
                        confirmed = candidate;
                        break;
                    }
            if (confirmed) {
                // The local message is kept and takes the service's id, by which later answers
                // recognise it. It does not count as new, so no alert follows.
                confirmed->setDate(date);
                confirmed->setId(*messageID);
                confirmed->setStatus(BITFeedbackMessageStatusRead);
                continue;
            }
            // The cleaned text is preferred, the plain one is the fallback, and an entry with
            // neither is skipped. An empty string counts as present.
            auto text = stringFor(entry, "clean_text");
            if (!text) text = stringFor(entry, "text");
            if (!text) continue;
            auto message = std::make_shared<BITFeedbackMessage>();
            message->setText(text);
            message->setName(stringFor(entry, "name").value_or(""));
            message->setEmail(stringFor(entry, "email").value_or(""));
            // A missing or unreadable date is replaced by the current time, so a received message
            // has a date when the list is sorted.
            message->setDate(date ? *date : platform::RunLoop::main().date());
            message->setId(*messageID);
            message->setStatus(BITFeedbackMessageStatusUnread);
            feedbackList_.push_back(message);
            newMessage = true;
        }
    }

    // Runs after the matching, which needs the in-progress status, and before the count below,
    // which must include the unconfirmed messages.
    markSendInProgressMessagesAsPending();
    sortFeedbackList();
    updateLastMessageID();

    if (newMessage) {
        auto last = lastMessageHavingID();
        // The newest message is the user's own: no news to tell. This ends
        // only the telling; the merge is still saved below.
        const bool ownMessage = userEmail_ && last && last->email() && *last->email() == *userEmail_;
        if (!ownMessage) {
            // The delegate's method is optional, so it is asked first. The alert does not depend
            // on the delegate; it is left out while a list or compose screen is current.
            if (auto delegate = this->delegate();
                delegate && delegate->respondsToSelector(BITFeedbackManagerDelegate::kDidReceiveNewFeedbackSelector))
                delegate->feedbackManagerDidReceiveNewFeedback(*this);
            if (showAlertOnIncomingMessages_ && !currentFeedbackListViewController_ &&
                !currentFeedbackComposeViewController_)
                showNewMessageAlert();
        }
    }

    const size_t pendingNow = messagesWithStatus(BITFeedbackMessageStatusSendPending).size();
    // Goes on only after progress. Two pending and one sending make 3 before; once one is
    // confirmed 2 remain, and the next is scheduled. If none was confirmed, 3 is not above 3 and
    // nothing is resent at once, which prevents a tight loop. From 1 to 0 there is nothing left to
    // send.
    if (pendingBefore > pendingNow && pendingNow > 0) {
        std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
        platform::RunLoop::main().performAfterDelay(this, "submitPendingMessages", Value(), 0.1, [weak] {
            if (auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock())) self->submitPendingMessages();
        });
    }
    saveMessages();
}

void BITFeedbackManager::showNewMessageAlert() {
    // Created once and reused for later alerts. The manager owns it and it points back weakly, so
    // the two do not keep each other alive.
    if (!alertDelegate_) alertDelegate_ = std::make_shared<AlertDelegate>(weak_from_this());
    auto alert = std::make_shared<platform::ui::AlertView>(
        bit_localizedString(std::string("RazereFeedbackNewMessageTitle")),
        bit_localizedString(std::string("RazereFeedbackNewMessageText")), alertDelegate_,
        bit_localizedString(std::string("RazereFeedbackIgnore")),
        std::vector<std::string>{bit_localizedString(std::string("RazereFeedbackShow"))});
    alert->show();
}

void BITFeedbackManager::alertViewDidDismissWithButtonIndex(platform::ui::AlertView& alertView, long buttonIndex) {
    // Show is the alert's one other button, so its index is the first. Ignore, or any other index,
    // does nothing.
    if (buttonIndex == alertView.firstOtherButtonIndex()) showFeedbackListView();
}
