// The app's home folder and the standard folders inside it, the desktop stand-in
// for the phone's app container. The home is $VNH_HOME when set, else
// $XDG_DATA_HOME/expeditions, else ~/.local/share/expeditions. The variables are
// read on every call, so a test can switch homes; each folder is created when
// asked for. Any thread.
#pragma once

#include <string>

namespace platform {

std::string appHomeDirectory();
// The same path, without creating anything (a start that may end before the
// home is its own looks first).
std::string appHomePath();
std::string documentsDirectory();    // <home>/Documents
std::string libraryDirectory();      // <home>/Library
std::string cachesDirectory();       // <home>/Library/Caches
std::string preferencesDirectory();  // <home>/Library/Preferences

// One app at a time on one home: two processes saving into the same store and
// settings would silently undo each other's changes. lockAppHome takes an
// exclusive lock on "<home>/Library/expeditions.lock" for the rest of the
// process (released by the system when the process ends, however it ends) and
// writes the process id into it. A lock file this user may only read (left
// by a run as another user, under sudo say) locks all the same; the holder
// is then found through the system's table of locks. Asking again in the
// same process answers Taken.
enum class AppHomeLock {
    Taken,           // this process has the home
    HeldByAnother,   // another process has it; *holder is its process id (0: unknown)
    CannotLock,      // the lock file (appHomeLockFile) cannot be opened or locked; *why says why
};
AppHomeLock lockAppHome(long* holder = nullptr, std::string* why = nullptr);
// The lock file of the current home.
std::string appHomeLockFile();
// Lets the home go again (tests).
void unlockAppHome();

}  // namespace platform
