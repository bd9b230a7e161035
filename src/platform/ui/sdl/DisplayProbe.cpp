/*
 * Tells whether a display server really answers, not just whether its socket exists. Driver names
 * are turned into addresses with the help of the environment, connections to them are begun
 * without blocking, and each is sent its protocol's first request. A single byte in return counts
 * as an answer. All displays share one deadline, and a stop flag is looked at between short waits.
 */
#include "platform/ui/sdl/DisplayProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform::ui::sdl {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether it is still wanted.
constexpr int kSliceMilliseconds = 50;

// An unset variable and an empty one come out the same.
std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// DISPLAY as Xlib reads it: [protocol/][host]:number[.screen].
bool x11Address(const std::string& display, DisplayAddress* address) {
    std::string rest = display, protocol;
    const size_t colon = rest.rfind(':');
    if (colon == std::string::npos) return false;
    const size_t slash = rest.find('/');
    // The protocol is cut off only when the slash stands before the colon and is not the first
    // character; a leading slash stays and is turned down below as a path.
    if (slash != std::string::npos && slash < colon && slash > 0) {
        protocol = rest.substr(0, slash);
        rest = rest.substr(slash + 1);
    }
    const size_t at = rest.rfind(':');
    std::string host = rest.substr(0, at);
    // The search for the dot starts at the colon, so dots in the host do not count: "host:10.0"
    // gives "10". Without a screen part the count is far too large, and substr cuts it at the end.
    const std::string number = rest.substr(at + 1, rest.find('.', at) - at - 1);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
    // "host::n" is DECnet, and a path is a launchd socket: neither is reached here.
    if (!host.empty() && (host.back() == ':' || host.front() == '/')) return false;
    address->protocol = DisplayAddress::Protocol::X11;
    if (host.empty() || host == "unix" || protocol == "unix" || protocol == "local") {
        const std::string path = "/tmp/.X11-unix/X" + number;
        // The abstract socket, whose name starts with a zero byte, is tried before the one in the
        // file system.
        address->sockets = {std::string(1, '\0') + path, path};
        return true;
    }
    // An IPv6 address is written in brackets here, but getaddrinfo wants it bare: "[::1]" becomes
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // Display n listens on TCP port 6000 + n: a number past the last port is no display.
    const unsigned long port = number.size() <= 5 ? 6000 + std::stoul(number) : 65536;
    // Display 10 gives 6010, and 59535 is the last with a port. Numbers of more than five digits
    // are set to 65536 unread, so stoul cannot overflow.
    if (port > 65535) return false;
    address->host = host;
    address->port = std::to_string(port);
    return true;
}

// An absolute WAYLAND_DISPLAY is taken as it stands; any other name lies in XDG_RUNTIME_DIR, and
// without that directory there is no address.
bool waylandAddress(DisplayAddress* address) {
    std::string name = environmentValue("WAYLAND_DISPLAY");
    if (name.empty()) name = "wayland-0";
    if (name.front() != '/') {
        const std::string runtime = environmentValue("XDG_RUNTIME_DIR");
        if (runtime.empty()) return false;
        name = runtime + "/" + name;
    }
    address->protocol = DisplayAddress::Protocol::Wayland;
    address->sockets = {name};
    return true;
}

// Waits for the socket to be ready for `events` until the deadline; false
// once `stop` is set or the time is up.
bool waitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& stop, short* got) {
    while (!stop.load()) {
        // Rounded up, so that 0.4 ms left still waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        // Waiting in slices lets a set `stop` be seen within about 50 ms. A slice that ends with
        // nothing, or a poll that fails, goes round again until the deadline.
        const int n = ::poll(&p, 1, int(std::min<long long>(left, kSliceMilliseconds)));
        if (n > 0) {
            *got = p.revents;
            return true;
        }
    }
    return false;
}

// A connection begun without waiting; -1 when it is refused at once.
int beginConnection(const sockaddr* address, socklen_t length, int family) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // EINPROGRESS means the connection is still under way; how it ends shows later, in answers.
    // The caller has to close the descriptor.
    if (::connect(fd, address, length) == 0 || errno == EINPROGRESS) return fd;
    ::close(fd);
    return -1;
}

