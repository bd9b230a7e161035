// The user defaults. The stored domain is read once, on first use, and written
// whole as an XML property list. The path is fixed at load time, so that a
// change made under one app home is never written into another.
#include "platform/base/UserDefaults.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "platform/base/AppHome.h"
#include "platform/base/Format.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/ThreadSignalStack.h"

namespace platform {

namespace {

// How long after a change the automatic save waits for more changes.
constexpr auto kAutosaveDelay = std::chrono::seconds(2);
constexpr const char* kFileName = "expeditions.plist";
constexpr const char* kUnreadableCopyName = "expeditions.unreadable-%03d.plist";
constexpr int kMaximumUnreadableCopies = 1000;

std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Where writes to the path land: a settings file that is a link (the user keeps
// it elsewhere, say in a folder of dotfiles) is written through, so the link
// stays and its target follows. A link to nothing names the file to make.
std::string writeTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        char buffer[4096];
        const ssize_t n = ::readlink(current.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) return current;  // not a link (or nothing there)
        const std::string target(buffer, size_t(n));
        current = !target.empty() && target[0] == '/' ? target : appendPathComponent(parentFolder(current), target);
    }
    return current;  // a loop: the write fails there and says so
}

// Whether the two values would be written alike: the same kinds all the way
// down (YES and 1 compare equal, but are stored differently).
bool storedAlike(const Value& a, const Value& b) {
    if (a.type() != b.type() || a.isUnsignedAboveSignedRange() != b.isUnsignedAboveSignedRange()) return false;
    if (const Array* x = a.asArray()) {
        const Array* y = b.asArray();
        if (x->size() != y->size()) return false;
        for (size_t i = 0; i < x->size(); ++i)
            if (!storedAlike((*x)[i], (*y)[i])) return false;
        return true;
    }
    if (const Dictionary* x = a.asDictionary()) {
        const Dictionary* y = b.asDictionary();
        if (x->size() != y->size()) return false;
        for (auto i = x->begin(), j = y->begin(); i != x->end(); ++i, ++j)
            if (i->first != j->first || !storedAlike(i->second, j->second)) return false;
        return true;
    }
    return a == b;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
    static UserDefaults* instance = [] {
        auto* defaults = new UserDefaults();
        std::atexit(&UserDefaults::flushAtExit);
        return defaults;
    }();
    return *instance;
}

UserDefaults::UserDefaults() = default;

std::string UserDefaults::preferencesFilePath() {
    return appendPathComponent(preferencesDirectory(), kFileName);
}

void UserDefaults::loadLocked() {
    if (loaded_) return;
    loaded_ = true;
    path_ = preferencesFilePath();
    values_.clear();
    if (!fileExists(path_)) return;
    Error error;
    auto bytes = readFile(path_, &error);
    if (!bytes) {
        logf("-[NSUserDefaults load] error:%@", error.description());
        keepUnreadable_ = true;
        return;
    }
    auto plist = parsePropertyList(*bytes, &error);
    if (!plist || !plist->isDictionary()) {
        // Nothing is read from a damaged file, but the file is kept for the
        // user: the first write moves it aside instead of over it.
        logf("-[NSUserDefaults load] %@ is not a property-list dictionary (%@); starting empty", path_,
             plist ? std::string("it holds no dictionary") : error.localizedDescription());
        keepUnreadable_ = !bytes->empty();
        return;
    }
    values_ = *plist->asDictionary();
}

const Value* UserDefaults::lookupLocked(const std::string& key) {
    loadLocked();
    auto it = values_.find(key);
    if (it != values_.end()) return &it->second;
    it = registered_.find(key);
    if (it != registered_.end()) return &it->second;
    return nullptr;
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

Value UserDefaults::objectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    return v ? *v : Value();
}

bool UserDefaults::boolForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    return v && (v->isNumber() || v->isString()) && v->boolValue();
}

