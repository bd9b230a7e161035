/*
 * Looks up bundle pictures by name and chooses between a picture's plain and colour-blind names.
 */
#include "table/VNHTableArt.h"

#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"

platform::ui::ImageRef VNHTableImage(const std::string& name) {
    auto image = platform::ui::Image::named(name);
    if (!image) platform::logf("VNHTableImage: no picture named %@", name);
    return image;
}

bool VNHColorblindMode() { return platform::UserDefaults::standard().boolForKey(VNHUserDefaultsColorblindMode); }

std::string VNHColorblindImageName(const std::string& name) {
    // Asks Image::named directly, so a picture without a colour-blind variant causes no log line.
    if (VNHColorblindMode() && platform::ui::Image::named("CB_" + name)) return "CB_" + name;
    return name;
}
