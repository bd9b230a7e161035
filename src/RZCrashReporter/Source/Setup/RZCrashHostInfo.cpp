// The running kernel's version, scanned from its release text. A text that does
// not have all three numbers keeps what it had and says so in the log.
#include "RZCrashReporter/Source/Setup/RZCrashHostInfo.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"
#include "platform/base/Log.h"

namespace {

// An unsigned decimal number at pos (after optional blanks); false when none.
bool scanInteger(const std::string& text, size_t* pos, uint64_t* value) {
    size_t i = *pos;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) i++;
    size_t start = i;
    uint64_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + static_cast<uint64_t>(text[i++] - '0');
    if (i == start) return false;
    *value = v;
    *pos = i;
    return true;
}

bool scanDot(const std::string& text, size_t* pos) {
    if (*pos < text.size() && text[*pos] == '.') {
        (*pos)++;
        return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<BITRZCrashHostInfo> BITRZCrashHostInfo::currentHostInfo() {
    char* release = rzcrash_sysctl_copy_string("kern.osrelease");
    if (release == nullptr) {
        int saved = errno;
        platform::logf("Failed to fetch kern.osrelease value %d: %s", saved, strerror(saved));
        return nullptr;
    }
    std::string text(release);
    free(release);
    return hostInfoWithRelease(text);
}

std::shared_ptr<BITRZCrashHostInfo> BITRZCrashHostInfo::hostInfoWithRelease(const std::string& release) {
    auto info = std::shared_ptr<BITRZCrashHostInfo>(new BITRZCrashHostInfo());
    size_t pos = 0;
    RZCrashHostInfoVersion& v = info->darwinVersion_;
    bool complete = scanInteger(release, &pos, &v.major) && scanDot(release, &pos) &&
                    scanInteger(release, &pos, &v.minor) && scanDot(release, &pos) &&
                    scanInteger(release, &pos, &v.revision);
    if (!complete) platform::logf("Unexpected kern.osrelease string format: %@", release);
    return info;
}
