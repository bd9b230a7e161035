// Untrusted text (a message from the feedback service) scanned for links,
// numbers and dates over a range the input also picks. Every result must lie
// inside that range, on the text, in order and without overlapping another.
#include <cstdlib>
#include <string>

#include "platform/ui/DataDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t location = data[0] % (text.size() + 1);
    const size_t length = data[1] % (text.size() + 2);
    const platform::ui::DataDetector detector(8 | 32 | 2048);
    const auto results = detector.matches(text, {location, length});
    const size_t end = std::min(location + length, text.size());
    size_t previousEnd = location;
    for (const auto& r : results) {
        if (r.range.length == 0 || r.range.location < previousEnd || r.range.end() > end) std::abort();
        previousEnd = r.range.end();
    }
    return 0;
}
