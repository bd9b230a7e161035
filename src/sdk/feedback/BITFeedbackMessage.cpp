// The thread's order: what still has to be sent (or failed) first, then the
// live thread, then archived messages, each group newest first.
#include "sdk/feedback/BITFeedbackMessage.h"

#include "platform/base/RunLoop.h"

using platform::Value;

// The decoding constructor skips these defaults, so an archive without a date or id is not handed
// today's date or id 0.
BITFeedbackMessage::BITFeedbackMessage() : date_(platform::RunLoop::main().date()), id_(0) {}

namespace {

void putString(platform::Dictionary& d, const char* key, const std::optional<std::string>& v) {
    // An unset string writes no key, while a set but empty one is written as "", so the two stay
    // distinct.
    if (v) d[key] = *v;
}

std::optional<std::string> readString(const Value& coder, const char* key) {
    if (auto s = coder[key].asString()) return *s;
    return std::nullopt;
}

// Lower groups come first. SendInProgress, Unread, Read and any status outside the enum fall into
// group 2, the live thread.
int statusGroup(int64_t status) {
    switch (status) {
    case BITFeedbackMessageStatusSendPending:
    case BITFeedbackMessageStatusInConflict: return 1;
    case BITFeedbackMessageStatusArchived: return 3;
    default: return 2;
    }
}

}  // namespace

Value BITFeedbackMessage::encodeWithCoder() const {
    platform::Dictionary d;
    putString(d, "text", text_);
    putString(d, "userID", userID_);
    putString(d, "name", name_);
    putString(d, "email", email_);
    if (date_) d["date"] = *date_;
    if (id_) d["id"] = *id_;
    // Status and userMessage are plain values without an unset state, so both keys are written
    // each time.
    d["status"] = status_;
    d["userMessage"] = userMessage_;
    putString(d, "token", token_);
    return Value(d);
}

std::shared_ptr<BITFeedbackMessage> BITFeedbackMessage::initWithCoder(const Value& coder) {
    auto m = std::shared_ptr<BITFeedbackMessage>(new BITFeedbackMessage(Decoded{}));
    m->text_ = readString(coder, "text");
    m->userID_ = readString(coder, "userID");
    m->name_ = readString(coder, "name");
    m->email_ = readString(coder, "email");
    if (auto date = coder["date"].asDate()) m->date_ = *date;
    // The type test keeps a missing id unset; reading it straight away would lose the difference
    // from a stored id 0.
    if (coder["id"].isNumber()) m->id_ = coder["id"].integerValue();
    m->status_ = coder["status"].integerValue();
    m->userMessage_ = coder["userMessage"].boolValue();
    m->token_ = readString(coder, "token");
    return m;
}

// The group decides before the date: a pending message dated 100 precedes a read one dated 200 (1
// < 2), while of two read messages the one dated 200 comes first. Equal or two unset dates give
// false both ways, as a strict sort order requires.
bool BITFeedbackMessage::orderedBefore(const BITFeedbackMessage& a, const BITFeedbackMessage& b) {
    int ga = statusGroup(a.status_), gb = statusGroup(b.status_);
    if (ga != gb) return ga < gb;
    // An unset date counts as the earliest.
    double da = a.date_ ? a.date_->secondsSince1970 : -1e300;
    double db = b.date_ ? b.date_->secondsSince1970 : -1e300;
    return da > db;
}
