// The picture helpers: which icon file the update screen's header takes, the
// sizes of a scaled icon, the alpha channel and the rounded clip.
#include "sdk/BITRazereHelper+Images.h"

#include <gtest/gtest.h>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/PropertyList.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "support/TestSupport.h"

using namespace platform::ui;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Red at full opacity, which pixelAt reports as 0xff0000ff. Unless opaque is set the picture has
// an alpha channel, and the alpha test below depends on that.
ImageRef solid(double width, double height, double scale = 1.0, bool opaque = false) {
    return Image::draw(Size{width, height}, scale, opaque,
                       [&](GraphicsContext& context) { context.fillRect(Rect(0, 0, width, height), Color::rgba(1, 0, 0)); });
}

// A bundle folder with square PNG icons of the given pixel heights and an Info.plist.
class IconBundle {
public:
    // Drawn at scale 1, so the given size is the real pixel height of the file even when its name
    // contains @2x.
    void addIcon(const std::string& fileName, int pixels) {
        platform::writeFileAtomically(platform::appendPathComponent(dir_.path(), fileName), *solid(pixels, pixels)->pngData());
    }
    void setInfo(Dictionary info) {
        platform::writeFileAtomically(platform::appendPathComponent(dir_.path(), "Info.plist"),
                                      platform::writePropertyListXML(Value(std::move(info))));
    }
    const std::string& path() const { return dir_.path(); }
    // Makes a new Bundle on each call. The tests add the icons and the Info.plist first, so the
    // bundle finds them in place.
    platform::Bundle bundle() const { return platform::Bundle(dir_.path()); }

private:
    testsupport::TempDir dir_;
};

// Sets up the shared main screen for one scope. The destructor goes back to the default profile
// and not to the earlier values, so guards must not be nested: the end of the inner one would also
// undo the outer.
class ScreenGuard {
public:
    ScreenGuard(UserInterfaceIdiom idiom, double scale) {
        Screen::mainScreen().setIdiom(idiom);
        Screen::mainScreen().setScale(scale);
    }
    ~ScreenGuard() { Screen::mainScreen().resetToDefaultProfile(); }
};

Value names(std::initializer_list<const char*> list) {
    Array array;
    for (const char* name : list) array.emplace_back(name);
    return Value(array);
}

