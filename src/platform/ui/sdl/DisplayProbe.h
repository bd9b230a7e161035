// Whether a display answers at all: a connection of its own, the first
// request of its protocol, and any answer (even a refusal) counts. A window
// that takes long to open tells nothing of why: a display that answers each
// request late (a busy machine, a slow link) is worth waiting for, one that
// answers nothing (a stopped or hung X server, a dead ssh forwarding) is not.
//
// X11 displays are reached as Xlib reaches them (":N", "unix:N", "host:N",
// "[v6]:N", the local socket's abstract name first), Wayland ones at
// $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY (or the absolute path it names).
//
// Any thread; blocks only as long as it is allowed to.
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace platform::ui::sdl {

struct DisplayAddress {
    enum class Protocol { X11, Wayland };
    Protocol protocol = Protocol::X11;
    // Unix sockets to try in turn ('\0' first for an abstract name), or a
    // host and port over TCP.
    std::vector<std::string> sockets;
    std::string host;
    std::string port;
};

// The displays SDL's drivers would open (a comma-separated list, as
// $SDL_VIDEODRIVER takes it) with the environment as it is. Drivers that
// reach no display this way (dummy, offscreen, kmsdrm) have none.
std::vector<DisplayAddress> displayAddressesForDrivers(const std::string& drivers);

// Whether any of the displays answers its protocol's first request within
// `seconds`; false at once once `stop` is set.
bool anyDisplayAnswers(const std::vector<DisplayAddress>& displays, double seconds, const std::atomic<bool>& stop);

}  // namespace platform::ui::sdl
