/*
 * Checks how pictures are drawn, encoded, decoded, found by name and decoded late. Many tests
 * start from one small picture of four coloured quadrants, turn it into PNG or JPEG bytes and
 * compare what comes back, pixel by pixel or within a tolerance. Pixels are read as packed RGBA,
 * red in the top byte, with colour not multiplied by alpha. Tests with a bundle of their own write
 * its files to a temporary folder first and put the shared screen into its default profile,
 * because the screen's scale takes part in choosing a file.
 */
#include "platform/ui/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

// Four quadrants: red, green, blue, half-transparent white.
ImageRef quadrants(double scale = 1.0) {
    // Dividing by the scale keeps the picture at 8 × 8 pixels: at scale 2 it is 4 × 4 points, with
    // quadrants of 2 points. The half-transparent quadrant is there to show errors in handling
    // alpha.
    return Image::draw(Size{8 / scale, 8 / scale}, scale, false, [scale](GraphicsContext& context) {
        const double h = 4 / scale;
        context.fillRect(Rect(0, 0, h, h), Color::rgba(1, 0, 0));
        context.fillRect(Rect(h, 0, h, h), Color::rgba(0, 1, 0));
        context.fillRect(Rect(0, h, h, h), Color::rgba(0, 0, 1));
        context.fillRect(Rect(h, h, h, h), Color::rgba(1, 1, 1, 0.5));
    });
}

// Shifts of 24, 16, 8 and 0 pick red, green, blue and alpha: 0xCC331AFF shifted by 16 gives 0x33.
int channel(uint32_t rgba, int shift) { return static_cast<int>((rgba >> shift) & 0xFF); }

// Compares channel by channel, since a tolerance on the packed number would mean little: one step
// of red alone changes it by 0x01000000.
void expectNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(channel(actual, shift), channel(expected, shift), tolerance)
            << std::hex << "actual " << actual << " expected " << expected;
    }
}

}  // namespace

TEST(ImageTests, DrawnImageHasPixelSizeScaleAndUnpremultipliedPixels) {
    const ImageRef image = quadrants(2.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 8);
    EXPECT_EQ(image->pixelHeight(), 8);
    EXPECT_EQ(image->scale(), 2.0);
    EXPECT_EQ(image->size(), (Size{4, 4}));
    EXPECT_TRUE(image->hasAlpha());
    EXPECT_EQ(image->pixelAt(1, 1), 0xFF0000FFu);
    EXPECT_EQ(image->pixelAt(6, 1), 0x00FF00FFu);
    EXPECT_EQ(image->pixelAt(1, 6), 0x0000FFFFu);
    // Half alpha is 127.5 of 255 and has to be rounded, and so does the colour when alpha is
    // divided out of it, hence the tolerance. The opaque quadrants must match exactly.
    expectNear(image->pixelAt(6, 6), 0xFFFFFF80u, 2);
    // Points outside the picture read as 0, both before the first column and at 8, one past the
    // last.
    EXPECT_EQ(image->pixelAt(-1, 0), 0u);
    EXPECT_EQ(image->pixelAt(8, 0), 0u);
}

TEST(ImageTests, PngRoundTripKeepsEveryPixel) {
    const ImageRef image = quadrants();
    const auto png = image->pngData();
    ASSERT_TRUE(png);
    const ImageRef decoded = Image::withData(*png, 3.0);
    ASSERT_TRUE(decoded);
    // The scale is the one passed to withData, although the picture was drawn at 1.
    EXPECT_EQ(decoded->scale(), 3.0);
    for (int y = 0; y < 8; ++y) {
        // PNG loses nothing, so even the half-transparent quadrant must come back with equal
        // numbers.
        for (int x = 0; x < 8; ++x) EXPECT_EQ(decoded->pixelAt(x, y), image->pixelAt(x, y)) << x << "," << y;
    }
}