std::vector<int> beginConnections(const DisplayAddress& display) {
    std::vector<int> fds;
    for (const std::string& path : display.sockets) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A path that leaves no room for its terminating zero cannot be addressed and is passed
        // over.
        if (path.size() >= sizeof address.sun_path) continue;
        std::memcpy(address.sun_path, path.data(), path.size());
        // For an abstract name the length must cover exactly its bytes, as a further zero would be
        // part of the name; a path counts its terminating zero.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] == '\0' ? 0 : 1));
        const int fd = beginConnection(reinterpret_cast<const sockaddr*>(&address), length, AF_UNIX);
        // The first socket that takes the connection is the display's, as for Xlib.
        if (fd >= 0) return {fd};
    }
    // Only an X11 display on another host goes on to TCP.
    if (display.host.empty()) return fds;
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(display.host.c_str(), display.port.c_str(), &hints, &found) != 0) return fds;
    // A host can have several addresses; a connection to each is begun, and the caller gets those
    // not refused at once.
    for (addrinfo* a = found; a; a = a->ai_next)
        if (const int fd = beginConnection(a->ai_addr, a->ai_addrlen, a->ai_family); fd >= 0) fds.push_back(fd);
    ::freeaddrinfo(found);
    return fds;
}

// The protocol's first request: X11's connection set-up (little-endian,
// version 11.0, no authorisation: a server that wants one still answers,
// with its refusal), or Wayland's sync on the display object.
std::vector<uint8_t> firstRequest(DisplayAddress::Protocol protocol) {
    if (protocol == DisplayAddress::Protocol::X11) return {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Object 1, then the message's size of 12 bytes in the upper half with opcode 0 in the lower,
    // then 2 as the id of the new callback. Wayland uses the machine's own byte order, so the
    // words are copied as they are.
    const uint32_t words[3] = {1, (12u << 16) | 0u, 2};
    std::vector<uint8_t> bytes(sizeof words);
    std::memcpy(bytes.data(), words, sizeof words);
    return bytes;
}

bool answers(int fd, DisplayAddress::Protocol protocol, Clock::time_point deadline, const std::atomic<bool>& stop) {
    short got = 0;
    // The socket becomes writable once the connection is decided; an error or hang-up here means
    // that it failed.
    if (!waitFor(fd, POLLOUT, deadline, stop, &got) || (got & (POLLERR | POLLHUP))) return false;
    const auto request = firstRequest(protocol);
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) return false;
    if (!waitFor(fd, POLLIN, deadline, stop, &got)) return false;
    char byte;
    // A server that closed the connection also wakes the wait, but recv then gives 0 and the
    // display counts as silent.
    return ::recv(fd, &byte, 1, 0) == 1;
}

}  // namespace

// Takes comma-separated driver names and keeps their order. Names must match exactly; others, and
// those whose address cannot be worked out, are left out.
std::vector<DisplayAddress> displayAddressesForDrivers(const std::string& drivers) {
    std::vector<DisplayAddress> found;
    size_t start = 0;
    while (start <= drivers.size()) {
        const size_t end = std::min(drivers.find(',', start), drivers.size());
        const std::string driver = drivers.substr(start, end - start);
        DisplayAddress address;
        if ((driver == "x11" && x11Address(environmentValue("DISPLAY"), &address)) ||
            (driver == "wayland" && waylandAddress(&address)))
            found.push_back(address);
        // For "x11,wayland" the pieces start at 0 and 4, and the next start, 12, lies past the
        // length of 11 and ends the loop.
        start = end + 1;
    }
    return found;
}

// Displays are tried in order until one answers. The deadline is set once for all of them, so time
// spent on one is no longer there for the next.
bool anyDisplayAnswers(const std::vector<DisplayAddress>& displays, double seconds, const std::atomic<bool>& stop) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (const DisplayAddress& display : displays) {
        bool answered = false;
        // After an answer the loop goes on only to close the remaining descriptors.
        for (int fd : beginConnections(display)) {
            if (!answered) answered = answers(fd, display.protocol, deadline, stop);
            ::close(fd);
        }
        if (answered) return true;
    }
    return false;
}

}  // namespace platform::ui::sdl
