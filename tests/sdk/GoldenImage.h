// Golden pictures of the SDK's screens: a drawn image is compared with the PNG
// kept beside the tests, allowing small differences of antialiasing (a channel
// off by more than 24 in at most 1 % of the pixels). With VNH_UPDATE_GOLDEN=1
// the picture is written instead, to be looked at before it is committed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/base/Files.h"
#include "platform/ui/Image.h"

namespace sdktest {

inline void expectMatchesGolden(const platform::ui::Image& image, const std::string& name) {
    const std::string path = std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + name;
    if (const char* update = std::getenv("VNH_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        ASSERT_TRUE(platform::writeFileAtomically(path, *image.pngData()));
        return;
    }
    auto golden = platform::ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << path;
    ASSERT_EQ(golden->pixelWidth(), image.pixelWidth());
    ASSERT_EQ(golden->pixelHeight(), image.pixelHeight());
    auto channel = [](uint32_t rgba, int shift) { return int((rgba >> shift) & 0xFF); };
    int differing = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            for (int shift : {24, 16, 8, 0})
                if (std::abs(channel(image.pixelAt(x, y), shift) - channel(golden->pixelAt(x, y), shift)) > 24) {
                    ++differing;
                    break;
                }
    EXPECT_LE(differing, image.pixelWidth() * image.pixelHeight() / 100) << name;
}

}  // namespace sdktest
