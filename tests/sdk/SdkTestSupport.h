// Fixtures of the SDK's tests: a bundle of the test's own (Info.plist values,
// store build or not), a fresh SDK manager reading it, component managers that
// note when they start, and an empty SDK keychain service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "sdk/BITKeychainUtils.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/BITStoreUpdateManager.h"
#include "sdk/feedback/BITFeedbackManager.h"
#include "sdk/update/BITUpdateManager.h"
#include "support/TestSupport.h"

namespace sdktest {

inline const std::string kBetaIdentifier = "0123456789abcdef0123456789abcdef";
inline const std::string kLiveIdentifier = "fedcba9876543210fedcba9876543210";

// Which component manager started when (run-loop time).
struct StartJournal {
    std::vector<std::pair<std::string, double>> starts;
};

template <class Base>
class RecordingManager : public Base {
public:
    RecordingManager(std::string name, StartJournal* journal, const std::string& appIdentifier, bool isStore)
        : Base(appIdentifier, isStore), name_(std::move(name)), journal_(journal) {}
    void startManager() override { journal_->starts.emplace_back(name_, platform::RunLoop::main().now()); }

private:
    std::string name_;
    StartJournal* journal_;
};

template <class Base>
BITRazereManager::ComponentFactory recording(const std::string& name, StartJournal* journal) {
    return [=](const std::string& appIdentifier, bool isStore) -> std::shared_ptr<BITRazereBaseManager> {
        return std::make_shared<RecordingManager<Base>>(name, journal, appIdentifier, isStore);
    };
}

// A bundle folder with an Info.plist of the given values.
inline std::shared_ptr<platform::Bundle> makeBundle(const testsupport::TempDir& dir, platform::Dictionary info,
                                                    bool storeBuild) {
    if (!info.count("CFBundleIdentifier")) info["CFBundleIdentifier"] = "de.varnholt.expeditions";
    platform::writeFileAtomically(platform::appendPathComponent(dir.path(), "Info.plist"),
                                  platform::writePropertyListXML(platform::Value(info)));
    if (!storeBuild)
        platform::writeFileAtomically(platform::appendPathComponent(dir.path(), "embedded.mobileprovision"),
                                      std::string_view("profile"));
    return std::make_shared<platform::Bundle>(dir.path());
}

class SdkTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        std::optional<platform::Error> error;
        BITKeychainUtils::purgeItemsForServiceName(bit_keychainServiceName(), &error);
        BITRazereManager::ComponentFactories factories;
        factories.crash = recording<BITRazereBaseManager>("crash", &journal);
        factories.update = recording<BITUpdateManager>("update", &journal);
        factories.storeUpdate = recording<BITStoreUpdateManager>("storeUpdate", &journal);
        factories.feedback = recording<BITFeedbackManager>("feedback", &journal);
        BITRazereManager::setComponentFactories(factories);
        useBundle({}, false);
    }
    void TearDown() override {
        BITRazereManager::resetSharedRazereManagerForTesting();
        BITRazereManager::setComponentFactories(BITRazereManager::defaultComponentFactories());
        VirtualClockTest::TearDown();
    }
    // A fresh SDK manager reading a bundle of these values.
    std::shared_ptr<BITRazereManager> useBundle(platform::Dictionary info, bool storeBuild) {
        bundles.push_back(std::make_unique<testsupport::TempDir>());
        BITRazereManager::resetSharedRazereManagerForTesting(makeBundle(*bundles.back(), std::move(info), storeBuild));
        return BITRazereManager::sharedRazereManager();
    }
    std::shared_ptr<BITRazereManager> sdk() { return BITRazereManager::sharedRazereManager(); }

    StartJournal journal;
    std::vector<std::unique_ptr<testsupport::TempDir>> bundles;
};

}  // namespace sdktest
