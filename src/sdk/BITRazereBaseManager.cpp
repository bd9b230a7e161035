/*
 * Gives the component managers their shared tools, of which presenting a screen is the most
 * involved. showView picks a parent controller, from the delegate or the visible window, wraps the
 * screen in a styled navigation controller and presents it, or lays its view straight on the
 * window when there is no parent. The executable's UUID comes from walking the notes of the loaded
 * main image, with the record parsing kept in a static method that works on any buffer. The
 * keychain wrappers share one service name and keep error details to themselves.
 */
#include "sdk/BITRazereBaseManager.h"

#include <elf.h>
#include <link.h>
#include <sys/utsname.h>

#include <cstring>

#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "sdk/BITKeychainUtils.h"
#include "sdk/BITRazereBaseViewController.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/BITRazereHelper.h"
#include "sdk/BITRazereManager.h"

using namespace platform::ui;

BITRazereBaseManager::BITRazereBaseManager() : serverURL_(bit_defaultServerURL()) {
    rfc3339Formatter_.setLocale("en_US_POSIX");
    // The quoted parts, the Z among them, are literal text, so the pattern itself reads no time
    // zone; that is why GMT is set separately. The fixed locale keeps the user's regional settings
    // from changing how the digits are read.
    rfc3339Formatter_.setDateFormat("yyyy'-'MM'-'dd'T'HH':'mm':'ss'Z'");
    rfc3339Formatter_.setTimeZone(platform::TimeZone::gmt());
}

BITRazereBaseManager::BITRazereBaseManager(std::string appIdentifier, bool isAppStoreEnvironment)
    : BITRazereBaseManager() {
    // The default constructor has already run by delegation, so the server URL and the date
    // formatter are set up here too.
    appIdentifier_ = std::move(appIdentifier);
    isAppStoreEnvironment_ = isAppStoreEnvironment;
}

void BITRazereBaseManager::reportError(const platform::Error& error) {
    BIT_DEBUG_LOG("-[BITRazereBaseManager reportError:]", "ERROR: %@", error.localizedDescription());
}

std::string BITRazereBaseManager::encodedAppIdentifier() const { return bit_escapedAppIdentifier(appIdentifier_); }

bool BITRazereBaseManager::isPreiOS7Environment() const { return bit_runsBelowIOS7(); }

std::string BITRazereBaseManager::getDevicePlatform() const {
    struct utsname name {};
    if (uname(&name) != 0) return "";
    return name.machine;
}

// Walks the records one after another; name and descriptor are each padded to four bytes. For a
// 12-byte header with a 4-byte name and a 20-byte descriptor, the name starts at 12, the
// descriptor at 16 and the next record at 36.
std::string BITRazereBaseManager::uuidStringFromNotes(const uint8_t* notes, size_t size) {
    auto align4 = [](size_t n) { return (n + 3) & ~size_t(3); };
    size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        // Copied out because the buffer need not be aligned for the header type.
        std::memcpy(&header, notes + offset, sizeof header);
        size_t nameAt = offset + sizeof header;
        size_t descAt = nameAt + align4(header.n_namesz);
        size_t next = descAt + align4(header.n_descsz);
        // The first test must come first: it keeps size - descAt from wrapping below zero.
        // Together they also cover the name bytes compared next. A record that runs past the
        // buffer ends the whole search with "".
        if (descAt > size || header.n_descsz > size - descAt) return "";
        // The length 4 counts the terminating zero of "GNU", which memcmp compares as well. A
        // build id under 16 bytes is passed over, and a longer one, such as 20 bytes, is cut to
        // its first 16.
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            std::memcmp(notes + nameAt, "GNU", 4) == 0 && header.n_descsz >= 16) {
            std::string text;
            for (size_t i = 0; i < 16; ++i) text += platform::format("%02x", unsigned(notes[descAt + i]));
            return text;
        }
        offset = next;
    }
    return "";
}

std::string BITRazereBaseManager::executableUUID() const {
    std::string uuid;
    // The first image reported is the main executable.
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
            // The callback is a plain function pointer and can capture nothing, so the result
            // string travels through the data argument.
            auto& result = *static_cast<std::string*>(data);
            // An image may have several note segments, so the loop goes on until one yields a
            // build id.
            for (int i = 0; i < info->dlpi_phnum && result.empty(); ++i) {
                const auto& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_NOTE) continue;
                // Segment addresses are relative to where the image was loaded; adding the load
                // base gives the place in memory.
                result = uuidStringFromNotes(reinterpret_cast<const uint8_t*>(info->dlpi_addr + segment.p_vaddr),
                                             segment.p_memsz);
            }
            // A non-zero return stops the iteration. Otherwise, for an executable without a build
            // id, the id of a later library would be reported instead.
            return 1;
        },
        &uuid);
    return uuid;
}

std::optional<platform::Date> BITRazereBaseManager::parseRFC3339Date(const std::string& text) const {
    auto date = rfc3339Formatter_.dateFromString(text);
    if (!date)
        BIT_DEBUG_LOG("-[BITRazereBaseManager parseRFC3339Date:]", "INFO: Invalid date '%@' string: %@", text,
                      "not in the form yyyy-MM-ddTHH:mm:ssZ");
    return date;
}

