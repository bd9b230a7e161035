// Untrusted text as $DISPLAY (or $WAYLAND_DISPLAY), read as the window's
// opening reads it to ask a slow display whether it answers: no read past the
// text (the address sanitizer watches), and whatever address it makes is one
// a connection can be begun with: an X11 display has a socket path or a host
// with a port of digits, a Wayland one an absolute socket path.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/ui/sdl/DisplayProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The variables live in buffers of their own, put once: setenv keeps
    // every value it replaces, which a run of millions would pile up.
    constexpr size_t kLongest = 4096;
    static char display[sizeof "DISPLAY=" + kLongest] = "DISPLAY=";
    static char wayland[sizeof "WAYLAND_DISPLAY=" + kLongest] = "WAYLAND_DISPLAY=";
    static const bool put = [] {
        putenv(display);
        putenv(wayland);
        return setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1) == 0;
    }();
    (void)put;
    // The environment holds no NUL: the text ends at the first, as it would there.
    const std::string text(reinterpret_cast<const char*>(data), std::min(size, kLongest));
    std::snprintf(display + sizeof "DISPLAY=" - 1, kLongest + 1, "%s", text.c_str());
    std::snprintf(wayland + sizeof "WAYLAND_DISPLAY=" - 1, kLongest + 1, "%s", text.c_str());
    using platform::ui::sdl::DisplayAddress;
    for (const auto& address : platform::ui::sdl::displayAddressesForDrivers("x11,wayland,dummy")) {
        if (address.sockets.empty() == address.host.empty() && address.protocol == DisplayAddress::Protocol::X11) {
            // Either a local socket or a host, never both, never neither.
            std::abort();
        }
        if (!address.host.empty() &&
            (address.port.empty() || address.port.find_first_not_of("0123456789") != std::string::npos))
            std::abort();
        for (const std::string& socket : address.sockets)
            if (socket.empty() || (address.protocol == DisplayAddress::Protocol::Wayland && socket[0] != '/'))
                std::abort();
    }
    return 0;
}
