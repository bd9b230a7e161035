/*
 * Checks the image helpers by drawing small pictures in plain colours and reading single pixels of
 * the results. Sizes are given in points but pixelAt takes pixels, and the image's scale converts
 * between them: 45 points at scale 2 are 90 pixels. Pixel values read as red, green, blue and
 * alpha, one byte each. Tests whose results take the screen's scale reset its profile first,
 * because the main screen is shared.
 */
#include "foundation_ui/VNHUIImageAdditions.h"

#include <gtest/gtest.h>

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"

using namespace platform::ui;

namespace {

// Vertical stripes, 50 points each at scale 1: red, green, green, blue.
ImageRef stripes() {
    return Image::draw(Size{200, 100}, 1.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 50, 100), Color::rgba(1, 0, 0));
        // One rectangle covers both green stripes, from 50 to 150.
        context.fillRect(Rect(50, 0, 100, 100), Color::rgba(0, 1, 0));
        context.fillRect(Rect(150, 0, 50, 100), Color::rgba(0, 0, 1));
    });
}

}  // namespace

TEST(VNHUIImageAdditionsTests, ScaledToFillKeepsTheMiddle) {
    // The height decides the factor, 50 / 100 = 0.5. At that factor the target shows 100 points of
    // the width, which are those from 50 to 150 when centred.
    const ImageRef crop = imageScaledToFill(*stripes(), Size{50, 50});
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->scale(), 1.0);
    EXPECT_EQ(crop->pixelWidth(), 50);
    EXPECT_EQ(crop->pixelHeight(), 50);
    // Only the green middle 100 × 100 square is left.
    for (int x = 0; x < 50; x += 7) {
        for (int y = 0; y < 50; y += 7) EXPECT_EQ(crop->pixelAt(x, y), 0x00FF00FFu) << x << "," << y;
    }
    EXPECT_EQ(crop->pixelAt(49, 49), 0x00FF00FFu);
    EXPECT_EQ(crop->pixelAt(0, 0), 0x00FF00FFu);
}

TEST(VNHUIImageAdditionsTests, ScaledToFillSizes) {
    const ImageRef retina = Image::draw(Size{100, 100}, 2.0, false, nullptr);
    struct Case {
        Size target;
        int width, height;
    };
    // The pixel size is the target times the scale, brought to whole pixels: 10.7 × 2 = 21.4 gives
    // 21, and 20.2 × 2 = 40.4 gives 40.
    for (const Case& c : {Case{{45, 45}, 90, 90}, Case{{10.7, 20.2}, 21, 40}, Case{{100, 50}, 200, 100}}) {
        const ImageRef result = imageScaledToFill(*retina, c.target);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->scale(), 2.0);
        EXPECT_EQ(result->pixelWidth(), c.width);
        EXPECT_EQ(result->pixelHeight(), c.height);
    }
    // 0.2 × 2 = 0.4 is less than one pixel, so there is no image.
    EXPECT_FALSE(imageScaledToFill(*retina, Size{0.2, 10}));
    // Equal rectangles: the picture as it is.
    const ImageRef same = imageScaledToFill(*stripes(), Size{200, 100});
    EXPECT_EQ(same->pixelAt(10, 10), 0xFF0000FFu);
    EXPECT_EQ(same->pixelAt(190, 10), 0x0000FFFFu);
}

TEST(VNHUIImageAdditionsTests, TintCoversOnlyOpaqueParts) {
    Screen::mainScreen().resetToDefaultProfile();
    // Not opaque, so the right half, which is not painted, stays transparent.
    const ImageRef half = Image::draw(Size{10, 10}, 1.0, false, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 5, 10), Color::rgba(1, 1, 1));
    });
    const ImageRef tinted = VNH_buttonHighlightedImage(*half);
    ASSERT_TRUE(tinted);
    EXPECT_EQ(tinted->scale(), 2.0);  // the screen's
    EXPECT_EQ(tinted->size(), (Size{10, 10}));
    // Pixel 4 at scale 2 is point 2, inside the white half. 255 × 0.7 = 178.5 is rounded to 179,
    // which is B3.
    EXPECT_EQ(tinted->pixelAt(4, 10), 0xB3B3B3FFu);  // white under black at 0.3
    EXPECT_EQ(tinted->pixelAt(15, 10), 0u);          // transparent stays so
    const ImageRef red = tintedImageUsingColor(*half, Color::rgba(1, 0, 0, 1));
    EXPECT_EQ(red->pixelAt(4, 10), 0xFF0000FFu);
}

TEST(VNHUIImageAdditionsTests, NextTableImagesAreRoundAvatars) {
    Screen::mainScreen().resetToDefaultProfile();
    const ImageRef photo = Image::draw(Size{128, 128}, 1.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 128, 128), Color::rgba(0.2, 0.4, 0.8));
    });
    const ImageRef round = VNH_nextTableImage(photo);
    ASSERT_TRUE(round);
    EXPECT_EQ(round->size(), (Size{45, 45}));
    EXPECT_EQ(round->scale(), 2.0);
    // The image is 90 pixels wide, so the circle has a radius of 45. This corner pixel lies about
    // 62 from the centre.
    EXPECT_EQ(round->pixelAt(1, 1), 0u);            // outside the circle
    EXPECT_EQ(round->pixelAt(88, 1), 0u);
    EXPECT_EQ(round->pixelAt(45, 45), 0x3366CCFFu);  // the photo in the middle
    const ImageRef pressed = VNH_nextTableImageHighlighted(photo);
    ASSERT_TRUE(pressed);
    // The mask takes the alpha byte: the pressed image is about half transparent, with a tolerance
    // of 2 for rounding.
    EXPECT_NEAR(static_cast<int>(pressed->pixelAt(45, 45) & 0xFF), 128, 2);
    EXPECT_EQ(pressed->pixelAt(1, 1), 0u);
    // The reused views do not mix the two up.
    EXPECT_EQ(VNH_nextTableImage(photo)->pixelAt(45, 45), 0x3366CCFFu);
    // No photo gives no image, so the caller must be ready for null.
    EXPECT_FALSE(VNH_nextTableImage(nullptr));
}
