// BITRazereBaseManager: what every component manager of the SDK (crash,
// feedback, update, store update) shares: the app identifier and store-build
// flag given at creation, the service's base URL, the look of SDK screens and
// their presenting over the app's screens, the service's time stamps, the
// machine name and executable UUID, and four wrappers around the SDK's
// keychain service.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/DateFormatter.h"
#include "platform/base/Error.h"
#include "platform/ui/Color.h"
#include "platform/ui/NavigationBar.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "sdk/BITRazereManagerDelegate.h"

class BITRazereBaseManager : public std::enable_shared_from_this<BITRazereBaseManager> {
public:
    // The defaults: the service's SDK endpoint, bar style 0, no tint, form sheet.
    BITRazereBaseManager();
    BITRazereBaseManager(std::string appIdentifier, bool isAppStoreEnvironment);
    virtual ~BITRazereBaseManager() = default;

    virtual void startManager() {}
    // The app's quit: observers, delayed work and transfers end (what a
    // transfer was sending stays where it was kept, for the next start).
    virtual void stopManager() {}
    // Debug log line with the error's description.
    virtual void reportError(const platform::Error& error);
    // The SDK manager hands its delegate on to the managers that take one.
    virtual void setDelegate(std::weak_ptr<BITRazereManagerDelegate> delegate) { (void)delegate; }

    bool isAppStoreEnvironment() const { return isAppStoreEnvironment_; }
    std::string encodedAppIdentifier() const;
    bool isPreiOS7Environment() const;
    // The machine name ("x86_64").
    std::string getDevicePlatform() const;
    // The main executable's UUID: the first 16 bytes of its build id as 32
    // lower-case hex digits, or "".
    std::string executableUUID() const;
    // The UUID text of the build-id note among an image's note records, or "".
    static std::string uuidStringFromNotes(const uint8_t* notes, size_t size);
    // Only "2014-05-06T07:08:09Z" (GMT); anything else: none, and a debug log line.
    std::optional<platform::Date> parseRFC3339Date(const std::string& text) const;

    std::shared_ptr<platform::ui::Window> findVisibleWindow() const;
    std::shared_ptr<platform::ui::NavigationController> customNavigationControllerWithRootViewController(
        std::shared_ptr<platform::ui::ViewController> root, platform::ui::ModalPresentationStyle style) const;
    void showView(std::shared_ptr<platform::ui::ViewController> viewController);
    const std::shared_ptr<platform::ui::NavigationController>& navController() const { return navController_; }

    // Keychain wrappers on the SDK's keychain service; the key is the account.
    bool addStringValueToKeychain(const std::optional<std::string>& value, const std::optional<std::string>& key);
    bool addStringValueToKeychainForThisDeviceOnly(const std::optional<std::string>& value,
                                                   const std::optional<std::string>& key);
    std::optional<std::string> stringValueFromKeychainForKey(const std::optional<std::string>& key);
    bool removeKeyFromKeychain(const std::optional<std::string>& key);

    const std::string& serverURL() const { return serverURL_; }
    void setServerURL(std::string url) { serverURL_ = std::move(url); }
    platform::ui::BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(platform::ui::BarStyle style) { barStyle_ = style; }
    const std::optional<platform::ui::Color>& navigationBarTintColor() const { return navigationBarTintColor_; }
    void setNavigationBarTintColor(std::optional<platform::ui::Color> color) { navigationBarTintColor_ = color; }
    platform::ui::ModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(platform::ui::ModalPresentationStyle style) { modalPresentationStyle_ = style; }
    const std::string& appIdentifier() const { return appIdentifier_; }
    void setAppIdentifier(std::string identifier) { appIdentifier_ = std::move(identifier); }

    BITRazereBaseManager(const BITRazereBaseManager&) = delete;
    BITRazereBaseManager& operator=(const BITRazereBaseManager&) = delete;

private:
    std::shared_ptr<platform::ui::NavigationController> navController_;
    platform::DateFormatter rfc3339Formatter_;
    bool isAppStoreEnvironment_ = false;
    std::string serverURL_;
    platform::ui::BarStyle barStyle_ = platform::ui::BarStyle::Default;
    std::optional<platform::ui::Color> navigationBarTintColor_;
    platform::ui::ModalPresentationStyle modalPresentationStyle_ = platform::ui::ModalPresentationStyle::FormSheet;
    std::string appIdentifier_;
};