TEST(ImageTests, JpegRoundTripIsCloseAndOpaque) {
    // Large flat areas, so the JPEG blocks are smooth inside each quadrant.
    const ImageRef image = Image::draw(Size{32, 32}, 1.0, false, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 16, 32), Color::rgba(0.8, 0.2, 0.1));
        context.fillRect(Rect(16, 0, 16, 32), Color::rgba(0.1, 0.3, 0.9, 0.0));  // transparent: black
    });
    const auto jpeg = image->jpegData(0.9);
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 3u);
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    const ImageRef decoded = Image::withData(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->hasAlpha());
    EXPECT_EQ(decoded->pixelWidth(), 32);
    // The colour is 0.8, 0.2, 0.1 of 255, which gives CC, 33, 1A. JPEG is lossy, so the channels
    // may be off by up to 8, and both sampled columns lie 12 pixels from the edge at 16, where the
    // error would be largest.
    expectNear(decoded->pixelAt(4, 16), 0xCC331AFFu, 8);
    expectNear(decoded->pixelAt(28, 16), 0x000000FFu, 8);
}

TEST(ImageTests, LowerJpegQualityGivesFewerBytes) {
    const ImageRef image = Image::draw(Size{64, 64}, 1.0, true, [](GraphicsContext& context) {
        // Stripes 2 pixels wide, one every 4, give the encoder detail to drop. A flat picture
        // could come out at nearly the same size for both qualities.
        for (int i = 0; i < 64; i += 4) context.fillRect(Rect(i, 0, 2, 64), Color::rgba(i / 64.0, 0.5, 1 - i / 64.0));
    });
    const auto high = image->jpegData(1.0);
    const auto low = image->jpegData(0.1);
    ASSERT_TRUE(high && low);
    EXPECT_LT(low->size(), high->size());
}

TEST(ImageTests, UnreadableBytesGiveNoImage) {
    // The last two begin like real files and then break off, so recognising the signature is not
    // enough: running out of data must also end in no image.
    const std::vector<platform::Bytes> cases = {
        {},
        {0x00, 0x01, 0x02},
        {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0},  // a PNG signature, then nothing
        {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'},  // a JPEG start, then nothing
    };
    for (const auto& bytes : cases) EXPECT_FALSE(Image::withData(bytes)) << bytes.size() << " bytes";
}

namespace {

// The CRC-32 that PNG chunks use, worked out bit by bit, starting from all ones and inverted at
// the end. The term 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
// polynomial is applied just for set bits, without a branch.
uint32_t crc32Of(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Overwrites existing bytes, highest first; the vector does not grow, so at + width must lie
// within it. The value 30000 becomes 00 00 75 30 in four bytes and 75 30 in two.
void putBigEndian(platform::Bytes& bytes, size_t at, uint32_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + size_t(i)] = uint8_t(value >> (8 * (width - 1 - i)));
}

}  // namespace

TEST(ImageTests, HeadersClaimingHugePicturesAreRefusedBeforeAnyPixelsAreMade) {
    const ImageRef image = quadrants();
    // A PNG whose header chunk (with a correct checksum) claims 30000 × 30000.
    auto png = *image->pngData();
    // A PNG has 8 bytes of signature and 4 of chunk length before the chunk's name at 12. The
    // width then stands at 16 and the height at 20, which the writes below depend on.
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    putBigEndian(png, 16, 30000, 4);
    putBigEndian(png, 20, 30000, 4);
    // The checksum covers the name and the 13 bytes of header data, 17 bytes from 12, and is
    // stored right after them at 29. With a stale one the file could be refused for its checksum,
    // and the size would go untested.
    putBigEndian(png, 29, crc32Of(png.data() + 12, 17), 4);
    EXPECT_FALSE(Image::withData(png));

    // A JPEG whose frame header claims 30000 × 30000.
    auto jpeg = *image->jpegData(0.9);
    // Looks past the start marker for FF C0, the baseline frame header. Its marker, length and
    // precision take 5 bytes, so the height is at +5 and the width at +7, and the bound of +9
    // keeps both inside the data. JPEG has no checksum to correct.
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
    ASSERT_LT(frame + 9, jpeg.size());
    putBigEndian(jpeg, frame + 5, 30000, 2);
    putBigEndian(jpeg, frame + 7, 30000, 2);
    EXPECT_FALSE(Image::withData(jpeg));

    // The same pictures with their own sizes still read.
    EXPECT_TRUE(Image::withData(*image->pngData()));
    EXPECT_TRUE(Image::withData(*image->jpegData(0.9)));
}

TEST(ImageTests, FileScaleComesFromTheNameSuffix) {
    testsupport::TempDir dir;
    const auto png = quadrants()->pngData();
    ASSERT_TRUE(png);
    struct Case {
        const char* name;
        double scale;
    };
    // The files hold the same bytes, so a difference in scale can only come from the name. "odd@x"
    // has no digit before the x and counts as a plain name.
    for (const Case& c : {Case{"plain.png", 1.0}, Case{"two@2x.png", 2.0}, Case{"three@3x.png", 3.0},
                          Case{"odd@x.png", 1.0}}) {
        const std::string path = platform::appendPathComponent(dir.path(), c.name);
        ASSERT_TRUE(platform::writeFileAtomically(path, *png));
        const ImageRef image = Image::withContentsOfFile(path);
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->scale(), c.scale) << c.name;
    }
    EXPECT_FALSE(Image::withContentsOfFile(platform::appendPathComponent(dir.path(), "missing.png")));
}

