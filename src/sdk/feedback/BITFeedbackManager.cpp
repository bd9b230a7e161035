// The feedback manager's state, its start, its archive file and keychain
// entries, the user's data and the operations on the message list. The
// exchange with the service lives in BITFeedbackManager+Exchange.cpp.
#include "sdk/feedback/BITFeedbackManager.h"

#include <algorithm>
#include <cctype>

#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Uuid.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"
#include "sdk/feedback/BITFeedbackComposeViewController.h"
#include "sdk/feedback/BITFeedbackListViewController.h"

using platform::Value;

namespace {

// The user ID, name, e-mail and token keys serve twice: as keychain accounts that saveMessages
// writes, and as archive keys that loadMessages still reads. A changed string loses what is
// already stored under it.
constexpr const char* kUserDataAskedKey = "RazereFeedbackUserDataAsked";
constexpr const char* kAppIDKey = "RazereFeedbackAppID";
constexpr const char* kDateOfLastCheckKey = "RazereFeedbackDateOfLastCheck";
constexpr const char* kLastMessageIDKey = "RazereFeedbackLastMessageID";
constexpr const char* kMessagesKey = "RazereFeedbackMessages";
constexpr const char* kUserIDKey = "RazereFeedbackuserID";
constexpr const char* kNameKey = "RazereFeedbackName";
constexpr const char* kEmailKey = "RazereFeedbackEmail";
constexpr const char* kTokenKey = "RazereFeedbackToken";

}  // namespace

BITFeedbackManager::BITFeedbackManager()
    : settingsFile_(platform::appendPathComponent(bit_sdkSettingsFolder(), "BITFeedbackManager.plist")) {}

BITFeedbackManager::BITFeedbackManager(std::string appIdentifier, bool isAppStoreEnvironment)
    : BITRazereBaseManager(std::move(appIdentifier), isAppStoreEnvironment),
      settingsFile_(platform::appendPathComponent(bit_sdkSettingsFolder(), "BITFeedbackManager.plist")) {}

// Unlike stopManager, destruction saves nothing. endWork can run here because it uses the raw this
// pointer; shared_from_this would throw by now.
BITFeedbackManager::~BITFeedbackManager() { endWork(); }

void BITFeedbackManager::endWork() {
    unregisterObservers();
    // Delayed calls are keyed by this raw pointer, so they have to be gone before the object is.
    platform::RunLoop::main().cancelPreviousPerformRequests(this);
    if (connection_) connection_->cancel();
}

void BITFeedbackManager::stopManager() {
    // The request is cancelled before any status changes, so messages are not set back to pending
    // while their request is still running.
    endWork();
    // A message cut off on its way, and those written meanwhile that wait for
    // the retry, are stored to be sent at the next start.
    markSendInProgressMessagesAsPending();
    if (!messagesWithStatus(BITFeedbackMessageStatusSendPending).empty()) saveMessages();
}

// --- Life cycle ---

void BITFeedbackManager::startManager() {
    if (disableFeedbackManager_) return;
    registerObservers();
    if (platform::ui::Application::sharedApplication().applicationState() == platform::ui::ApplicationState::Active) {
        // didBecomeActiveActions does nothing unless this flag is set. When the app is already
        // active at start, the flag is set by hand so that the first refresh runs without a trip
        // through the background.
        didEnterBackgroundState_ = true;
        didBecomeActiveActions();
    }
}

