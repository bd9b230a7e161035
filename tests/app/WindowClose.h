// Closing another process's window as a window manager's close button does.
// Kept apart from the tests: Xlib's macros clash with our headers.
#pragma once

#include <sys/types.h>

#include <string>

// The X server of $DISPLAY delivers WM_DELETE_WINDOW to the top-level window
// of the process. False, with the reason, when there is no such window.
bool closeWindowOfProcess(pid_t pid, std::string* why);
