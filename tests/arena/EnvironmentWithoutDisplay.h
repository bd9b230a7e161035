// The environment of an app the tests start where no window can open.
#pragma once

#include <string>
#include <vector>

extern char** environ;

namespace arenatest {

// This process's environment without any display (X, Wayland, SDL's choice
// of driver) and with `home` as the app's home: whatever named another home
// is left out.
inline std::vector<std::string> environmentWithoutDisplay(const std::string& home) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const char* name : {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=", "HOME=", "VNH_HOME=", "XDG_DATA_HOME="})
            dropped = dropped || entry.rfind(name, 0) == 0;
        if (!dropped) environment.push_back(entry);
    }
    environment.push_back("HOME=" + home);
    return environment;
}

}  // namespace arenatest
