// The user defaults: the app's settings as a dictionary of property-list values,
// kept in "Library/Preferences/expeditions.plist" (XML) under the app home.
//
// Two domains are searched in order: the values the app set (persisted) and the
// registration domain (registerDefaults(), never written). A missing key reads
// as NO, 0 or nullopt. The file is read on first use. Changes are written by
// synchronize(); besides, like the platform's own periodic write, a change is
// saved by itself a couple of seconds later and at normal exit, so settings
// that nobody synchronizes survive too. Only a change writes: a process that
// changed nothing (setting a value that is stored already is no change) never
// writes the file, so it cannot replace what another process on the same home
// saved meanwhile. Writes are atomic (a temporary file,
// then a rename); a settings file that is a symbolic link is written through
// it, so the link stays and the file it names is replaced. Numbers keep their
// kind: an unsigned 64-bit value above the signed range is written as itself. A settings file that cannot be read is never lost: before
// the first write replaces it, it is kept beside the new one as
// "expeditions.unreadable-NNN.plist" (the first free number).
//
// Any thread: one mutex guards the state.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/Value.h"

namespace platform {

class UserDefaults {
public:
    static UserDefaults& standard();

    // Merges the values into the registration domain (per key, the newer wins).
    void registerDefaults(const Dictionary& defaults);

    // The stored value, else the registered one, else a null Value.
    Value objectForKey(const std::string& key);
    // Numbers and number-like strings ("YES", "true", "1"); anything else NO.
    bool boolForKey(const std::string& key);
    int64_t integerForKey(const std::string& key);
    float floatForKey(const std::string& key);
    double doubleForKey(const std::string& key);
    // A number from `minimum` to `maximum` (text that is one too): the stored
    // one, else the registered one, else `minimum`. A stored value that is
    // none (a word typed into the file, say) is passed over and said once in
    // the log with the file and the key, and left in the file as it is;
    // `passedOver`, if given, tells whether it was.
    double numberForKey(const std::string& key, double minimum, double maximum, bool* passedOver = nullptr);
    // A string, or a number as text; otherwise nullopt.
    std::optional<std::string> stringForKey(const std::string& key);
    std::optional<Array> arrayForKey(const std::string& key);
    std::optional<Dictionary> dictionaryForKey(const std::string& key);
    std::optional<Bytes> dataForKey(const std::string& key);

    // A null value removes the key. A value that is no property list (it holds
    // a null or an object somewhere) is refused with a log line.
    void setObject(const std::string& key, const Value& value);
    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, int64_t value);
    void setFloat(const std::string& key, float value);
    void setDouble(const std::string& key, double value);
    void removeObjectForKey(const std::string& key);

    // Both domains merged, the stored values winning.
    Dictionary dictionaryRepresentation();

    // Writes the stored values to disk now (atomically). True on success or when
    // nothing changed.
    bool synchronize();

    // Forgets everything in memory, the registration domain and unsaved changes
    // included; the next use reads the file under the current app home.
    void resetForTesting();

    // The file the stored values live in, under the current app home.
    static std::string preferencesFilePath();

    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

private:
    UserDefaults();
    ~UserDefaults() = default;  // never called: the object lives for the whole process

    const Value* lookupLocked(const std::string& key);
    void loadLocked();
    void changedLocked();
    bool writeLocked(bool createFolder);
    bool keepUnreadableFileLocked(const std::string& file);
    void autosaveLoop();
    static void flushAtExit();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool loaded_ = false;
    bool dirty_ = false;
    uint64_t generation_ = 0;  // counts changes, so the autosave sees new ones
    std::string path_;         // the file read at load time; writes go there
    bool keepUnreadable_ = false;  // path_ holds a file that could not be read
    Dictionary values_;
    Dictionary registered_;
    std::map<std::string, Value> saidUnusable_;  // per key, the stored value last said to be no number
    std::thread autosave_;
};

}  // namespace platform
