#include "platform/base/MainThread.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace platform {

void checkMainThread(const char* function) {
    if (isMainThread()) return;
    const std::string line = std::string(function) + " called off the main thread";
    log(line);
    // Also straight to standard error: a test's log capture dies with us.
    std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

}  // namespace platform