void BITFeedbackManager::registerObservers() {
    // A repeated start must not add the three observers a second time. unregisterObservers clears
    // the flag, so a stopped manager can register again.
    if (observersRegistered_) return;
    observersRegistered_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The callbacks hold a weak reference, so they neither keep the manager alive nor call into
    // one that is gone. This works only if a shared_ptr owns the manager; otherwise the reference
    // is empty and the callbacks do nothing.
    std::weak_ptr<BITRazereBaseManager> weak = weak_from_this();
    auto call = [weak](void (BITFeedbackManager::*action)()) {
        return [weak, action](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<BITFeedbackManager>(weak.lock())) ((*self).*action)();
        };
    };
    center.addObserver(this, platform::ui::kApplicationDidEnterBackgroundNotification, nullptr,
                       call(&BITFeedbackManager::didEnterBackgroundActions));
    center.addObserver(this, platform::ui::kApplicationDidBecomeActiveNotificationName, nullptr,
                       call(&BITFeedbackManager::didBecomeActiveActions));
    // Reachability passes through the same gate as activation: once the background flag has been
    // used up, this notification starts no refresh.
    center.addObserver(this, BITRazereNetworkDidBecomeReachableNotification, nullptr,
                       call(&BITFeedbackManager::didBecomeActiveActions));
}

void BITFeedbackManager::unregisterObservers() {
    if (!observersRegistered_) return;
    observersRegistered_ = false;
    platform::NotificationCenter::defaultCenter().removeObserver(this);
}

void BITFeedbackManager::didEnterBackgroundActions() {
    // The flag takes the application's real state at this moment, so it can also be cleared here.
    didEnterBackgroundState_ = platform::ui::Application::sharedApplication().applicationState() ==
                               platform::ui::ApplicationState::Background;
}

void BITFeedbackManager::didBecomeActiveActions() {
    // One trip to the background allows one refresh. Background, active, active again refreshes
    // once, since the first activation clears the flag.
    if (disableFeedbackManager_ || !didEnterBackgroundState_) return;
    didEnterBackgroundState_ = false;
    // A filled list in memory may be newer than the archive, and loading would replace it, so only
    // the user data is refreshed then. loadMessages refreshes the user data itself.
    if (feedbackList_.empty())
        loadMessages();
    else
        updateAppDefinedUserData();
    updateMessagesList();
}

// --- User data ---

bool BITFeedbackManager::updateUserDataItem(const char* account, const char* selector,
                                            std::optional<std::string>& field) {
    // The keychain value is only the default. A delegate that responds to the selector replaces it
    // outright: with "Ann" in the keychain and no value from the delegate, the result is no value.
    std::optional<std::string> value = stringValueFromKeychainForKey(std::string(account));
    auto sdk = BITRazereManager::sharedRazereManager();
    if (auto delegate = sdk->delegate(); delegate && delegate->respondsToSelector(selector)) {
        // The view makes the comparisons below go by text, not by pointer. Any selector other than
        // the first two is taken as the e-mail one.
        std::string_view s = selector;
        if (s == BITRazereManagerDelegate::kUserIDSelector)
            value = delegate->userIDForRazereManager(*sdk, *this);
        else if (s == BITRazereManagerDelegate::kUserNameSelector)
            value = delegate->userNameForRazereManager(*sdk, *this);
        else
            value = delegate->userEmailForRazereManager(*sdk, *this);
    }
    // Without a value the field keeps what it had, and false tells loadMessages to fall back on
    // stored data.
    if (!value) return false;
    field = std::move(value);
    return true;
}

bool BITFeedbackManager::updateUserIDUsingKeychainAndDelegate() {
    return updateUserDataItem("BITRazereMetaUserID", BITRazereManagerDelegate::kUserIDSelector, userID_);
}

bool BITFeedbackManager::updateUserNameUsingKeychainAndDelegate() {
    if (!updateUserDataItem("BITRazereMetaUserName", BITRazereManagerDelegate::kUserNameSelector, userName_))
        return false;
    // A name supplied by the app is not to be asked for. The setting stays this way until
    // setRequireUserName changes it, even if a later lookup finds no name.
    requireUserName_ = BITFeedbackUserDataElementDontShow;
    return true;
}

bool BITFeedbackManager::updateUserEmailUsingKeychainAndDelegate() {
    if (!updateUserDataItem("BITRazereMetaUserEmail", BITRazereManagerDelegate::kUserEmailSelector, userEmail_))
        return false;
    requireUserEmail_ = BITFeedbackUserDataElementDontShow;
    return true;
}

