/*
 * Saves an image as a PNG in two stages: the encoding and the choice of folder happen on the
 * calling thread, then a global queue writes the file and posts the result to the main run loop.
 * The completion is shared by the closures that carry it across these threads.
 */
#include "platform/ui/PhotoAlbum.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/base/AppHome.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Files.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Uuid.h"
#include "platform/ui/Image.h"

namespace platform::ui {

namespace {

std::optional<std::string> desktopPicturesFolder() {
    FILE* pipe = popen("xdg-user-dir PICTURES 2>/dev/null", "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // A non-zero exit, as when the tool is not installed, counts as no folder.
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && (out.back() == '\n' || out.back() == '/')) out.pop_back();
    const char* home = std::getenv("HOME");
    // The trailing newline and slashes are gone by now, so "/home/u/" from the tool still matches
    // a HOME of "/home/u".
    if (out.empty() || (home && out == std::string(home)) || !directoryExists(out)) return std::nullopt;
    return out;
}

}  // namespace

std::string savedPhotosAlbumDirectory() {
    if (auto folder = desktopPicturesFolder()) return *folder;
    const std::string own = appendPathComponent(appHomeDirectory(), "Pictures");
    createDirectory(own);
    return own;
}

void saveImageToSavedPhotosAlbum(const ImageRef& image,
                                 std::function<void(std::optional<std::string>, std::optional<Error>)> completion) {
    auto done = std::make_shared<decltype(completion)>(std::move(completion));
    std::optional<Bytes> png = image ? image->pngData() : std::nullopt;
    if (!png) {
        // Posted, not called directly, so the completion runs after this function's caller has
        // moved on, as it does for a real save.
        RunLoop::main().post([done] {
            if (*done) (*done)(std::nullopt, Error::withDescription("ALAssetsLibraryErrorDomain", -3304, "No picture to save."));
        });
        return;
    }
    const std::string folder = savedPhotosAlbumDirectory();
    dispatch::asyncGlobal([done, folder, png = std::move(*png)] {
        const std::string path = appendPathComponent(folder, "Expeditions-" + newUuidString().substr(0, 8) + ".png");
        Error error;
        // The atomic write keeps a half-written picture from appearing under the final name.
        const bool ok = writeFileAtomically(path, png, &error);
        RunLoop::main().post([done, ok, path, error] {
            if (!*done) return;
            if (ok)
                (*done)(path, std::nullopt);
            else
                (*done)(std::nullopt, error);
        });
    });
}

}  // namespace platform::ui