int64_t UserDefaults::integerForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    return v && (v->isNumber() || v->isString()) ? v->integerValue() : 0;
}

float UserDefaults::floatForKey(const std::string& key) { return float(doubleForKey(key)); }

double UserDefaults::doubleForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    return v && (v->isNumber() || v->isString()) ? v->doubleValue() : 0.0;
}

namespace {

// The value as a number within the bounds, if it is one: a number, or text
// that is one whole (spaces around it aside).
std::optional<double> numberWithin(const Value& value, double minimum, double maximum) {
    double number = 0;
    if (const std::string* text = value.asString()) {
        const size_t first = text->find_first_not_of(" \t\r\n");
        const size_t last = text->find_last_not_of(" \t\r\n");
        if (first == std::string::npos) return std::nullopt;
        const char* begin = text->data() + first;
        const char* end = text->data() + last + 1;
        const auto [parsed, failure] = std::from_chars(begin, end, number);
        if (failure != std::errc() || parsed != end) return std::nullopt;
    } else if (value.isNumber()) {
        number = value.doubleValue();
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number) || number < minimum || number > maximum) return std::nullopt;
    return number;
}

}  // namespace

double UserDefaults::numberForKey(const std::string& key, double minimum, double maximum, bool* passedOver) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (passedOver) *passedOver = false;
    if (auto stored = values_.find(key); stored != values_.end()) {
        if (auto number = numberWithin(stored->second, minimum, maximum)) return *number;
        if (passedOver) *passedOver = true;
        auto said = saidUnusable_.find(key);
        if (said == saidUnusable_.end() || said->second != stored->second) {
            saidUnusable_[key] = stored->second;
            const Value& v = stored->second;
            logf("-[NSUserDefaults numberForKey:] %@ holds %@ for %@, which is no number from %@ to %@; "
                 "using the default until it is set",
                 path_, v.isString() ? "\"" + *v.asString() + "\"" : v.description(), key,
                 Value(minimum).stringValue(), Value(maximum).stringValue());
        }
    }
    if (auto registered = registered_.find(key); registered != registered_.end())
        if (auto number = numberWithin(registered->second, minimum, maximum)) return *number;
    return minimum;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    if (!v || !(v->isString() || v->isNumber())) return std::nullopt;
    return v->stringValue();
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    if (!v || !v->isArray()) return std::nullopt;
    return *v->asArray();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return *v->asDictionary();
}

std::optional<Bytes> UserDefaults::dataForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Value* v = lookupLocked(key);
    if (!v || !v->isData()) return std::nullopt;
    return *v->asData();
}

void UserDefaults::setObject(const std::string& key, const Value& value) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    if (!isPropertyListValue(value)) {
        // The platform raises here; a setting that cannot be stored is better
        // reported and skipped than taking the app down.
        logf("-[NSUserDefaults setObject:forKey:] attempt to insert non-property list object %@ for key %@",
             value.description(), key);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    // Setting what is stored already is no change: it must not make this
    // process write the file over settings another one (the arena, the game
    // service on the same home) saved meanwhile.
    auto stored = values_.find(key);
    if (stored != values_.end() && storedAlike(stored->second, value)) return;
    values_[key] = value;
    changedLocked();
}

void UserDefaults::setBool(const std::string& key, bool value) { setObject(key, Value(value)); }
void UserDefaults::setInteger(const std::string& key, int64_t value) { setObject(key, Value(value)); }
void UserDefaults::setFloat(const std::string& key, float value) {
    // Stored as the double the float's shortest text names: 0.3f is kept
    // (and written) as 0.3, not as 0.30000001192092896, and a value read from
    // the file and set again unchanged is no change.
    char text[32];
    double stored = value;
    const auto written = std::to_chars(text, text + sizeof text, value);
    if (written.ec == std::errc() && std::isfinite(value)) std::from_chars(text, written.ptr, stored);
    setObject(key, Value(stored));
}
void UserDefaults::setDouble(const std::string& key, double value) { setObject(key, Value(value)); }

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    if (values_.erase(key) > 0) changedLocked();
}

