// What the X server does to the window from outside, told to the window host
// instead of ending the process. Xlib's own answers to a window destroyed by
// another client (some tools do it, and a window manager that crashes) and to
// a lost connection (the server gone, the client killed) print a line and
// exit with status 1: nothing then saves the game or the settings. Watched,
// both are noted, and the host quits through the application's quit path;
// the X calls that follow on a lost connection do nothing.
//
// Once the video system ends, a loss found inside its end leaves it
// (runUnlessLost).
//
// Other X errors (a request the server refused) are logged and passed over,
// as the game can go on.
//
// While the window opens there is nothing to watch yet: a connection broken
// then (the X server gone between answering and the window) is told to the
// opening instead of Xlib's two lines and its exit.
//
// Main thread only; one watch at a time (Xlib's handlers are the process's).
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace platform::ui::sdl {

class X11Connection {
public:
    // Before SDL's X11 driver starts: a connection that breaks before a
    // window is watched calls `lost` (which ends the process: once it
    // returns, Xlib ends it with status 1). Until watch() takes over, or
    // stopCatchingLossWhileOpening() when no window comes.
    static void catchLossWhileOpening(void (*lost)());
    static void stopCatchingLossWhileOpening();
    // Watches the X connection of the window; null when the window is not
    // on X11 (another video driver) or Xlib cannot be reached.
    static std::unique_ptr<X11Connection> watch(SDL_Window* window);
    // Keeps watching until the window and the video system are gone (their
    // own X calls may fail too), then puts Xlib's handlers back.
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // Whether the window or the connection was lost since the last call,
    // once per loss; `why` says which.
    bool takeLoss(std::string* why);
    // Whether the connection to the X server is lost (taken or not).
    bool connectionIsLost() const;
    // Takes in the X server's answers to every request made so far (the
    // errors of a window destroyed twice among them) while watched; called
    // before the video system goes. A server gone meanwhile is found.
    void settle();
    // Runs `work` (the video system's end) unless the connection is lost
    // already, so that a loss found inside it, on any of the process's X
    // connections (SDL's second one too), leaves it at once: Xlib's own
    // answer there ends the process with status 1, and SDL, waiting for the
    // window's unmapping, would wait on the dead connection for good. False
    // when the connection is lost; nothing may call into the video system
    // afterwards. The jump out runs no destructor: `work` calls into C and
    // owns nothing.
    bool runUnlessLost(void (*work)(void*), void* data);

private:
    X11Connection() = default;
};

}  // namespace platform::ui::sdl
