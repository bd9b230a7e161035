/*
 * Finds files, localized texts and Info.plist values in one bundle folder. Lookups walk the
 * preferred languages in order and fall back to English; the list is the one that was set or,
 * while that is empty, the environment's choice, worked out anew on each call. Parsed string
 * tables and the info dictionary stay in memory after their first read, so later changes to those
 * files on disk go unseen. One mutex guards the language list and both caches. It is not
 * recursive, so a method that holds it must not call another that locks it.
 */
#include "platform/base/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"

#include "BundleDirectory.h"

namespace platform {

namespace {

constexpr const char* kDevelopmentLocalization = "en";

// An empty part is left out, so a resource without a subdirectory is sought directly under the
// bundle path.
std::string joinPath(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return appendPathComponent(a, b);
}

}  // namespace

Bundle& Bundle::main() {
    // Created on first use and never deleted, so the reference stays valid while the process
    // exits. The variable is read just this once; an empty value counts as unset.
    static Bundle* bundle = [] {
        const char* dir = std::getenv("VNH_BUNDLE_DIR");
        return new Bundle(dir && *dir ? dir : VNH_DEFAULT_BUNDLE_DIR);
    }();
    return *bundle;
}

Bundle::Bundle(std::string bundlePath) : path_(std::move(bundlePath)) {}

std::string Bundle::localizationFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that is not empty decides, even when a later one names German:
        // LC_ALL=C with LANG=de_DE gives "en".
        if (value && *value) return std::string(value).rfind("de", 0) == 0 ? "de" : "en";
    }
    return kDevelopmentLocalization;
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!preferred_.empty()) return preferred_;
    return {localizationFromEnvironment()};
}

std::string Bundle::firstPreferredLocalization() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!preferred_.empty()) return preferred_.front();
    return localizationFromEnvironment();
}

void Bundle::setPreferredLocalizations(std::vector<std::string> localizations) {
    std::lock_guard<std::mutex> lock(mutex_);
    preferred_ = std::move(localizations);
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> result;
    std::error_code ec;
    // The error-code forms do not throw for file system errors: a missing folder gives an empty
    // list, and an error on the way ends it early.
    for (std::filesystem::directory_iterator it(path_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        const std::string suffix = ".lproj";
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            result.push_back(name.substr(0, name.size() - suffix.size()));
    }
    std::sort(result.begin(), result.end());
    return result;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name, const std::string& extension,
                                                   const std::string& subdirectory) const {
    if (name.empty()) return std::nullopt;
    std::string file = extension.empty() ? name : name + "." + extension;
    std::string folder = joinPath(path_, subdirectory);

    // A copy taken under the lock, so the disk checks below run without holding it.
    std::vector<std::string> languages = preferredLocalizations();
    for (const std::string& language : languages) {
        std::string candidate = joinPath(joinPath(folder, language + ".lproj"), file);
        if (fileExists(candidate)) return candidate;
    }
    std::string candidate = joinPath(folder, file);
    if (fileExists(candidate)) return candidate;
    if (std::find(languages.begin(), languages.end(), kDevelopmentLocalization) == languages.end()) {
        candidate = joinPath(joinPath(folder, std::string(kDevelopmentLocalization) + ".lproj"), file);
        if (fileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

// The caller must hold mutex_, since tables_ is read and filled here. An absent or broken table is
// cached as an empty one, so its file is tried, and its failure logged, only once.
Bundle::TableRef Bundle::tableLocked(const std::string& language, const std::string& table) const {
    std::string relative = language + ".lproj/" + table + ".strings";
    auto found = tables_.find(relative);
    if (found != tables_.end()) return found->second;

    std::string path = joinPath(path_, relative);
    TableRef result;
    if (fileExists(path)) {
        Error error;
        if (auto parsed = StringsFile::readFile(path, &error)) {
            result = std::make_shared<const StringsFile::Table>(std::move(*parsed));
        } else {
            // A broken table is a build fault; say so once and show the keys.
            log("Bundle: cannot read " + path + ": " + error.localizedDescription());
        }
    }
    if (!result) result = std::make_shared<const StringsFile::Table>();
    tables_.emplace(relative, result);
    return result;
}

std::string Bundle::localizedString(const std::string& key, const std::string& table) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reads preferred_ directly because preferredLocalizations() would lock mutex_ a second time.
    // "en" may then stand in the list twice; the second lookup just hits the cache.
    std::vector<std::string> languages = preferred_;
    if (languages.empty()) languages.push_back(localizationFromEnvironment());
    languages.push_back(kDevelopmentLocalization);
    for (const std::string& language : languages) {
        TableRef strings = tableLocked(language, table);
        auto found = strings->find(key);
        if (found != strings->end()) return found->second;
    }
    return key;
}

Value Bundle::infoDictionary() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!info_) {
        std::string path = joinPath(path_, "Info.plist");
        Value info;
        if (fileExists(path)) {
            std::optional<Value> read;
            if (auto bytes = readFile(path)) read = parsePropertyList(*bytes);
            if (read && read->isDictionary()) {
                info = std::move(*read);
            } else {
                log("Bundle: cannot read " + path);
            }
        }
        // The empty dictionary is cached as well, so a failed read is not repeated.
        if (!info.isDictionary()) info = Value(Dictionary());
        info_ = std::move(info);
    }
    return *info_;
}

Value Bundle::objectForInfoDictionaryKey(const std::string& key) const { return infoDictionary()[key]; }

std::string Bundle::bundleIdentifier() const { return infoDictionary()["CFBundleIdentifier"].stringValue(); }

}  // namespace platform