TEST(ImageTests, NamedLookupPrefersTheScreensScaleVariant) {
    testsupport::TempDir dir;
    const auto png = quadrants()->pngData();
    ASSERT_TRUE(png);
    const auto jpeg = quadrants()->jpegData(0.8);
    ASSERT_TRUE(jpeg);
    // A failed ASSERT_TRUE in here leaves the lambda and not the test, so the failure is reported
    // and the test carries on.
    auto write = [&](const char* name, const platform::Bytes& bytes) {
        ASSERT_TRUE(platform::writeFileAtomically(platform::appendPathComponent(dir.path(), name), bytes));
    };
    write("Card.png", *png);
    write("Card@2x.png", *png);
    write("Single.png", *png);
    write("Photo.jpg", *jpeg);
    platform::Bundle bundle(dir.path());

    Screen& screen = Screen::mainScreen();
    screen.resetToDefaultProfile();
    struct Case {
        double screenScale;
        const char* name;
        double expectedScale;  // 0: not found
    };
    // Card has a plain and a @2x file. At scale 3 there is no exact match and the @2x file is
    // taken; Single falls back to its plain file at 2. A name without an extension also finds a
    // .jpg, but "Photo.png" does not turn into Photo.jpg, and an empty name finds nothing.
    const Case cases[] = {
        {2.0, "Card", 2.0},   {2.0, "Card.png", 2.0}, {1.0, "Card.png", 1.0}, {2.0, "Single.png", 1.0},
        {3.0, "Card", 2.0},   {2.0, "Photo", 1.0},    {2.0, "Photo.jpg", 1.0}, {2.0, "Photo.png", 0},
        {2.0, "Missing", 0},  {2.0, "", 0},
    };
    for (const Case& c : cases) {
        // The scale must be set before the lookup. "Card.png" is asked for at 2 and then at 1 and
        // has to give different files, so an answer kept for one scale must not serve another.
        screen.setScale(c.screenScale);
        const ImageRef image = Image::named(c.name, bundle);
        if (c.expectedScale == 0) {
            EXPECT_FALSE(image) << c.name;
        } else {
            ASSERT_TRUE(image) << c.name << " at " << c.screenScale;
            EXPECT_EQ(image->scale(), c.expectedScale) << c.name << " at " << c.screenScale;
        }
    }
    screen.resetToDefaultProfile();
}

