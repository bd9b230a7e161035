// Doing to another process's window what a window manager or another X
// client does. Kept apart from the tests: Xlib's macros clash with our headers.
#pragma once

#include <sys/types.h>

#include <string>

enum class WindowAction {
    Close,       // WM_DELETE_WINDOW, as a window manager's close button sends it
    Destroy,     // XDestroyWindow by another client (some tools; a crashing window manager)
    KillClient,  // XKillClient: the server drops the process's connection (as when it goes away)
};

// The X server of $DISPLAY does it to the top-level window of the process.
// False, with the reason, when there is no such window.
bool actOnWindowOfProcess(pid_t pid, WindowAction action, std::string* why);
