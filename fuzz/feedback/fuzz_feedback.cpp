// Untrusted bytes as the feedback service's answer, read and merged into a
// thread that holds a confirmed message, a received one and one being sent.
// Whatever the answer, the merge must keep the thread's invariants: nothing
// is left sending, messages from the service are not the user's own, and the
// list stays in its order.
#include <cstdlib>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "sdk/feedback/BITFeedbackManager.h"

namespace {

const std::string kSeedAnswer =
    R"({"status":"success","token":"T","feedback":{"messages":[)"
    R"({"id":1,"text":"hi","name":"A","email":"a@x","created_at":"2026-05-06T07:08:09Z"},)"
    R"({"id":2,"clean_text":"yo","created_at":"2026-05-07T07:08:09Z"}]}})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        platform::RunLoop::main().adoptCurrentThread();
        platform::RunLoop::main().useVirtualClock();
        return true;
    }();
    (void)ready;
    auto manager = std::make_shared<BITFeedbackManager>("0123456789abcdef0123456789abcdef", false);
    manager->setShowAlertOnIncomingMessages(false);
    manager->handleResponse(200, platform::Bytes(kSeedAnswer.begin(), kSeedAnswer.end()));
    // Nothing listens on port 1; the answer below stands in for the one this
    // request would get.
    manager->setServerURL("http://127.0.0.1:1/");
    manager->submitMessageWithText("pending");

    manager->handleResponse(200, platform::Bytes(data, data + size));
    for (const auto& message : manager->feedbackList()) {
        if (message->status() == BITFeedbackMessageStatusSendInProgress) std::abort();
        if (message->status() == BITFeedbackMessageStatusUnread && message->userMessage()) std::abort();
    }
    for (size_t i = 1; i < manager->numberOfMessages(); ++i)
        if (BITFeedbackMessage::orderedBefore(*manager->messageAtIndex(i), *manager->messageAtIndex(i - 1)))
            std::abort();
    platform::removeItem(manager->settingsFile());
    return 0;
}
