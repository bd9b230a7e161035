// The app's home folder and the standard folders inside it, the desktop stand-in
// for the phone's app container. The home is $VNH_HOME when set, else
// $XDG_DATA_HOME/expeditions, else ~/.local/share/expeditions. The variables are
// read on every call, so a test can switch homes; each folder is created when
// asked for. Any thread.
#pragma once

#include <string>

namespace platform {

std::string appHomeDirectory();
std::string documentsDirectory();    // <home>/Documents
std::string libraryDirectory();      // <home>/Library
std::string cachesDirectory();       // <home>/Library/Caches
std::string preferencesDirectory();  // <home>/Library/Preferences

}  // namespace platform