TEST(ImageTests, NamedImagesAreKeptUntilTheCacheIsCleared) {
    // Whatever the main bundle holds: a name that is found comes back as the same object.
    Image::clearNamedCache();
    EXPECT_FALSE(Image::named("NoSuchImageInAnyBundle"));
    // The probe file has to lie in the main bundle's folder, which the environment names. Where
    // that folder is unset or not writable the test is skipped, since nothing could then be placed
    // for the lookup to find.
    const char* bundleDir = std::getenv("VNH_BUNDLE_DIR");
    if (!bundleDir) GTEST_SKIP() << "VNH_BUNDLE_DIR is not set";
    const std::string path = platform::appendPathComponent(bundleDir, "ui2-test-cache-probe.png");
    const auto png = quadrants()->pngData();
    if (!platform::directoryExists(bundleDir) || !platform::writeFileAtomically(path, *png)) {
        GTEST_SKIP() << "the bundle folder is not writable";
    }
    const ImageRef first = Image::named("ui2-test-cache-probe");
    const ImageRef second = Image::named("ui2-test-cache-probe.png");
    const ImageRef again = Image::named("ui2-test-cache-probe");
    // Removed before the checks, so that a failing one does not leave the probe in the bundle
    // folder. It also gives the last check its meaning: with the file gone, a name still found
    // after clearing would have to come from the cache.
    platform::removeItem(path);
    ASSERT_TRUE(first);
    // The same name must give the same object. The spelling with an extension only has to be
    // found; whether it shares that object is left open.
    EXPECT_EQ(first, again);
    EXPECT_TRUE(second);
    Image::clearNamedCache();
    EXPECT_FALSE(Image::named("ui2-test-cache-probe"));
}

TEST(ImageTests, StretchableCapsMirrorTheGivenOnes) {
    // A null drawing function is allowed and still gives a picture with a size.
    const ImageRef image = Image::draw(Size{20, 10}, 2.0, false, nullptr);
    const ImageRef stretchable = image->stretchable(6, 0);
    // One point stays between the caps to stretch, so the right cap is 20 - 6 - 1 = 13. A top of 0
    // means no vertical caps, so the bottom stays 0 and does not become 10 - 0 - 1 = 9.
    EXPECT_EQ(stretchable->capInsets(), (ImageCapInsets{0, 6, 0, 13}));
    EXPECT_EQ(stretchable->surface(), image->surface());  // the same pixels
    // stretchable returns a new picture and leaves the caps of the original as they were.
    EXPECT_TRUE(image->capInsets().isZero());
    EXPECT_EQ(image->stretchable(ImageCapInsets{1, 2, 3, 4})->capInsets(), (ImageCapInsets{1, 2, 3, 4}));
}

TEST(ImageTests, OpaqueDrawingHasNoAlphaAndTruncatesPixelSize) {
    // The size comes to 21.4 × 6.4 pixels and loses its fractions, giving 21 × 6. The fill runs
    // past the edges, so the last pixel, at 20, 5, must be fully blue.
    const ImageRef image = Image::draw(Size{10.7, 3.2}, 2.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 100, 100), Color::rgba(0, 0, 1));
    });
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->hasAlpha());
    EXPECT_EQ(image->pixelWidth(), 21);
    EXPECT_EQ(image->pixelHeight(), 6);
    EXPECT_EQ(image->pixelAt(20, 5), 0x0000FFFFu);
}