// The three results can be ignored: each call that finds a value has already set its field and,
// for name and e-mail, its requirement.
void BITFeedbackManager::updateAppDefinedUserData() {
    updateUserIDUsingKeychainAndDelegate();
    updateUserNameUsingKeychainAndDelegate();
    updateUserEmailUsingKeychainAndDelegate();
    // Nothing is left to ask.
    if (requireUserName_ == BITFeedbackUserDataElementDontShow && requireUserEmail_ == BITFeedbackUserDataElementDontShow)
        didAskUserData_ = false;
}

// True if at least one of the two may be asked for: name DontShow and e-mail Optional gives true.
// Like the next two queries, it first refreshes the user data and so can change state.
bool BITFeedbackManager::askManualUserDataAvailable() {
    updateAppDefinedUserData();
    return requireUserName_ != BITFeedbackUserDataElementDontShow ||
           requireUserEmail_ != BITFeedbackUserDataElementDontShow;
}

// Only Required fields count, so a missing Optional name gives false. An empty string counts as
// present, since the test is whether the optional holds a value.
bool BITFeedbackManager::requireManualUserDataMissing() {
    updateAppDefinedUserData();
    return (requireUserName_ == BITFeedbackUserDataElementRequired && !userName_) ||
           (requireUserEmail_ == BITFeedbackUserDataElementRequired && !userEmail_);
}

// Values supplied by the app do not count, because finding them sets DontShow. With a name from
// the app and an Optional e-mail not yet given, the result is false.
bool BITFeedbackManager::isManualUserDataAvailable() {
    updateAppDefinedUserData();
    return (requireUserName_ != BITFeedbackUserDataElementDontShow && userName_) ||
           (requireUserEmail_ != BITFeedbackUserDataElementDontShow && userEmail_);
}

void BITFeedbackManager::updateDidAskUserData() {
    if (didAskUserData_) return;
    didAskUserData_ = true;
    saveMessages();
}

// --- Persistence ---

void BITFeedbackManager::loadMessages() {
    // These lookups come before the early returns, so the user data is refreshed even without an
    // archive. The results are kept because a value found here outranks a stored one.
    const bool userIDFound = updateUserIDUsingKeychainAndDelegate();
    const bool userNameFound = updateUserNameUsingKeychainAndDelegate();
    const bool userEmailFound = updateUserEmailUsingKeychainAndDelegate();

    if (!platform::fileExists(settingsFile_)) return;
    auto bytes = platform::readFile(settingsFile_);
    if (!bytes) return;
    auto archive = platform::parsePropertyList(*bytes);
    if (!archive || !archive->isDictionary()) return;
    const Value& root = *archive;

    struct OldItem {
        bool found;
        const char* key;
        std::optional<std::string>* field;
    };
    for (const OldItem& item : {OldItem{userIDFound, kUserIDKey, &userID_}, OldItem{userNameFound, kNameKey, &userName_},
                                OldItem{userEmailFound, kEmailKey, &userEmail_}}) {
        // An archive that still holds the value has it moved into the keychain; saveMessages does
        // not write these keys to the archive, so the next save drops them there. The field is
        // then read back from the keychain, and becomes empty if nothing is there.
        if (item.found) continue;
        if (auto old = root[item.key].asString()) {
            *item.field = *old;
            addStringValueToKeychain(*old, std::string(item.key));
        }
        *item.field = stringValueFromKeychainForKey(std::string(item.key));
    }

    // Presence alone counts, which matches saveMessages: it writes the key only when the flag is
    // true.
    if (root.contains(kUserDataAskedKey)) didAskUserData_ = true;
    if (auto old = root[kTokenKey].asString()) addStringValueToKeychain(*old, std::string(kTokenKey));
    token_ = stringValueFromKeychainForKey(std::string(kTokenKey));
    // The token belongs to one app identifier. If the archive says "A" and the manager runs as
    // "B", the token is dropped from memory; an archive without an identifier keeps it.
    if (auto appID = root[kAppIDKey].asString(); appID && *appID != appIdentifier()) token_.reset();
    if (auto date = root[kDateOfLastCheckKey].asDate()) lastCheck_ = *date;
    if (root[kLastMessageIDKey].isNumber()) lastMessageID_ = root[kLastMessageIDKey].integerValue();

    // Without a message array the current list stays and no notification goes out. With one, the
    // list is replaced, and entries that are not dictionaries are skipped.
    if (auto messages = root[kMessagesKey].asArray()) {
        feedbackList_.clear();
        for (const Value& coded : *messages)
            if (coded.isDictionary()) feedbackList_.push_back(BITFeedbackMessage::initWithCoder(coded));
        // Sorted before the notification, so that observers read the list in its final order.
        sortFeedbackList();
        platform::NotificationCenter::defaultCenter().post(BITRazereFeedbackMessagesLoadingFinished);
    }
    // An archive without a date reads as a check long ago, so lastCheck_ holds a value after every
    // load that gets this far.
    if (!lastCheck_) lastCheck_ = kBITDistantPast;
}

