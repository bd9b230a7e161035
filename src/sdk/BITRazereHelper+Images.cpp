/*
 * Finds image files and reshapes images for the SDK's screens. Loading goes through one path
 * function that prefers a double-resolution file on a screen of scale 2. Icon lookup tries a
 * series of Info.plist entries in turn and judges each candidate by its real pixel height, not by
 * its name. The reshaping functions return new images drawn off screen, or the input itself when
 * there is nothing to do, and the rounded corners rest on a path builder that can be used alone.
 */
#include "sdk/BITRazereHelper+Images.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

namespace {

// Name and extension of a file name ("Icon.png" → "Icon", "png"); no extension
// when the name has no dot after its last slash.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder, and a leading dot starts a name, not an
    // extension: ".png" comes back whole with no extension. With several dots the last one counts.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

double mainScreenScale() { return Screen::mainScreen().scale(); }

// A quarter ellipse from `from` to `to` whose tangents meet at `corner`.
void addCorner(BezierPath& path, Point from, Point corner, Point to) {
    constexpr double k = 0.5522847498;  // cubic Bézier handle of a quarter circle
    // The line draws the straight side up to the corner, so consecutive calls form a connected
    // outline. From (0, 0) by corner (10, 0) to (10, 10), the control points are about (5.52, 0)
    // and (10, 4.48).
    path.lineTo(from);
    path.curveTo(to, Point{from.x + k * (corner.x - from.x), from.y + k * (corner.y - from.y)},
                 Point{to.x + k * (corner.x - to.x), to.y + k * (corner.y - to.y)});
}

}  // namespace

ImageRef bit_bundleImage(const std::string& name, const std::string& bundleFolder) {
    const std::string folder = platform::appendPathComponent(platform::Bundle::main().bundlePath(), bundleFolder);
    return bit_imageAtPath(platform::appendPathComponent(folder, name));
}

ImageRef bit_imageAtPath(const std::string& path) {
    // Only a scale that truncates to 2 looks for the larger file; scales 1 and 3 go straight to
    // the plain path.
    if (static_cast<int>(mainScreenScale()) == 2) {
        const size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const auto [base, extension] = splitExtension(path.substr(folder.size()));
        const std::string retina = folder + base + "@2x" + (extension.empty() ? "" : "." + extension);
        // A missing or unreadable double-resolution file is no failure; the plain file is tried
        // next.
        if (platform::fileExists(retina))
            if (auto image = Image::withContentsOfFile(retina)) return image;
    }
    if (!platform::fileExists(path)) return nullptr;
    return Image::withContentsOfFile(path);
}

std::optional<std::string> bit_bestIconFileName(const platform::Bundle& bundle, const platform::Value& names) {
    const platform::Array* list = names.asArray();
    if (!list) return std::nullopt;
    const Screen& screen = Screen::mainScreen();
    // The wanted height in pixels: 76 on a pad, doubled to 152 from scale 2 up, and 120 on other
    // devices whatever their scale.
    const int target = screen.idiom() == UserInterfaceIdiom::Pad ? (static_cast<int>(screen.scale()) >= 2 ? 152 : 76)
                                                                 : 120;
    std::optional<std::string> best;
    int bestHeight = 0;
    for (const platform::Value& entry : *list) {
        const std::string* name = entry.asString();
        if (!name || name->empty()) continue;
        auto [base, extension] = splitExtension(*name);
        if (extension.empty()) extension = "png";
        // Each listed name is tried as it stands and with "@2x". The answer is the candidate that
        // fitted, without its extension, even if the list gave one.
        for (const std::string& candidate : {base, base + "@2x"}) {
            auto path = bundle.pathForResource(candidate, extension);
            if (!path) continue;
            auto bytes = platform::readFile(*path);
            if (!bytes) continue;
            // Read at scale 1: the height is the file's pixel height.
            auto image = Image::withData(*bytes, 1.0);
            if (!image) continue;
            const int height = image->pixelHeight();
            // An exact height ends the search at once. Otherwise the tallest icon below the target
            // wins, and the earlier one on a tie; taller ones are not taken. For target 120,
            // heights 57, 114 and 144 give the 114 one.
            if (height == target) return candidate;
            if (height < target && height > bestHeight) {
                best = candidate;
                bestHeight = height;
            }
        }
    }
    return best;
}

std::optional<std::string> bit_applicationIconFileName(const platform::Bundle& infoBundle,
                                                       const platform::Bundle& resourceBundle) {
    // The names are read from infoBundle but the files are looked for in resourceBundle, so the
    // two may differ.
    auto primaryIconFiles = [&](const std::string& key) -> std::optional<std::string> {
        const platform::Value icons = infoBundle.objectForInfoDictionaryKey(key);
        if (!icons.isDictionary()) return std::nullopt;
        return bit_bestIconFileName(resourceBundle, icons["CFBundlePrimaryIcon"]["CFBundleIconFiles"]);
    };
    std::optional<std::string> icon =
        bit_bestIconFileName(resourceBundle, infoBundle.objectForInfoDictionaryKey("CFBundleIconFiles"));
    if (!icon) icon = primaryIconFiles("CFBundleIcons");
    if (Screen::mainScreen().idiom() == UserInterfaceIdiom::Pad) {
        auto pad = primaryIconFiles("CFBundleIcons~ipad");
        // The pad entry only fills a gap; an icon found under the general keys stays.
        if (!icon) icon = pad;
    }
    if (icon) return icon;
    const platform::Value iconFile = infoBundle.objectForInfoDictionaryKey("CFBundleIconFile");
    if (iconFile.isString()) {
        // Wrapped in a one-element list so that a single name meets the same height rule. If it
        // fails, "Icon.png" is the last try, and that too may yield none.
        if (auto single = bit_bestIconFileName(resourceBundle, platform::Value(platform::Array{iconFile})))
            return single;
    }
    return bit_bestIconFileName(resourceBundle, platform::Value(platform::Array{platform::Value("Icon.png")}));
}