std::shared_ptr<Window> BITRazereBaseManager::findVisibleWindow() const {
    auto keyWindow = Application::sharedApplication().keyWindow();
    // With no key window the result is null and the window list is not consulted; the search below
    // serves only a hidden key window.
    if (!keyWindow || !keyWindow->isHidden()) return keyWindow;
    for (const auto& window : Application::sharedApplication().windows()) {
        if (window->isHidden() || !ViewController::rootViewController(*window)) continue;
        BIT_DEBUG_LOG("-[BITRazereBaseManager findVisibleWindow]", "INFO: UIWindow with rootViewController found: %@",
                      window->description());
        return window;
    }
    // Nothing better was found, so the hidden key window itself is returned.
    return keyWindow;
}

std::shared_ptr<NavigationController> BITRazereBaseManager::customNavigationControllerWithRootViewController(
    std::shared_ptr<ViewController> root, ModalPresentationStyle style) const {
    (void)style;  // the manager's own style rules
    auto navigation = std::make_shared<NavigationController>(std::move(root));
    navigation->navigationBar()->setBarStyle(barStyle_);
    // Without a tint of its own the bar gets this blue (0, 122, 255) rather than staying untinted.
    navigation->navigationBar()->setTintColor(
        navigationBarTintColor_.value_or(Color::rgba(0.0, 122.0 / 255, 1.0, 1.0)));
    navigation->setModalPresentationStyle(modalPresentationStyle_);
    return navigation;
}

void BITRazereBaseManager::showView(std::shared_ptr<ViewController> viewController) {
    constexpr const char* method = "-[BITRazereBaseManager showView:]";
    std::shared_ptr<ViewController> parent;
    auto sdk = BITRazereManager::sharedRazereManager();
    // The delegate has first say. If it does not respond, or responds with null, the visible
    // window's root controller is used below. Either way the parent is then followed up to the
    // topmost presented controller.
    if (auto delegate = sdk->delegate();
        delegate && delegate->respondsToSelector(BITRazereManagerDelegate::kViewControllerSelector))
        parent = delegate->viewControllerForRazereManager(*sdk, *this);

    auto window = findVisibleWindow();
    if (!parent && window) parent = ViewController::rootViewController(*window);
    while (parent && parent->presentedViewController()) parent = parent->presentedViewController();

    // The topmost controller is still in transition, so the whole call is repeated later and looks
    // up delegate, window and parent anew. This can happen several times until the transition is
    // over.
    if (parent && parent->isBeingPresented()) {
        BIT_DEBUG_LOG(method,
                      "WARNING: There is already a view controller being presented onto the parentViewController. "
                      "Delaying presenting the new view controller by 0.5s.");
        // The posted task holds the manager and the screen alive until it runs. shared_from_this
        // requires that the manager is owned by a shared_ptr.
        auto self = shared_from_this();
        platform::RunLoop::main().postAfter(0.5, [self, viewController] { self->showView(viewController); });
        return;
    }

    // Kept in a member because on the window path below only the view is handed over, not its
    // controller.
    navController_ = customNavigationControllerWithRootViewController(viewController, modalPresentationStyle_);
    auto sdkScreen = std::dynamic_pointer_cast<BITRazereBaseViewController>(viewController);
    if (!parent) {
        BIT_DEBUG_LOG(method, "INFO: No rootViewController found, using UIWindow-approach: %@",
                      window ? window->description() : std::string("(null)"));
        // With this flag false, the screen's onDismissModal removes the navigation view from the
        // window instead of asking a presenting controller, which does not exist here.
        if (sdkScreen) sdkScreen->setModalAnimated(false);
        // Without a window nothing is shown, and nothing fails.
        if (window) window->addSubview(navController_->view());
        return;
    }
    navController_->setModalTransitionStyle(ModalTransitionStyle::CoverVertical);
    // On a pad the form sheet replaces whatever modalPresentationStyle_ says; elsewhere the
    // manager's setting stands.
    if (Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad)
        navController_->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    if (sdkScreen) sdkScreen->setModalAnimated(true);
    parent->presentViewController(navController_, true);
}

bool BITRazereBaseManager::addStringValueToKeychain(const std::optional<std::string>& value,
                                                    const std::optional<std::string>& key) {
    // A missing value or key is refused before the keychain is touched; empty strings are passed
    // on.
    if (!value || !key) return false;
    std::optional<platform::Error> error;
    // The error is collected but dropped, so the caller learns only success or failure.
    // WhenUnlocked asks for an item readable only while the device is unlocked.
    return BITKeychainUtils::storeUsername(key, value, bit_keychainServiceName(), true,
                                           BITKeychainUtils::Accessibility::WhenUnlocked, &error);
}

bool BITRazereBaseManager::addStringValueToKeychainForThisDeviceOnly(const std::optional<std::string>& value,
                                                                     const std::optional<std::string>& key) {
    if (!value || !key) return false;
    std::optional<platform::Error> error;
    // This accessibility asks for an item that can be read in the background once the device has
    // been unlocked after a restart, and that does not move to another device.
    return BITKeychainUtils::storeUsername(key, value, bit_keychainServiceName(), true,
                                           BITKeychainUtils::Accessibility::AfterFirstUnlockThisDeviceOnly, &error);
}

std::optional<std::string> BITRazereBaseManager::stringValueFromKeychainForKey(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    std::optional<platform::Error> error;
    return BITKeychainUtils::getPasswordForUsername(key, bit_keychainServiceName(), &error);
}

bool BITRazereBaseManager::removeKeyFromKeychain(const std::optional<std::string>& key) {
    std::optional<platform::Error> error;
    return BITKeychainUtils::deleteItemForUsername(key, bit_keychainServiceName(), &error);
}