void BITFeedbackManager::saveMessages() {
    sortFeedbackList();
    platform::Dictionary archive;
    if (didAskUserData_) archive[kUserDataAskedKey] = true;
    if (token_) addStringValueToKeychain(*token_, std::string(kTokenKey));
    if (!appIdentifier().empty()) archive[kAppIDKey] = appIdentifier();
    // These accounts differ from the BITRazereMeta ones that updateUserDataItem reads, so saving
    // does not overwrite those entries.
    if (userID_) addStringValueToKeychain(*userID_, std::string(kUserIDKey));
    if (userName_) addStringValueToKeychain(*userName_, std::string(kNameKey));
    if (userEmail_) addStringValueToKeychain(*userEmail_, std::string(kEmailKey));
    if (lastCheck_) archive[kDateOfLastCheckKey] = *lastCheck_;
    if (lastMessageID_) archive[kLastMessageIDKey] = *lastMessageID_;
    platform::Array messages;
    for (const auto& message : feedbackList_) messages.push_back(message->encodeWithCoder());
    // Written even when the list is empty, so that deleted messages do not come back at the next
    // load.
    archive[kMessagesKey] = std::move(messages);
    // Written to a side file and renamed over the old one: a crash mid-write
    // leaves the previous thread in place.
    platform::createDirectory(bit_sdkSettingsFolder());
    platform::writeFileAtomically(settingsFile_, platform::writePropertyListBinary(Value(std::move(archive))));
}

// --- Message list ---

BITFeedbackMessageRef BITFeedbackManager::messageAtIndex(size_t index) const {
    return index < feedbackList_.size() ? feedbackList_[index] : nullptr;
}

BITFeedbackMessageRef BITFeedbackManager::messageWithID(int64_t messageID) const {
    for (const auto& message : feedbackList_)
        if (message->id() && *message->id() == messageID) return message;
    return nullptr;
}

// The result is a separate vector, so callers can change statuses and sort the list while walking
// through it.
std::vector<BITFeedbackMessageRef> BITFeedbackManager::messagesWithStatus(int64_t status) const {
    std::vector<BITFeedbackMessageRef> found;
    for (const auto& message : feedbackList_)
        if (message->status() == status) found.push_back(message);
    return found;
}

// "Last" rests on the sort order: this is the first entry with a nonzero ID. For IDs none, 0, 42,
// 41 it returns 42.
BITFeedbackMessageRef BITFeedbackManager::lastMessageHavingID() const {
    for (const auto& message : feedbackList_)
        if (message->id() && *message->id() != 0) return message;
    return nullptr;
}

void BITFeedbackManager::updateLastMessageID() {
    auto last = lastMessageHavingID();
    // With no such message the stored ID stays, so emptying the list does not reset it.
    if (last && (!lastMessageID_ || *lastMessageID_ != *last->id())) lastMessageID_ = *last->id();
}

