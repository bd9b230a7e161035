// The app bundle: the folder of resources (string tables, images, JSON and
// property-list tables, audio) with its "<lang>.lproj" localization folders and
// "Info.plist".
//
// The main bundle lives in $VNH_BUNDLE_DIR when that is set, else in the build's
// resources folder. Its preferred localizations come from the environment
// ("de" when the locale names German, else "en") until something sets them.
//
// Any thread: string tables and the info dictionary are read once and cached
// under a lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/StringsFile.h"
#include "platform/base/Value.h"

namespace platform {

class Bundle {
public:
    static Bundle& main();
    explicit Bundle(std::string bundlePath);

    const std::string& bundlePath() const { return path_; }

    // The file "<name>.<extension>" (just "<name>" when the extension is empty)
    // in the subdirectory, looked up first in the "<lang>.lproj" folder of each
    // preferred localization, then in the subdirectory itself, and last in the
    // development localization's folder ("en.lproj"). Nothing when it is absent.
    std::optional<std::string> pathForResource(const std::string& name, const std::string& extension,
                                               const std::string& subdirectory = "") const;

    // The languages the bundle has folders for ("de", "en", ...), sorted.
    std::vector<std::string> localizations() const;
    // Most wanted first; never empty.
    std::vector<std::string> preferredLocalizations() const;
    std::string firstPreferredLocalization() const;
    // An empty list returns to the environment's choice.
    void setPreferredLocalizations(std::vector<std::string> localizations);
    // "de" when $LC_ALL, $LC_MESSAGES or $LANG (the first that is set) starts
    // with "de", else "en".
    static std::string localizationFromEnvironment();

    // The text of the key in "<lang>.lproj/<table>.strings" of the first preferred
    // localization that has it, else of "en", else the key itself.
    std::string localizedString(const std::string& key, const std::string& table = "Localizable") const;

    // The dictionary in "Info.plist" at the bundle's root (an empty dictionary
    // when it is missing or unreadable).
    Value infoDictionary() const;
    Value objectForInfoDictionaryKey(const std::string& key) const;
    // "CFBundleIdentifier".
    std::string bundleIdentifier() const;

    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

private:
    using TableRef = std::shared_ptr<const StringsFile::Table>;
    // Reads (once) "<lang>.lproj/<table>.strings"; an empty table when absent or broken.
    TableRef tableLocked(const std::string& language, const std::string& table) const;

    std::string path_;
    mutable std::mutex mutex_;
    std::vector<std::string> preferred_;  // empty: the environment's choice
    mutable std::map<std::string, TableRef> tables_;  // by "<lang>.lproj/<table>"
    mutable std::optional<Value> info_;
};

// A text of the main bundle's string tables.
inline std::string localized(const std::string& key) { return Bundle::main().localizedString(key); }

}  // namespace platform
