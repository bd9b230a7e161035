/*
 * Answers device questions from the kernel's machine name and the main screen's profile. The two
 * screen checks share one pattern: return the kept answer if there is one, otherwise mark it
 * computed, work it out and store it. The name lookup chains the machine name through a fixed
 * table.
 */
#include "foundation_ui/DWKUIDevicePlatformAdditions.h"

#include <sys/utsname.h>

#include <map>

#include "platform/base/Log.h"
#include "platform/ui/Screen.h"

namespace {

using platform::ui::Screen;
using platform::ui::UserInterfaceIdiom;

// Each kept answer: whether it was computed, and its value.
struct CachedAnswer {
    // Kept apart from the value so that an answer of false also counts as known and is not worked
    // out again.
    bool computed = false;
    bool value = false;
};

CachedAnswer longScreen;
CachedAnswer iPhoneXOrHigher;

// Every device of this kit answers the idiom question.
bool isPhone() { return Screen::mainScreen().idiom() == UserInterfaceIdiom::Phone; }

bool motionEffectsAvailable() {
    // Views of this kit take motion effects (platform/ui/MotionEffect.h).
    return true;
}

}  // namespace

std::string DWK_platform() {
    struct utsname name;
    // On failure the empty text is not in the name table, so DWK_platformString gives nothing.
    if (uname(&name) != 0) return std::string();
    return std::string(name.machine);
}

std::optional<std::string> DWK_platformStringForMachine(const std::string& machine) {
    static const std::map<std::string, std::string> kNames = {
        {"iPhone1,1", "iPhone 1G"},     {"iPhone1,2", "iPhone 3G"},     {"iPhone2,1", "iPhone 3GS"},
        {"iPod1,1", "iPod touch 1G"}, {"iPod2,1", "iPod touch 2G"},
    };
    auto it = kNames.find(machine);
    if (it == kNames.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> DWK_platformString() { return DWK_platformStringForMachine(DWK_platform()); }

bool DWK_isLongScreen() {
    if (longScreen.computed) return longScreen.value;
    longScreen.computed = true;
    if (!isPhone()) {
        longScreen.value = false;
        return false;
    }
    const Screen& screen = Screen::mainScreen();
    // Both comparisons are exact: scale 2.0 with height 568 is true, scale 2.0 with height 667 is
    // false.
    longScreen.value = screen.scale() == 2.0 && screen.bounds().size.height == 568.0;
    return longScreen.value;
}

bool DWK_isiPhoneXOrHigher() {
    if (iPhoneXOrHigher.computed) return iPhoneXOrHigher.value;
    iPhoneXOrHigher.computed = true;
    const Screen& screen = Screen::mainScreen();
    // Logged before the phone test, so other idioms log too, and again after a reset.
    platform::logf("%f", screen.scale());
    platform::logf("%f", screen.bounds().size.height);
    iPhoneXOrHigher.value = isPhone() && screen.scale() == 3.0;
    return iPhoneXOrHigher.value;
}

bool DWK_isIOS7OrHigher() {
    static const bool available = motionEffectsAvailable();  // thread-safe once
    return available;
}

bool DWK_hasUIActivitySharing() { return false; }

// Covers the two screen answers only; the one in DWK_isIOS7OrHigher is a function static and stays
// for the life of the process.
void DWK_resetDeviceChecksForTesting() {
    longScreen = CachedAnswer();
    iPhoneXOrHigher = CachedAnswer();
}
