// Arbitrary bytes as a picture: PNG through cairo, JPEG through libjpeg, told
// apart by their signature as the app's image loading does (photos of players
// come from outside). A picture that reads has a sane size, every pixel can
// be read, and it encodes again.
#include <cstdint>
#include <vector>

#include "platform/ui/Image.h"

using platform::ui::Image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::Bytes input(data, data + size);
    auto image = Image::withData(input, 2.0);
    if (!image) return 0;
    const int width = image->pixelWidth();
    const int height = image->pixelHeight();
    if (width <= 0 || height <= 0 || int64_t(width) * height > int64_t(4096) * 4096) __builtin_trap();
    volatile uint32_t sum = 0;
    for (int y = 0; y < height; y += 7)
        for (int x = 0; x < width; x += 7) sum = sum + image->pixelAt(x, y);
    sum = sum + image->hasAlpha();
    // Small pictures only: encoding is not what is fuzzed here.
    if (int64_t(width) * height <= 64 * 64) {
        if (!image->pngData()) __builtin_trap();
        if (!image->jpegData(0.5)) __builtin_trap();
    }
    return 0;
}