ImageRef bit_imageWithAlphaChannel(const ImageRef& image) {
    // Null and images that already have alpha come back as the same reference, without a redraw.
    if (!image || image->hasAlpha()) return image;
    const double width = std::trunc(image->pixelWidth() * image->scale());
    const double height = std::trunc(image->pixelHeight() * image->scale());
    return Image::draw(Size{width, height}, 1.0, false,
                       [&](GraphicsContext& context) { context.drawImage(*image, Rect(0, 0, width, height)); });
}

ImageRef bit_imageScaledToFit(const ImageRef& image, Size target, bool honourScale) {
    // A target without area means no scaling, not an empty image.
    if (!image || target.width <= 0 || target.height <= 0) return image;
    const float s = honourScale ? float(image->scale()) : 1.0f;
    const float w = s * float(image->size().width);
    const float h = s * float(image->size().height);
    if (w <= 0 || h <= 0) return image;
    const float ratio = w / h;
    float newWidth, newHeight;
    // Compares shapes to find the side that limits the size. A 200 x 100 image in a 60 x 60 target
    // has ratio 2 and becomes 60 x 30; a 100 x 200 one becomes 30 x 60. Images smaller than the
    // target are enlarged by the same rule.
    if (ratio <= float(target.width) / float(target.height)) {
        newHeight = float(target.height);
        newWidth = std::round(float(target.height) * ratio);
    } else {
        newWidth = float(target.width);
        newHeight = std::round(float(target.width) * (1.0f / ratio));
    }
    const Size size{newWidth, newHeight};
    auto draw = [&](GraphicsContext& context) { context.drawImage(*image, Rect(0, 0, newWidth, newHeight)); };
    // If drawing at the chosen scale gives no image, a second attempt is made at scale 1.
    if (auto scaled = Image::draw(size, honourScale ? mainScreenScale() : 1.0, false, draw)) return scaled;
    return Image::draw(size, 1.0, false, draw);
}

ImageRef bit_imageWithRoundedCorners(const ImageRef& image, int cornerSize, int borderSize) {
    if (!image) return image;
    const Size size = image->size();
    auto draw = [&](GraphicsContext& context, const Image& source) {
        BezierPath clip;
        // The clip is inset by the border while the image is drawn at full size, so the border
        // strip is cut away, not squeezed in. A 20 x 20 image with border 2 shows only its middle
        // 16 x 16. The clip has to be set before the drawing to have effect.
        bit_addRoundedRectToPath(clip,
                                 Rect(borderSize, borderSize, size.width - 2 * borderSize, size.height - 2 * borderSize),
                                 cornerSize, cornerSize);
        context.clipToPath(clip);
        context.drawImage(source, Rect(0, 0, size.width, size.height));
    };
    if (auto rounded = Image::draw(size, mainScreenScale(), false,
                                   [&](GraphicsContext& context) { draw(context, *image); }))
        return rounded;
    // Second attempt, for when the first draw yields nothing: a copy with an alpha channel, drawn
    // at scale 1 in whole units.
    auto withAlpha = bit_imageWithAlphaChannel(image);
    if (!withAlpha) return nullptr;
    return Image::draw(Size{std::trunc(size.width), std::trunc(size.height)}, 1.0, false,
                       [&](GraphicsContext& context) { draw(context, *withAlpha); });
}

void bit_addRoundedRectToPath(BezierPath& path, const Rect& rect, double ovalWidth, double ovalHeight) {
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    // A zero radius in either direction means square corners, drawn as a plain rectangle.
    if (ovalWidth == 0 || ovalHeight == 0) {
        path.moveTo(Point{x, y});
        path.lineTo(Point{x + w, y});
        path.lineTo(Point{x + w, y + h});
        path.lineTo(Point{x, y + h});
        path.close();
        return;
    }
    // Corners of radius ovalWidth across and ovalHeight down, kept within half
    // the side so that a small rectangle stays one closed shape.
    const double rx = std::min(std::fabs(ovalWidth), std::fabs(w) / 2);
    // With height 10 and ovalHeight 8 the radius becomes 5, so the two corners on a side meet in
    // the middle and do not overlap. The sign of the oval sizes is ignored.
    const double ry = std::min(std::fabs(ovalHeight), std::fabs(h) / 2);
    const double right = x + w, bottom = y + h;
    // Starts halfway along the right side and goes by way of bottom right, bottom left, top left
    // and top right. Closing then draws the rest of the right side, so the ends join on a straight
    // stretch. The corner calls must keep this order, as each begins with a line from the one
    // before.
    path.moveTo(Point{right, y + h / 2});
    addCorner(path, Point{right, bottom - ry}, Point{right, bottom}, Point{right - rx, bottom});
    addCorner(path, Point{x + rx, bottom}, Point{x, bottom}, Point{x, bottom - ry});
    addCorner(path, Point{x, y + ry}, Point{x, y}, Point{x + rx, y});
    addCorner(path, Point{right - rx, y}, Point{right, y}, Point{right, y + ry});
    path.close();
}
