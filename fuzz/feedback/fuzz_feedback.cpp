// Untrusted bytes as the feedback service's answer, read and merged into a
// thread that holds a confirmed message, a received one and one being sent.
// Whatever the answer, the merge must keep the thread's invariants: nothing
// is left sending, messages from the service are not the user's own, and the
// list stays in its order.
//
// The thread is made once (its sending message needs a request that goes
// out; its token is then fixed as "pendingtoken") and kept as the manager's
// own archive; each input starts from a fresh
// manager that loads that archive, so no input pays for a request or for a
// disk that flushes (the app home lies in shared memory when there is some).
// The answer is JSON: the dictionary holds the keys the reader looks for, and
// the seeds cover each of its branches.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "sdk/feedback/BITFeedbackManager.h"
#include "support/FuzzDefaults.h"

namespace {

constexpr const char* kAppIdentifier = "0123456789abcdef0123456789abcdef";
constexpr const char* kPendingToken = "pendingtoken";

const std::string kSeedAnswer =
    R"({"status":"success","token":"T","feedback":{"messages":[)"
    R"({"id":1,"text":"hi","name":"A","email":"a@x","created_at":"2026-05-06T07:08:09Z"},)"
    R"({"id":2,"clean_text":"yo","created_at":"2026-05-07T07:08:09Z"}]}})";

// The thread every input starts from, as the manager's archive holds it.
const platform::Bytes& threadArchive() {
    static const platform::Bytes archive = [] {
        platform::RunLoop::main().adoptCurrentThread();
        platform::RunLoop::main().useVirtualClock();
        const std::string shared = "/dev/shm";
        std::string home = (std::filesystem::is_directory(shared) ? shared : std::filesystem::temp_directory_path().string()) +
                           "/vnh-fuzz-feedback-" + std::to_string(::getpid());
        std::filesystem::create_directories(home);
        setenv("VNH_HOME", home.c_str(), 1);
        static const std::string made = home;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(made, ignored);
        });
        auto manager = std::make_shared<BITFeedbackManager>(kAppIdentifier, false);
        manager->setShowAlertOnIncomingMessages(false);
        manager->handleResponse(200, platform::Bytes(kSeedAnswer.begin(), kSeedAnswer.end()));
        // Nothing listens on port 1; the message stays "sending" in the archive.
        manager->setServerURL("http://127.0.0.1:1/");
        manager->submitMessageWithText("pending");
        manager->saveMessages();
        auto bytes = platform::readFile(manager->settingsFile());
        auto archive = bytes ? platform::parsePropertyList(*bytes) : std::nullopt;
        if (!archive) std::abort();
        // The sending message's token is random; a fixed one lets the seeds
        // and the dictionary confirm it.
        for (platform::Value& message : archive->dictionary()["RazereFeedbackMessages"].array())
            if (message["status"].integerValue() == BITFeedbackMessageStatusSendInProgress)
                message.dictionary()["token"] = platform::Value(kPendingToken);
        return platform::writePropertyListXML(*archive);
    }();
    return archive;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    threadArchive();
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=4096"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LogCapture quiet;
    auto manager = std::make_shared<BITFeedbackManager>(kAppIdentifier, false);
    manager->setShowAlertOnIncomingMessages(false);
    if (!platform::writeFileAtomically(manager->settingsFile(), threadArchive())) std::abort();
    manager->loadMessages();

    manager->handleResponse(200, platform::Bytes(data, data + size));
    for (const auto& message : manager->feedbackList()) {
        if (message->status() == BITFeedbackMessageStatusSendInProgress) std::abort();
        if (message->status() == BITFeedbackMessageStatusUnread && message->userMessage()) std::abort();
    }
    for (size_t i = 1; i < manager->numberOfMessages(); ++i)
        if (BITFeedbackMessage::orderedBefore(*manager->messageAtIndex(i), *manager->messageAtIndex(i - 1)))
            std::abort();
    return 0;
}