// Bundle pictures are decoded when their pixels are first needed: what they
// show, their size and their alpha are those of their file decoded at once;
// a file whose pixels turn out damaged keeps its size and shows nothing.
TEST(ImageTests, NamedPicturesDecodedLaterShowWhatTheirFilesHold) {
    testsupport::TempDir dir;
    // An opaque picture next to one with alpha makes hasAlpha differ between the cases, so a
    // constant answer would fail.
    const ImageRef opaque = Image::draw(Size{6, 5}, 1.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 3, 5), Color::rgba(0.2, 0.4, 0.6));
        context.fillRect(Rect(3, 0, 3, 5), Color::rgba(0.9, 0.1, 0.3));
    });
    auto damaged = *quadrants()->pngData();
    // The compressed pixels scrambled past their stream's header; the chunks
    // around them stay whole.
    const std::string text(damaged.begin(), damaged.end());
    const size_t pixels = text.find("IDAT");
    ASSERT_NE(pixels, std::string::npos);
    // Skips the 4 letters of the chunk name and the 2 bytes of the stream header, then changes the
    // 8 bytes after them. The header chunk with the picture's size is untouched, which is why the
    // lookup below can still succeed.
    for (size_t i = pixels + 6; i < pixels + 14; ++i) damaged[i] ^= 0x5A;
    const struct {
        const char* name;
        platform::Bytes png;
        bool readable;
    } cases[] = {{"Alpha", *quadrants()->pngData(), true}, {"Opaque", *opaque->pngData(), true}, {"Damaged", damaged, false}};
    for (const auto& c : cases)
        ASSERT_TRUE(platform::writeFileAtomically(platform::appendPathComponent(dir.path(), std::string(c.name) + ".png"), c.png));
    platform::Bundle bundle(dir.path());
    Screen::mainScreen().resetToDefaultProfile();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and before the lookup, so its lines belong to this picture
        // alone.
        platform::LogCapture log;
        const ImageRef later = Image::named(c.name, bundle);
        ASSERT_TRUE(later);
        EXPECT_TRUE(log.lines().empty()) << "nothing is decoded yet";
        if (c.readable) {
            const ImageRef now = Image::withData(c.png);
            ASSERT_TRUE(now);
            EXPECT_EQ(later->pixelWidth(), now->pixelWidth());
            EXPECT_EQ(later->pixelHeight(), now->pixelHeight());
            // Asked here before pixelAt needs the pixels, and again after the loop: the answer
            // must not change once they are decoded.
            EXPECT_EQ(later->hasAlpha(), now->hasAlpha()) << "before its pixels are decoded";
            for (int y = 0; y < now->pixelHeight(); ++y)
                for (int x = 0; x < now->pixelWidth(); ++x) EXPECT_EQ(later->pixelAt(x, y), now->pixelAt(x, y)) << x << "," << y;
            EXPECT_EQ(later->hasAlpha(), now->hasAlpha()) << "after";
            EXPECT_TRUE(log.lines().empty());
        } else {
            EXPECT_EQ(later->pixelWidth(), 8);
            EXPECT_EQ(later->pixelHeight(), 8);
            // These reads need the pixels, and decoding them fails. The picture still has a
            // surface, reads as 0, and the failure is logged in one line.
            ASSERT_TRUE(later->surface());
            EXPECT_EQ(later->pixelAt(1, 1), 0u);
            EXPECT_EQ(log.lines().size(), 1u) << "said once";
            // Another read must not try the damaged data again, which would add a second line to
            // the log.
            later->pixelAt(6, 6);
            EXPECT_EQ(log.lines().size(), 1u);
        }
    }
}

// A frame that shows many pictures not decoded yet decodes them on several
// threads at once: each comes out whole, as decoded alone, and once.
TEST(ImageTests, PicturesDecodedTogetherShowWhatTheirFilesHold) {
    testsupport::TempDir dir;
    const platform::Bytes png = *quadrants()->pngData();
    constexpr int kPictures = 24;
    for (int i = 0; i < kPictures; ++i)
        ASSERT_TRUE(platform::writeFileAtomically(platform::appendPathComponent(dir.path(), "P" + std::to_string(i) + ".png"), png));
    platform::Bundle bundle(dir.path());
    Screen::mainScreen().resetToDefaultProfile();
    std::vector<ImageRef> pictures;
    // The frame holds bare pointers, so the pictures vector has to keep the images alive until
    // decodeTogether has returned and the checks are done.
    std::vector<const Image*> frame;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(Image::named("P" + std::to_string(i), bundle));
        ASSERT_TRUE(pictures.back());
        // Being looked up must not decode the picture, or decodeTogether would have nothing left
        // to do.
        EXPECT_FALSE(pictures.back()->isDecoded());
        frame.push_back(pictures.back().get());
    }
    frame.push_back(frame.front());  // a picture shown twice in one frame
    // An empty entry must be passed over, just as the repeated picture must do no harm.
    frame.push_back(nullptr);
    const ImageRef alone = Image::withData(png);
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->isDecoded());
    platform::LogCapture log;
    Image::decodeTogether(frame);
    EXPECT_TRUE(log.lines().empty());
    for (const ImageRef& picture : pictures) {
        EXPECT_TRUE(picture->isDecoded());
        // The surface is noted before the pixels are read and compared afterwards, so a read that
        // replaced it by decoding again would show.
        const cairo_surface_t* pixels = picture->surface();
        for (int y = 0; y < alone->pixelHeight(); ++y)
            for (int x = 0; x < alone->pixelWidth(); ++x) ASSERT_EQ(picture->pixelAt(x, y), alone->pixelAt(x, y)) << x << "," << y;
        EXPECT_EQ(picture->surface(), pixels) << "decoded once";
    }
}
