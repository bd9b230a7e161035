// BITFeedbackMessage: one message of the feedback thread, a plain value
// holder; the feedback manager moves it through its statuses. Also the
// thread's ordering and the message's archived form (a dictionary of nine
// keys inside the manager's archive file).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

enum BITFeedbackMessageStatus : int64_t {
    BITFeedbackMessageStatusSendPending = 0,
    BITFeedbackMessageStatusInConflict = 1,
    BITFeedbackMessageStatusSendInProgress = 2,
    BITFeedbackMessageStatusUnread = 3,
    BITFeedbackMessageStatusRead = 4,
    BITFeedbackMessageStatusArchived = 5,
};

class BITFeedbackMessage {
public:
    // Date now (the main run loop's date), id 0, status 0, not the user's.
    BITFeedbackMessage();

    // The archived form: unset object properties are left out.
    platform::Value encodeWithCoder() const;
    // Missing keys give unset objects, status 0, NO; no default date or id.
    static std::shared_ptr<BITFeedbackMessage> initWithCoder(const platform::Value& coder);

    // True when a comes before b in the thread's order.
    static bool orderedBefore(const BITFeedbackMessage& a, const BITFeedbackMessage& b);

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> v) { text_ = std::move(v); }
    const std::optional<std::string>& userID() const { return userID_; }
    void setUserID(std::optional<std::string> v) { userID_ = std::move(v); }
    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> v) { name_ = std::move(v); }
    const std::optional<std::string>& email() const { return email_; }
    void setEmail(std::optional<std::string> v) { email_ = std::move(v); }
    const std::optional<platform::Date>& date() const { return date_; }
    void setDate(std::optional<platform::Date> v) { date_ = v; }
    const std::optional<int64_t>& id() const { return id_; }
    void setId(std::optional<int64_t> v) { id_ = v; }
    const std::optional<std::string>& token() const { return token_; }
    void setToken(std::optional<std::string> v) { token_ = std::move(v); }
    int64_t status() const { return status_; }
    void setStatus(int64_t v) { status_ = v; }
    bool userMessage() const { return userMessage_; }
    void setUserMessage(bool v) { userMessage_ = v; }

private:
    struct Decoded {};
    explicit BITFeedbackMessage(Decoded) {}

    std::optional<std::string> text_, userID_, name_, email_;
    std::optional<platform::Date> date_;
    std::optional<int64_t> id_;
    std::optional<std::string> token_;
    int64_t status_ = BITFeedbackMessageStatusSendPending;
    bool userMessage_ = false;
};

using BITFeedbackMessageRef = std::shared_ptr<BITFeedbackMessage>;