// A message's status decides its place in the list, so the list is sorted
// again whenever one changes; no later save is needed for the order to hold.
void BITFeedbackManager::markSendInProgressMessagesAsPending() {
    auto sending = messagesWithStatus(BITFeedbackMessageStatusSendInProgress);
    for (const auto& message : sending) message->setStatus(BITFeedbackMessageStatusSendPending);
    if (!sending.empty()) sortFeedbackList();
}

// Messages marked here no longer match SendPending, so a search for pending messages passes them
// over.
void BITFeedbackManager::markSendInProgressMessagesAsInConflict() {
    auto sending = messagesWithStatus(BITFeedbackMessageStatusSendInProgress);
    for (const auto& message : sending) message->setStatus(BITFeedbackMessageStatusInConflict);
    if (!sending.empty()) sortFeedbackList();
}

void BITFeedbackManager::sortFeedbackList() {
    // Stable, so messages that orderedBefore ranks as equal keep their relative order however
    // often the list is sorted.
    std::stable_sort(feedbackList_.begin(), feedbackList_.end(),
                     [](const BITFeedbackMessageRef& a, const BITFeedbackMessageRef& b) {
                         return BITFeedbackMessage::orderedBefore(*a, *b);
                     });
}

bool BITFeedbackManager::deleteMessageAtIndex(size_t index) {
    // Also covers the empty list, where every index is out of range. A successful deletion is
    // saved at once.
    if (index >= feedbackList_.size()) return false;
    feedbackList_.erase(feedbackList_.begin() + long(index));
    saveMessages();
    return true;
}

void BITFeedbackManager::deleteAllMessages() {
    feedbackList_.clear();
    saveMessages();
}

std::string BITFeedbackManager::uuidString() { return platform::newUuidString(); }

std::string BITFeedbackManager::uuidAsLowerCaseAndShortened() {
    std::string shortened;
    // Turns "1F2E-9A" into "1f2e9a". The cast matters because tolower is undefined for negative
    // char values other than EOF.
    for (char c : uuidString())
        if (c != '-') shortened += char(std::tolower(static_cast<unsigned char>(c)));
    return shortened;
}

// --- Screens ---

std::shared_ptr<platform::ui::ViewController> BITFeedbackManager::feedbackListViewController(bool modal) {
    // Throws std::bad_weak_ptr unless a shared_ptr already owns the manager.
    auto self = std::static_pointer_cast<BITFeedbackManager>(shared_from_this());
    return std::make_shared<BITFeedbackListViewController>(platform::ui::TableViewStyle::Grouped, modal, self);
}

std::shared_ptr<BITFeedbackComposeViewController> BITFeedbackManager::feedbackComposeViewController() {
    auto compose = std::make_shared<BITFeedbackComposeViewController>(
        std::static_pointer_cast<BITFeedbackManager>(shared_from_this()));
    // The cast gives null if the manager's delegate is gone or does not implement the compose
    // interface.
    compose->setDelegate(std::dynamic_pointer_cast<BITFeedbackComposeViewControllerDelegate>(delegate()));
    return compose;
}

void BITFeedbackManager::showFeedbackListView() {
    constexpr const char* method = "-[BITFeedbackManager showFeedbackListView]";
    if (currentFeedbackListViewController_) {
        BIT_DEBUG_LOG(method, "INFO: update view already visible, aborting");
        return;
    }
    // feedbackListViewController is virtual, so an override may return null; nothing is shown
    // then.
    if (auto screen = feedbackListViewController(true)) showView(screen);
}

void BITFeedbackManager::showFeedbackComposeView() {
    constexpr const char* method = "-[BITFeedbackManager showFeedbackComposeView]";
    if (currentFeedbackComposeViewController_) {
        BIT_DEBUG_LOG(method, "INFO: update view already visible, aborting");
        return;
    }
    showView(feedbackComposeViewController());
}
