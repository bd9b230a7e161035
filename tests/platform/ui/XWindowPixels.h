// What the X server shows of this process's window (its _NET_WM_PID), read
// back pixel by pixel. Kept apart from the tests: Xlib's macros (None, Bool,
// Status) would break the headers after it.
#pragma once

#include <memory>
#include <optional>

namespace testsupport {

class XWindowPixels {
public:
    XWindowPixels();
    ~XWindowPixels();
    // The colour (0xRRGGBB) the server shows at the window pixel; none without
    // a window of this process.
    std::optional<unsigned long> at(int x, int y);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
