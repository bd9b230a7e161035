// make_art <bundle folder>: draws every picture of the table at 1x and @2x.
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "ArtKit.h"

namespace {

// True when some pixel is not fully transparent: no picture may come out blank.
bool hasInk(cairo_surface_t* surface) {
    // Cairo may still hold pending drawing, so it is flushed before the pixel memory is read
    // directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride counts bytes and may include padding, so each row is found by byte offset before
    // the cast to 32-bit pixels.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        // An ARGB32 pixel is one native-endian 32-bit value with alpha in its top byte, so
        // shifting by 24 leaves alpha alone on either byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
            if (row[x] >> 24) return true;
    }
    return false;
}

bool writePicture(const art::Picture& picture, double scale, const std::string& path) {
    // Adding 0.5 before the cast rounds to the nearest pixel: a 195 by 98 picture at scale 2
    // becomes 390 by 196.
    const int w = int(picture.width * scale + 0.5), h = int(picture.height * scale + 0.5);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    // The draw callback keeps to the picture's own units at both scales.
    cairo_scale(cr, scale, scale);
    picture.draw(cr);
    cairo_destroy(cr);
    if (!hasInk(surface)) {
        std::fprintf(stderr, "make_art: %s came out blank\n", path.c_str());
        cairo_surface_destroy(surface);
        return false;
    }
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_art <bundle folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    art::Pictures pictures;
    art::addCardArt(pictures);
    art::addTrackArt(pictures);
    art::addScoreArt(pictures);
    art::addEmoticonArt(pictures);
    art::addTableArt(pictures);
    art::addAvatarArt(pictures);
    art::addAchievementArt(pictures);
    art::addTutorialArt(pictures);
    art::addScreenArt(pictures);
    art::addEndSheetArt(pictures);
    art::addOptionsArt(pictures);
    std::set<std::string> seen;
    for (const art::Picture& picture : pictures) {
        // The name becomes the file name, so a second picture with the same name would overwrite
        // the first one's PNGs.
        if (!seen.insert(picture.name).second) {
            std::fprintf(stderr, "make_art: %s is drawn twice\n", picture.name.c_str());
            return 1;
        }
        // A failed 1x file skips the @2x one and ends the run; files written earlier stay in the
        // folder.
        if (!writePicture(picture, 1.0, folder + "/" + picture.name + ".png") ||
            !writePicture(picture, 2.0, folder + "/" + picture.name + "@2x.png")) {
            std::fprintf(stderr, "make_art: cannot make %s\n", picture.name.c_str());
            return 1;
        }
    }
    std::printf("make_art: %zu pictures\n", pictures.size());
    return 0;
}