Dictionary UserDefaults::dictionaryRepresentation() {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
    Dictionary merged = registered_;
    for (const auto& [key, value] : values_) merged[key] = value;
    return merged;
}

void UserDefaults::changedLocked() {
    dirty_ = true;
    ++generation_;
    if (!autosave_.joinable()) {
        // Kept joinable, never detached: joinable() is what tells that the one
        // autosave thread runs (a detached one would start another on every
        // change). The object is never destroyed, so its thread is never joined.
        autosave_ = startThread([this] { autosaveLoop(); });
    }
    wake_.notify_all();
}

bool UserDefaults::writeLocked(bool createFolder) {
    if (!dirty_) return true;
    if (createFolder) {
        createDirectory(parentFolder(path_));
    } else if (!directoryExists(parentFolder(path_))) {
        // The home is gone (a test's temporary home, say); do not bring it back.
        return false;
    }
    const std::string target = writeTarget(path_);
    if (keepUnreadable_ && !keepUnreadableFileLocked(target)) return false;
    Bytes bytes = writePropertyListXML(Value(values_));
    Error error;
    if (bytes.empty() || !writeFileAtomically(target, bytes, &error)) {
        logf("-[NSUserDefaults synchronize] error:%@", error.description());
        return false;
    }
    dirty_ = false;
    return true;
}

// Gives the unreadable file a second name beside it (a hard link, else a
// copy), so the write that follows replaces only the first name. False (and
// nothing written) when the file cannot be kept.
bool UserDefaults::keepUnreadableFileLocked(const std::string& file) {
    if (!fileExists(file)) {
        keepUnreadable_ = false;  // gone meanwhile: nothing left to keep
        return true;
    }
    const std::string folder = parentFolder(file);
    for (int i = 1; i <= kMaximumUnreadableCopies; ++i) {
        const std::string copy = appendPathComponent(folder, format(kUnreadableCopyName, i));
        if (fileExists(copy)) continue;
        bool kept = ::link(file.c_str(), copy.c_str()) == 0;
        if (!kept && errno == EEXIST) continue;  // taken meanwhile
        if (!kept) {
            auto bytes = readFile(file);
            kept = bytes && writeFileAtomically(copy, *bytes);
        }
        if (!kept) break;
        logf("-[NSUserDefaults synchronize] kept the unreadable settings as %@", copy);
        keepUnreadable_ = false;
        return true;
    }
    logf("-[NSUserDefaults synchronize] error:the unreadable settings %@ cannot be kept; not replacing them", file);
    return false;
}

bool UserDefaults::synchronize() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!loaded_) return true;
    return writeLocked(true);
}

void UserDefaults::resetForTesting() {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = false;
    dirty_ = false;
    keepUnreadable_ = false;
    ++generation_;
    values_.clear();
    registered_.clear();
    saidUnusable_.clear();
    path_.clear();
    wake_.notify_all();
}

void UserDefaults::autosaveLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t attempted = 0;
    for (;;) {
        // A failed save is retried only after a further change, not in a loop.
        wake_.wait(lock, [&] { return dirty_ && generation_ != attempted; });
        // Let the changes settle for a moment, then write them all at once.
        uint64_t seen = generation_;
        while (wake_.wait_for(lock, kAutosaveDelay, [&] { return generation_ != seen; })) seen = generation_;
        attempted = generation_;
        if (dirty_ && loaded_) writeLocked(false);
    }
}

// Only a process that changed a setting since its last read or write writes
// at exit (writeLocked() does nothing otherwise).
void UserDefaults::flushAtExit() {
    UserDefaults& defaults = standard();
    std::lock_guard<std::mutex> lock(defaults.mutex_);
    if (defaults.loaded_) defaults.writeLocked(false);
}

}  // namespace platform
