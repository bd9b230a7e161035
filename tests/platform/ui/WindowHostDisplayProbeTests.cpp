// Where the window's display is asked whether it answers: the address each
// form of DISPLAY names (an ssh forwarding's TCP port among them; forms Xlib
// reaches in ways the probe does not are left unasked), and the answer of a
// display that answers against one that takes the connection and says nothing.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/sdl/DisplayProbe.h"

namespace {

using platform::ui::sdl::DisplayAddress;

// Sets a variable for the scope, then puts back what was there.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedVariable() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(DisplayProbe, EachFormOfDisplayNamesWhereTheServerListens) {
    const std::string abstract(1, '\0');
    const struct {
        const char* display;
        std::vector<std::string> sockets;
        const char* host;
        const char* port;
    } rows[] = {
        {":0", {abstract + "/tmp/.X11-unix/X0", "/tmp/.X11-unix/X0"}, "", ""},
        {":12.1", {abstract + "/tmp/.X11-unix/X12", "/tmp/.X11-unix/X12"}, "", ""},
        {"unix:3", {abstract + "/tmp/.X11-unix/X3", "/tmp/.X11-unix/X3"}, "", ""},
        {"localhost:10.0", {}, "localhost", "6010"},  // an ssh forwarding
        {"tcp/example.org:2", {}, "example.org", "6002"},
        {"[::1]:1", {}, "::1", "6001"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.display);
        ScopedVariable display("DISPLAY", row.display);
        const auto found = platform::ui::sdl::displayAddressesForDrivers("x11");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].sockets, row.sockets);
        EXPECT_EQ(found[0].host, row.host);
        EXPECT_EQ(found[0].port, row.port);
    }
    // DECnet, a launchd socket's path, no number, a number past the last TCP
    // port (once one that overflowed), nothing: not asked.
    for (const char* display : {"host::0", "/private/tmp/launch-x/org.xquartz:0", "host", "host:59536",
                                "host:99999999999999999999999", ""}) {
        SCOPED_TRACE(display);
        ScopedVariable variable("DISPLAY", display);
        EXPECT_TRUE(platform::ui::sdl::displayAddressesForDrivers("x11").empty());
    }
    // Wayland's socket lies in the runtime folder; drivers with no display have none.
    ScopedVariable runtime("XDG_RUNTIME_DIR", "/run/user/1000");
    ScopedVariable wayland("WAYLAND_DISPLAY", "wayland-1");
    ScopedVariable display("DISPLAY", ":0");
    const auto found = platform::ui::sdl::displayAddressesForDrivers("wayland,dummy,x11");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].protocol, DisplayAddress::Protocol::Wayland);
    EXPECT_EQ(found[0].sockets, std::vector<std::string>{"/run/user/1000/wayland-1"});
    EXPECT_EQ(found[1].protocol, DisplayAddress::Protocol::X11);
}

// A listening socket of the test's own at an abstract name; `answer` makes
// it answer each connection's first request with a byte.
class OwnSocket {
public:
    OwnSocket(const std::string& name, bool answer) : name_(std::string(1, '\0') + name) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name_.copy(address.sun_path, name_.size());
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + name_.size());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 8) != 0) return;
        if (answer)
            thread_ = std::thread([this] {
                const int fd = ::accept(listener_, nullptr, nullptr);
                char request[12];
                if (fd >= 0 && ::recv(fd, request, sizeof request, MSG_WAITALL) == ssize_t(sizeof request))
                    (void)!::send(fd, "\1", 1, MSG_NOSIGNAL);
                if (fd >= 0) ::close(fd);
            });
    }
    ~OwnSocket() {
        ::shutdown(listener_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    DisplayAddress address() const {
        DisplayAddress address;
        address.sockets = {name_};
        return address;
    }

private:
    std::string name_;
    int listener_ = -1;
    std::thread thread_;
};

TEST(DisplayProbe, OnlyADisplayThatAnswersCounts) {
    const std::string base = "/vnh-display-probe-" + std::to_string(getpid());
    OwnSocket answering(base + "-answers", true), silent(base + "-silent", false);
    std::atomic<bool> stop{false};
    EXPECT_TRUE(platform::ui::sdl::anyDisplayAnswers({answering.address()}, 60, stop));
    // The silent one is given up when its time is over, and at once when stopped.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(platform::ui::sdl::anyDisplayAnswers({silent.address()}, 0.3, stop));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    stop = true;
    EXPECT_FALSE(platform::ui::sdl::anyDisplayAnswers({silent.address()}, 600, stop)) << "only the stop ends this";
    // Nobody at the address at all.
    DisplayAddress nobody;
    nobody.sockets = {std::string(1, '\0') + base + "-nobody"};
    stop = false;
    EXPECT_FALSE(platform::ui::sdl::anyDisplayAnswers({nobody}, 60, stop));
}

}  // namespace