TEST(BITRazereHelperImages, TheBestIconIsAsHighAsTheDevicesIconElseTheHighestBelow) {
    struct Case {
        const char* name;
        UserInterfaceIdiom idiom;
        double scale;
        std::vector<std::pair<const char*, int>> files;
        Value list;
        // The file name without its extension, or nothing when no icon fits.
        std::optional<std::string> expected;
    };
    // A phone looks for 120 pixels: 114 loses to an exact 120 but wins when nothing closer exists,
    // and 180 is too high. That limit does not shrink at scale 1, where 114 is still taken. A
    // listed name also leads to its @2x file, so listing "Icon.png" can give "Icon@2x".
    const Case cases[] = {
        {"phone: the exact height wins", UserInterfaceIdiom::Phone, 2,
         {{"Icon.png", 57}, {"Icon@2x.png", 114}, {"Icon-120.png", 120}},
         names({"Icon.png", "Icon-120.png"}), "Icon-120"},
        {"phone: the highest below", UserInterfaceIdiom::Phone, 1, {{"Icon.png", 57}, {"Icon@2x.png", 114}},
         names({"Icon.png"}), "Icon@2x"},
        {"phone: nothing fits", UserInterfaceIdiom::Phone, 2, {{"Big.png", 180}}, names({"Big.png"}), std::nullopt},
        {"a name without extension is a png", UserInterfaceIdiom::Phone, 2, {{"Plain.png", 120}}, names({"Plain"}),
         "Plain"},
        {"pad at scale 1 takes 76", UserInterfaceIdiom::Pad, 1, {{"A.png", 76}, {"A@2x.png", 152}}, names({"A"}), "A"},
        {"pad at scale 2 takes 152", UserInterfaceIdiom::Pad, 2, {{"A.png", 76}, {"A@2x.png", 152}}, names({"A"}),
         "A@2x"},
        {"missing files and odd entries are skipped", UserInterfaceIdiom::Phone, 2, {{"B.png", 60}},
         Value(Array{Value(3), Value("Gone.png"), Value("B.png")}), "B"},
        {"not a list", UserInterfaceIdiom::Phone, 2, {{"B.png", 120}}, Value("B.png"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one round of the loop, so each case starts from the default profile.
        ScreenGuard screen(c.idiom, c.scale);
        IconBundle folder;
        for (const auto& [file, pixels] : c.files) folder.addIcon(file, pixels);
        EXPECT_EQ(bit_bestIconFileName(folder.bundle(), c.list), c.expected);
    }
}

TEST(BITRazereHelperImages, TheAppIconComesFromTheInfoPlistInItsOrder) {
    struct Case {
        const char* name;
        UserInterfaceIdiom idiom;
        Dictionary info;
        std::optional<std::string> expected;
    };
    // Builds the nested form of the icon entry, in which the file list sits inside the primary
    // icon's dictionary.
    auto primary = [](const char* name) {
        return Value(Dictionary{{"CFBundlePrimaryIcon", Value(Dictionary{{"CFBundleIconFiles", names({name})}})}});
    };
    // Each case leaves out or spoils the entries that would win earlier. An entry of the wrong
    // type does not stop the search, which goes on to the next source and ends at the name "Icon".
    const Case cases[] = {
        {"the icon files first", UserInterfaceIdiom::Phone,
         {{"CFBundleIconFiles", names({"First"})}, {"CFBundleIcons", primary("Second")}}, "First"},
        {"then the primary icon", UserInterfaceIdiom::Phone, {{"CFBundleIcons", primary("Second")}}, "Second"},
        {"the pad's icons only when nothing else", UserInterfaceIdiom::Pad,
         {{"CFBundleIcons", primary("Second")}, {"CFBundleIcons~ipad", primary("Pad")}}, "Second"},
        {"the pad's icons", UserInterfaceIdiom::Pad, {{"CFBundleIcons~ipad", primary("Pad")}}, "Pad"},
        {"a phone ignores the pad's icons", UserInterfaceIdiom::Phone, {{"CFBundleIcons~ipad", primary("Pad")}},
         "Icon"},
        {"the single icon file", UserInterfaceIdiom::Phone, {{"CFBundleIconFile", "Second.png"}}, "Second"},
        {"icons of the wrong type count as missing", UserInterfaceIdiom::Phone,
         {{"CFBundleIcons", "Second"}, {"CFBundleIconFile", Value(5)}}, "Icon"},
        {"the last resort", UserInterfaceIdiom::Phone, {}, "Icon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenGuard screen(c.idiom, 1);
        IconBundle folder;
        // All four files exist in every case and have the same height of 60 pixels, which is below
        // the limit of phone and pad alike. The result therefore depends on the Info.plist and not
        // on the size.
        for (const char* file : {"First.png", "Second.png", "Pad.png", "Icon.png"}) folder.addIcon(file, 60);
        folder.setInfo(c.info);
        const platform::Bundle bundle = folder.bundle();
        EXPECT_EQ(bit_applicationIconFileName(bundle, bundle), c.expected);
    }
    // Without any file even the last resort "Icon" finds nothing, so a caller has to expect an
    // empty result.
    IconBundle empty;
    empty.setInfo({});
    EXPECT_EQ(bit_applicationIconFileName(empty.bundle(), empty.bundle()), std::nullopt) << "no icon at all";
}

TEST(BITRazereHelperImages, ScaledToFitKeepsTheProportions) {
    struct Case {
        double width, height, scale;
        bool honourScale;
        Size expected;
    };
    // The longer side becomes 72 and the other follows. For 100x50 the factor is 0.72, giving
    // 72x36; for 30x20 it is 2.4, giving 72x48; for 99x70 the height is 70 * 72 / 99 = 50.9, which
    // becomes 51.
    const Case cases[] = {
        {100, 50, 1, false, {72, 36}},
        {50, 100, 1, false, {36, 72}},
        {72, 72, 1, false, {72, 72}},
        {30, 20, 1, false, {72, 48}},   // small pictures grow
        {99, 70, 1, false, {72, 51}},   // 50.9 rounds up
        {100, 50, 2, true, {72, 36}},   // points, whatever the scale
    };
    // The screen has scale 2 in every case, yet the result has scale 2 just where honourScale is
    // set and 1 elsewhere.
    ScreenGuard screen(UserInterfaceIdiom::Phone, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.scale);
        auto scaled = bit_imageScaledToFit(solid(c.width, c.height, c.scale), Size{72, 72}, c.honourScale);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->size().width, c.expected.width);
        EXPECT_EQ(scaled->size().height, c.expected.height);
        EXPECT_EQ(scaled->scale(), c.honourScale ? 2.0 : 1.0);
        // The middle pixel shows that the picture was really drawn, away from edges that scaling
        // might blend.
        EXPECT_EQ(scaled->pixelAt(int(scaled->pixelWidth() / 2), int(scaled->pixelHeight() / 2)), 0xff0000ffu);
    }
}

TEST(BITRazereHelperImages, AlphaIsAddedOnlyWhereMissing) {
    auto withAlpha = solid(10, 10);
    // A picture that already has alpha comes back as the same object, with no copy made.
    EXPECT_EQ(bit_imageWithAlphaChannel(withAlpha), withAlpha);
    // Width and height differ so that a conversion that swaps them would be noticed.
    auto opaque = solid(10, 6, 1, true);
    ASSERT_FALSE(opaque->hasAlpha());
    auto converted = bit_imageWithAlphaChannel(opaque);
    ASSERT_TRUE(converted);
    EXPECT_NE(converted, opaque);
    EXPECT_TRUE(converted->hasAlpha());
    EXPECT_EQ(converted->pixelWidth(), 10);
    EXPECT_EQ(converted->pixelHeight(), 6);
    EXPECT_EQ(converted->pixelAt(5, 3), 0xff0000ffu);
}

TEST(BITRazereHelperImages, RoundedCornersClipTheCornersOnly) {
    ScreenGuard screen(UserInterfaceIdiom::Phone, 1);
    auto rounded = bit_imageWithRoundedCorners(solid(72, 72), 16, 0);
    ASSERT_TRUE(rounded);
    EXPECT_EQ(rounded->size().width, 72);
    // The mask keeps the lowest byte, which is ff in the solid red, so 0 means that nothing was
    // drawn there.
    EXPECT_EQ(rounded->pixelAt(0, 0) & 0xff, 0u) << "the corner is cut away";
    EXPECT_EQ(rounded->pixelAt(71, 71) & 0xff, 0u);
    // With corners of 16 the straight part of each edge runs from 16 to 56, so its middle at 36
    // must be untouched.
    EXPECT_EQ(rounded->pixelAt(36, 0), 0xff0000ffu) << "the edges stay";
    EXPECT_EQ(rounded->pixelAt(0, 36), 0xff0000ffu);
    EXPECT_EQ(rounded->pixelAt(36, 36), 0xff0000ffu);

    auto square = bit_imageWithRoundedCorners(solid(20, 20), 0, 0);
    EXPECT_EQ(square->pixelAt(0, 0), 0xff0000ffu) << "corner size 0: the plain rectangle";
    auto bordered = bit_imageWithRoundedCorners(solid(20, 20), 0, 2);
    // A border of 2 leaves columns 0 and 1 empty, and column 2 is the first one drawn.
    EXPECT_EQ(bordered->pixelAt(1, 10) & 0xff, 0u) << "the border is left out";
    EXPECT_EQ(bordered->pixelAt(2, 10), 0xff0000ffu);
}

TEST(BITRazereHelperImages, ImageAtAPathPrefersTheDoubleResolutionFileOnADoubleScreen) {
    testsupport::TempDir dir;
    const std::string path = platform::appendPathComponent(dir.path(), "bg.png");
    platform::writeFileAtomically(path, *solid(10, 10)->pngData());
    EXPECT_EQ(bit_imageAtPath(platform::appendPathComponent(dir.path(), "none.png")), nullptr);
    {
        // The inner block ends this guard before the next one is made. If it lasted longer, both
        // would be alive at once and share one screen.
        ScreenGuard screen(UserInterfaceIdiom::Phone, 2);
        EXPECT_EQ(bit_imageAtPath(path)->scale(), 1.0) << "no @2x file: the file itself";
        platform::writeFileAtomically(platform::appendPathComponent(dir.path(), "bg@2x.png"), *solid(20, 20)->pngData());
        auto image = bit_imageAtPath(path);
        EXPECT_EQ(image->scale(), 2.0);
        // 20 pixels at scale 2 are 10 points, so the larger file takes the same room as the plain
        // one.
        EXPECT_EQ(image->size().width, 10);
    }
    ScreenGuard screen(UserInterfaceIdiom::Phone, 1);
    // Both files exist by now and both are 10 points wide, so the pixel width is what tells them
    // apart: 10 for the plain file, 20 for the other.
    EXPECT_EQ(bit_imageAtPath(path)->pixelWidth(), 10);
}

}  // namespace
