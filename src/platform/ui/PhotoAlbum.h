// The saved-photos album of the desktop: pictures are written as PNG files
// into the user's pictures folder ("xdg-user-dir PICTURES"), or into
// "<home>/Pictures" of the app when the desktop names none (or names the home
// folder itself, as it does when unconfigured). The file is written on a
// background queue; the completion comes back on the main thread.
//
// Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/ui/Forward.h"

namespace platform::ui {

// The folder pictures go to (created when it is the app's own).
std::string savedPhotosAlbumDirectory();

// The completion gets the written file's path, or the error.
void saveImageToSavedPhotosAlbum(const ImageRef& image,
                                 std::function<void(std::optional<std::string> path, std::optional<Error> error)> completion);

}  // namespace platform::ui
