// The compositor: golden pictures of small scenes, pixel probes of each layer
// feature, and incremental frames that must equal full ones.
//
// Golden pictures live in golden/ beside this file. After an intended change of
// the drawing, regenerate them with VNH_UPDATE_GOLDEN=1 and look at them.
#include "platform/ui/render/Renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/View.h"
#include "support/TestSupport.h"

using namespace platform::ui;
using platform::ui::render::RenderSurface;
using platform::ui::render::Renderer;

namespace {

// The directory is fixed when the tests are built, so the pictures are found whatever directory
// the tests run in. VNH_TEST_SOURCE_DIR has to be defined by the build.
std::string goldenPath(const std::string& name) {
    return std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + name + ".png";
}

// Pixels are packed as 0xRRGGBBAA: shift 24 gives red, 16 green, 8 blue and 0 alpha. For
// 0x73401AFF, shift 24 gives 0x73.
int channelOf(uint32_t rgba, int shift) { return static_cast<int>((rgba >> shift) & 0xFF); }

// Premultiplied channels, so that faint pixels do not count as big differences.
int premultiplied(uint32_t rgba, int shift) {
    // A red of 255 at alpha 10 counts as 255 * 10 / 255 = 10, so against an empty pixel it stays
    // within the default tolerance of 24. Alpha itself is compared as it is.
    const int a = channelOf(rgba, 0);
    return shift == 0 ? a : channelOf(rgba, shift) * a / 255;
}

// Equal within `tolerance` per channel on all but `allowedFraction` of the pixels.
void expectMatchesGolden(const Image& image, const std::string& name, int tolerance = 24,
                         double allowedFraction = 0.01) {
    const std::string path = goldenPath(name);
    const char* update = std::getenv("VNH_UPDATE_GOLDEN");
    // In this mode the picture is written and nothing is compared, so a run that regenerates says
    // nothing about whether the drawing is right.
    if (update && std::string(update) == "1") {
        const auto png = image.pngData();
        ASSERT_TRUE(png);
        ASSERT_TRUE(platform::writeFileAtomically(path, *png));
        std::printf("regenerated %s\n", path.c_str());
        return;
    }
    const ImageRef golden = Image::withContentsOfFile(path);
    // An ASSERT here leaves this helper and not the test that called it; the caller goes on with
    // its next line.
    ASSERT_TRUE(golden) << "no golden picture " << path << " (regenerate with VNH_UPDATE_GOLDEN=1)";
    // The sizes must agree before the loop, which reads both pictures at the same coordinates.
    ASSERT_EQ(golden->pixelWidth(), image.pixelWidth()) << name;
    ASSERT_EQ(golden->pixelHeight(), image.pixelHeight()) << name;
    int differing = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        for (int x = 0; x < image.pixelWidth(); ++x) {
            const uint32_t a = image.pixelAt(x, y), b = golden->pixelAt(x, y);
            for (int shift : {24, 16, 8, 0}) {
                if (std::abs(premultiplied(a, shift) - premultiplied(b, shift)) > tolerance) {
                    ++differing;
                    // Stops at the first channel that is off, so a pixel counts once however many
                    // of its channels differ.
                    break;
                }
            }
        }
    }
    // The product is rounded down: a 96 x 96 picture may differ in 92 pixels (0.01 * 9216 =
    // 92.16).
    const int allowed = static_cast<int>(allowedFraction * image.pixelWidth() * image.pixelHeight());
    EXPECT_LE(differing, allowed) << name << ": " << differing << " pixels differ from " << path;
}

// Layer changes made while building a scene must not start implicit animations.
struct WithoutActions {
    // Opens a transaction of its own and switches actions off inside it, in that order, so the
    // setting ends with the transaction. Use it in a block of its own: the commit happens in the
    // destructor, and the scene should be committed before it is rendered.
    WithoutActions() {
        Transaction::begin();
        Transaction::setDisableActions(true);
    }
    ~WithoutActions() { Transaction::commit(); }
};

// side and cell are in pixels, while the drawing calls take points, hence the divisions by scale.
// checkerboard(96, 12, 2.0) is 48 points wide and has 8 x 8 cells of 12 pixels, the top left one
// light.
ImageRef checkerboard(int side, int cell, double scale = 1.0) {
    return Image::draw(Size{side / scale, side / scale}, scale, true, [&](GraphicsContext& context) {
        for (int y = 0; y < side; y += cell) {
            for (int x = 0; x < side; x += cell) {
                const bool dark = ((x / cell) + (y / cell)) % 2 == 1;
                context.fillRect(Rect(x / scale, y / scale, cell / scale, cell / scale),
                                 dark ? Color::rgba(0.1, 0.2, 0.5) : Color::rgba(0.95, 0.85, 0.3));
            }
        }
    });
}

// An opaque disc on transparency.
ImageRef disc(double side) {
    return Image::draw(Size{side, side}, 1.0, false, [&](GraphicsContext& context) {
        context.fillEllipse(Rect(0, 0, side, side), Color::black());
    });
}

// Some callers use this outside WithoutActions. That starts no animation, because a layer that has
// not been committed yet has nothing on screen to animate from.
LayerRef solidLayer(const Rect& frame, const Color& color) {
    LayerRef layer = Layer::layer();
    layer->setFrame(frame);
    layer->setBackgroundColor(color);
    return layer;
}

// Renders the roots into a fresh surface of w × h pixels at scale, over white.
ImageRef renderOnce(const std::vector<Layer*>& roots, int w, int h, double scale,
                    LayerTree tree = LayerTree::Model) {
    // A new surface and a new renderer have no earlier frame to build on, so the result depends on
    // the layers alone. The roots are plain pointers: the caller keeps the layers alive during the
    // call.
    RenderSurface surface(w, h);
    Renderer renderer;
    renderer.render(roots, surface.surface(), scale, Color::white(), tree);
    return surface.snapshot(scale);
}

// Compares channel by channel and not as one number, since a difference of 1 in red would
// otherwise look like 0x01000000.
void expectPixel(const Image& image, int x, int y, uint32_t expected, int tolerance = 3) {
    const uint32_t actual = image.pixelAt(x, y);
    for (int shift : {24, 16, 8, 0}) {
        EXPECT_NEAR(channelOf(actual, shift), channelOf(expected, shift), tolerance)
            << "pixel " << x << "," << y << std::hex << " is " << actual << ", expected " << expected;
    }
}

}  // namespace

class RenderTests : public testsupport::VirtualClockTest {};

// --- Golden scenes ---

TEST_F(RenderTests, CardWithRoundedBorderAndLabel) {
    auto card = std::make_shared<View>(Rect(0, 0, 100, 140));
    auto label = std::make_shared<Label>(Rect(10, 3, 31, 34));
    auto caption = std::make_shared<Label>(Rect(0, 100, 100, 24));
    {
        WithoutActions quiet;
        card->setBackgroundColor(Color::rgba(0.93, 0.86, 0.70));
        card->layer()->setCornerRadius(10);
        card->layer()->setBorderWidth(2);
        card->layer()->setBorderColor(Color::rgba(0.45, 0.25, 0.10));
        card->setClipsToBounds(true);
        label->setText("7");
        label->setFont(Font::withName(kGameFontName, 30));
        label->setTextColor(Color::rgba(0.5, 0.19, 0.091));
        label->setTextAlignment(TextAlignment::Center);
        caption->setText("Expedition");
        caption->setFont(Font::withName(kGameFontName, 16));
        caption->setTextAlignment(TextAlignment::Center);
        caption->setShadowColor(Color::rgba(1, 1, 1, 0.8));
        caption->setShadowOffset(Size{0, 1});
        card->addSubview(label);
        card->addSubview(caption);
    }
    // At scale 1 a pixel is a point, so the coordinates below can be read straight from the frames
    // above.
    const ImageRef image = render::imageOfView(*card, 1.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 100);
    ASSERT_EQ(image->pixelHeight(), 140);
    // The rounded corner is cut away, the border lies on the edge, the paper inside.
    EXPECT_EQ(channelOf(image->pixelAt(0, 0), 0), 0);
    // The middle of the left edge lies in the 2-point border: 0.45, 0.25 and 0.10 of 255 round to
    // 0x73, 0x40 and 0x1A.
    expectPixel(*image, 0, 70, 0x73401AFF, 6);
    // This spot is between the two labels, which end at y = 37 and begin at y = 100, so plain
    // paper shows.
    expectPixel(*image, 50, 60, 0xEDDBB3FF);
    // The digit puts dark ink into its label's box.
    int ink = 0;
    for (int y = 3; y < 37; ++y) {
        // The digit's red is about 0x80 and the paper's is 0xED, so the limit of 0xA0 counts ink
        // and leaves the paper out. The loops cover exactly the label's frame, which is clear of
        // the border.
        for (int x = 10; x < 41; ++x) ink += channelOf(image->pixelAt(x, y), 24) < 0xA0;
    }
    EXPECT_GT(ink, 30);
    expectMatchesGolden(*image, "card");
}

TEST_F(RenderTests, MaskedImage) {
    LayerRef layer = Layer::layer();
    LayerRef mask = Layer::layer();
    {
        WithoutActions quiet;
        layer->setFrame(Rect(0, 0, 48, 48));
        layer->setContents(checkerboard(96, 12, 2.0));
        // The mask's frame is in the coordinates of the layer it masks: points 4 to 44, which are
        // pixels 8 to 88 at scale 2.
        mask->setFrame(Rect(4, 4, 40, 40));
        mask->setContents(disc(40));
        layer->setMask(mask);
    }
    const ImageRef image = render::imageOfLayer(*layer, 2.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 96);
    // Outside the disc nothing; at its centre the picture shows unchanged.
    EXPECT_EQ(image->pixelAt(4, 48), 0u);    // outside the mask layer
    // This pixel is about 5 points from both edges, so some 26 points from the centre at (24, 24),
    // while the disc's radius is 20.
    EXPECT_EQ(image->pixelAt(10, 10), 0u);   // inside it, outside the disc
    // The 96-pixel picture fills 48 points at scale 2, one picture pixel for each device pixel, so
    // the centre can be compared exactly.
    EXPECT_EQ(image->pixelAt(48, 48), checkerboard(96, 12, 2.0)->pixelAt(48, 48));
    expectMatchesGolden(*image, "masked");
}

TEST_F(RenderTests, RotatedLayerWithOpacity) {
    LayerRef root = solidLayer(Rect(0, 0, 64, 64), Color::white());
    LayerRef group = solidLayer(Rect(12, 20, 40, 24), Color::rgba(0.8, 0.1, 0.1));
    // Reaches from 20 to 50 in a group that is 40 wide, so part of it sticks out and the half
    // opacity must also cover what lies beyond the group's own bounds.
    LayerRef inner = solidLayer(Rect(20, 4, 30, 16), Color::rgba(0.1, 0.1, 0.8));
    LayerRef picture = Layer::layer();
    {
        WithoutActions quiet;
        group->setOpacity(0.5);
        // Turned about its centre, as the anchor point is left in the middle.
        group->setAffineTransform(AffineTransform::makeRotation(M_PI / 6));
        group->addSublayer(inner);
        picture->setFrame(Rect(4, 4, 16, 16));
        picture->setContents(checkerboard(32, 8, 2.0));
        picture->setAffineTransform(AffineTransform::makeRotation(-0.3).scaled(1.2, 1.2));
        root->addSublayer(group);
        root->addSublayer(picture);
    }
    const ImageRef image = render::imageOfLayer(*root, 2.0);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 128);
    expectMatchesGolden(*image, "rotated");
}

// --- Pixel probes ---

TEST_F(RenderTests, OpacityOfALayerWithSublayersAppliesToTheGroup) {
    // Two opaque squares overlapping inside a half-transparent parent: the
    // overlap looks like the top square alone, not like two layers of ink.
    LayerRef parent = Layer::layer();
    {
        WithoutActions quiet;
        parent->setFrame(Rect(0, 0, 20, 10));
        parent->setOpacity(0.5);
        // Red covers x from 0 to 12 and blue from 8 to 20, so they overlap from 8 to 12; the three
        // probes below fall left of, inside and right of that strip.
        parent->addSublayer(solidLayer(Rect(0, 0, 12, 10), Color::rgba(1, 0, 0)));
        parent->addSublayer(solidLayer(Rect(8, 0, 12, 10), Color::rgba(0, 0, 1)));
    }
    const ImageRef image = renderOnce({parent.get()}, 20, 10, 1.0);
    expectPixel(*image, 4, 5, 0xFF8080FF);   // red over white at half
    // Were the opacity applied to each square by itself, red would shine through here: blue at
    // half over 0xFF8080 gives about 0x8040C0.
    expectPixel(*image, 10, 5, 0x8080FFFF);  // the overlap: blue only
    expectPixel(*image, 16, 5, 0x8080FFFF);
}

TEST_F(RenderTests, PixelAlignedPicturesAreCopiedExactlyAndOthersFiltered) {
    const ImageRef picture = checkerboard(16, 4, 2.0);
    LayerRef aligned = Layer::layer();
    LayerRef shifted = Layer::layer();
    {
        WithoutActions quiet;
        // 2 points are 4 device pixels at scale 2, a whole number, and the 16-pixel picture covers
        // 16 device pixels. Nothing needs filtering, so the loop below asks for exact equality.
        aligned->setFrame(Rect(2, 2, 8, 8));
        aligned->setContents(picture);
        // 12.25 points are 24.5 device pixels, which puts each device pixel across two picture
        // pixels.
        shifted->setFrame(Rect(12.25, 2, 8, 8));
        shifted->setContents(picture);
    }
    const ImageRef image = renderOnce({aligned.get(), shifted.get()}, 48, 24, 2.0);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(image->pixelAt(4 + x, 4 + y), picture->pixelAt(x, y)) << x << "," << y;
        }
    }
    // Half a device pixel off the grid: the cells' edges blend.
    const uint32_t edge = image->pixelAt(24 + 4, 5);
    // Device pixel 28 covers 28 - 24.5 = 3.5 to 4.5 of the picture, half in the cell that ends at
    // 4 and half in the next, so it must equal neither.
    const uint32_t left = picture->pixelAt(3, 1), right = picture->pixelAt(4, 1);
    EXPECT_NE(edge, left);
    EXPECT_NE(edge, right);
}

TEST_F(RenderTests, ContentsGravityPlacesThePicture) {
    const ImageRef picture = Image::draw(Size{4, 2}, 1.0, true, [](GraphicsContext& context) {
        context.fillRect(Rect(0, 0, 4, 2), Color::rgba(0, 0, 0));
    });
    struct Case {
        ContentsGravity gravity;
        Rect inked;  // where black is expected in a 10 × 10 layer
    };
    // The picture is 4 x 2. ResizeAspect enlarges it by the smaller of 10 / 4 and 10 / 2, that is
    // 2.5, to 10 x 5, and centres it at y = (10 - 5) / 2 = 2.5. BottomRight starts at 10 - 4 = 6
    // and 10 - 2 = 8.
    const Case cases[] = {
        {ContentsGravity::Resize, Rect(0, 0, 10, 10)},     {ContentsGravity::ResizeAspect, Rect(0, 2.5, 10, 5)},
        {ContentsGravity::Center, Rect(3, 4, 4, 2)},       {ContentsGravity::TopLeft, Rect(0, 0, 4, 2)},
        {ContentsGravity::BottomRight, Rect(6, 8, 4, 2)},  {ContentsGravity::Top, Rect(3, 0, 4, 2)},
    };
    for (const Case& c : cases) {
        LayerRef layer = Layer::layer();
        {
            WithoutActions quiet;
            layer->setFrame(Rect(0, 0, 10, 10));
            layer->setContents(picture);
            layer->setContentsGravity(c.gravity);
        }
        const ImageRef image = renderOnce({layer.get()}, 10, 10, 1.0);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 10; ++x) {
                const Point centre{x + 0.5, y + 0.5};
                // Pixels on the rim may be blended and are left unchecked. For ResizeAspect, black
                // from 2.5 to 7.5, rows 3 to 6 must be black and rows 0, 1, 8 and 9 white, while
                // rows 2 and 7 pass either way.
                const bool inside = c.inked.insetBy(0.5, 0.5).contains(centre);
                const bool outside = !c.inked.insetBy(-0.5, -0.5).contains(centre);
                const int red = channelOf(image->pixelAt(x, y), 24);
                if (inside) {
                    EXPECT_LT(red, 20) << static_cast<int>(c.gravity) << " at " << x << "," << y;
                }
                if (outside) {
                    EXPECT_GT(red, 235) << static_cast<int>(c.gravity) << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(RenderTests, ShadowFallsBelowTheLayerOnly) {
    LayerRef layer = solidLayer(Rect(10, 10, 20, 20), Color::rgba(0.2, 0.6, 0.2));
    {
        WithoutActions quiet;
        layer->setShadowColor(Color::black());
        layer->setShadowOpacity(1);
        // The shadow is the layer's square moved down by 4, so before blurring it covers y from 14
        // to 34 and x from 10 to 30. The layer itself ends at y = 30, which leaves a strip to
        // probe at y = 32.
        layer->setShadowOffset(Size{0, 4});
        layer->setShadowRadius(2);
    }
    const ImageRef image = renderOnce({layer.get()}, 40, 44, 1.0);
    EXPECT_LT(channelOf(image->pixelAt(20, 32), 24), 100);   // under the bottom edge
    // y = 6 is 8 points above the shadow's top edge, out of reach of a blur of radius 2.
    EXPECT_EQ(channelOf(image->pixelAt(20, 6), 24), 255);   // above: the offset points down
    EXPECT_EQ(channelOf(image->pixelAt(2, 20), 24), 255);   // far to the side
    expectPixel(*image, 20, 20, 0x339933FF);              // the layer itself on top
}

TEST_F(RenderTests, PresentationValuesAreWhatIsDrawn) {
    LayerRef layer = solidLayer(Rect(0, 0, 10, 10), Color::black());
    {
        WithoutActions quiet;
        layer->setPosition(Point{5, 5});
    }
    auto move = BasicAnimation::animationWithKeyPath("position.x");
    move->setFromValue(5.0);
    move->setToValue(45.0);
    move->setDuration(1.0);
    move->setTimingFunction(TimingFunction::linear());
    // An explicit animation changes what is seen and leaves the model's position at 5, which is
    // what lets the two renderings below differ.
    layer->addAnimation(move, "move");
    // Half of a linear second from 5 to 45 puts the centre at 25, so the 10-point square is seen
    // from 20 to 30 and has left x = 5.
    advance(0.5);
    const ImageRef model = renderOnce({layer.get()}, 50, 10, 1.0, LayerTree::Model);
    const ImageRef presentation = renderOnce({layer.get()}, 50, 10, 1.0, LayerTree::Presentation);
    EXPECT_EQ(channelOf(model->pixelAt(5, 5), 24), 0);
    EXPECT_EQ(channelOf(presentation->pixelAt(5, 5), 24), 255);
    EXPECT_EQ(channelOf(presentation->pixelAt(25, 5), 24), 0);
}

// A layer that counts how often its content is painted.
class CountingLayer : public Layer {
public:
    int draws = 0;
    // Tells the renderer that this layer paints its own content, so that drawInContext is called
    // for it.
    bool drawsContent() const override { return true; }
    void drawInContext(GraphicsContext& context) override {
        ++draws;
        context.fillRect(bounds(), Color::rgba(0, 0, 0));
    }
};

TEST_F(RenderTests, PaintedContentIsCachedUntilItNeedsDisplay) {
    auto layer = std::make_shared<CountingLayer>();
    {
        WithoutActions quiet;
        layer->setFrame(Rect(0, 0, 10, 10));
    }
    RenderSurface surface(20, 20);
    Renderer renderer;
    renderer.render({layer.get()}, surface.surface(), 1.0, Color::white(), LayerTree::Model);
    EXPECT_EQ(layer->draws, 1);
    // Forces the next frame to be painted as a whole. Without it the unchanged scene would need no
    // painting, and the count would stay at 1 even if nothing were cached.
    renderer.invalidate();
    renderer.render({layer.get()}, surface.surface(), 1.0, Color::white(), LayerTree::Model);
    EXPECT_EQ(layer->draws, 1);  // repainted from the cache
    // Marks the cached painting as out of date. The next frame paints once more and clears the
    // mark, as the last check shows.
    layer->setNeedsDisplay();
    renderer.render({layer.get()}, surface.surface(), 1.0, Color::white(), LayerTree::Model);
    EXPECT_EQ(layer->draws, 2);
    EXPECT_FALSE(layer->needsDisplay());
}

// A screen sliding in starts below the window: whole frames then must not
// paint (or decode the pictures of) what lies wholly off the target.
TEST_F(RenderTests, AWholeFramePaintsNothingThatLiesOffTheTarget) {
    LayerRef root = solidLayer(Rect(0, 0, 100, 100), Color::rgba(0.2, 0.4, 0.2));
    auto below = std::make_shared<CountingLayer>();
    auto straddling = std::make_shared<CountingLayer>();
    LayerRef picture = Layer::layer();
    testsupport::TempDir dir;
    // The tile goes through a file because the test needs a picture that has been loaded but not
    // yet decoded.
    ASSERT_TRUE(platform::writeFileAtomically(platform::appendPathComponent(dir.path(), "Tile.png"),
                                              *checkerboard(20, 5)->pngData()));
    const ImageRef undecoded = Image::named("Tile", platform::Bundle(dir.path()));
    ASSERT_TRUE(undecoded);
    // A precondition: if the picture were decoded already, the check after the first frame could
    // not tell whether rendering had done it.
    ASSERT_FALSE(undecoded->isDecoded());
    {
        WithoutActions quiet;
        below->setFrame(Rect(10, 130, 20, 20));
        // Spans y from 90 to 110 on a target that ends at 100. Being partly visible is enough to
        // be painted, so the skipping must not go too far.
        straddling->setFrame(Rect(40, 90, 20, 20));
        picture->setFrame(Rect(70, 104, 20, 20));  // just below
        picture->setContents(undecoded);
        root->addSublayer(below);
        root->addSublayer(straddling);
        root->addSublayer(picture);
    }
    RenderSurface surface(100, 100);
    Renderer renderer;
    const auto& first = renderer.render({root.get()}, surface.surface(), 1.0, Color::black(), LayerTree::Model);
    EXPECT_TRUE(first.fullRedraw);
    EXPECT_EQ(below->draws, 0);
    EXPECT_EQ(straddling->draws, 1);
    EXPECT_FALSE(undecoded->isDecoded());

    // Moved into view, it is painted, also in a whole frame.
    {
        WithoutActions quiet;
        below->setFrame(Rect(10, 60, 20, 20));
        picture->setFrame(Rect(70, 60, 20, 20));
    }
    // Asks for a whole frame again, so that it is this path, and not the repainting of damage,
    // that has to paint the layers moved into view.
    renderer.invalidate();
    renderer.render({root.get()}, surface.surface(), 1.0, Color::black(), LayerTree::Model);
    EXPECT_EQ(below->draws, 1);
    EXPECT_TRUE(undecoded->isDecoded());
    const ImageRef shown = surface.snapshot(1.0);
    // The shift drops alpha, leaving red, green and blue to compare.
    EXPECT_EQ(shown->pixelAt(20, 70) >> 8, 0x000000u);  // the counting layer's black
    // The picture lies at (70, 60) at its own size, so device pixel (72, 62) shows picture pixel
    // (2, 2) unfiltered.
    EXPECT_EQ(shown->pixelAt(72, 62), undecoded->pixelAt(2, 2));
}

// --- Incremental frames ---

TEST_F(RenderTests, UnchangedFrameRepaintsNothingAndAMoveRepaintsLittle) {
    LayerRef root = solidLayer(Rect(0, 0, 160, 160), Color::rgba(0.2, 0.4, 0.2));
    std::vector<LayerRef> tiles;
    {
        WithoutActions quiet;
        for (int i = 0; i < 16; ++i) {
            LayerRef tile = Layer::layer();
            // Tiles of 30 points in cells of 40 leave gaps of 10, so moving one by 3 does not make
            // it touch its neighbour.
            tile->setFrame(Rect((i % 4) * 40 + 5, (i / 4) * 40 + 5, 30, 30));
            tile->setContents(checkerboard(30, 5));
            root->addSublayer(tile);
            tiles.push_back(tile);
        }
    }
    RenderSurface surface(160, 160);
    Renderer renderer;
    const auto& first = renderer.render({root.get()}, surface.surface(), 1.0, Color::black(), LayerTree::Model);
    EXPECT_TRUE(first.fullRedraw);
    // The root and its 16 tiles. This counts the layers in the scene, unlike layersDrawn, which is
    // 0 in the next frame though the same layers are there.
    EXPECT_EQ(first.layers, 17u);

    const auto& still = renderer.render({root.get()}, surface.surface(), 1.0, Color::black(), LayerTree::Model);
    EXPECT_FALSE(still.fullRedraw);
    // The frame is still rendered, but with no change to the layers there is no area to repaint
    // and nothing is drawn.
    EXPECT_TRUE(still.damage.empty());
    EXPECT_EQ(still.layersDrawn, 0u);

    {
        WithoutActions quiet;
        // Tile 5 covers 45 to 75 both ways. Its old and new places together are 33 x 30 = 990
        // square points.
        tiles[5]->setPosition(Point{tiles[5]->position().x + 3, tiles[5]->position().y});
    }
    const auto& moved = renderer.render({root.get()}, surface.surface(), 1.0, Color::black(), LayerTree::Model);
    EXPECT_FALSE(moved.fullRedraw);
    ASSERT_FALSE(moved.damage.empty());
    double area = 0;
    for (const Rect& d : moved.damage) area += d.size.width * d.size.height;
    // The limit is one grid cell, 1600. It leaves room for rounding the 990 outwards, yet fails if
    // the repainted area grows to take in further tiles.
    EXPECT_LT(area, 40.0 * 40.0);
    // The root and the moved tile have to be drawn; the limit allows a few more but not the whole
    // scene.
    EXPECT_LT(moved.layersDrawn, 5u);
}

TEST_F(RenderTests, IncrementalFramesEqualFullFrames) {
    // One renderer keeps its surface between frames and repaints damage only;
    // after every change its picture must equal a fresh full rendering.
    LayerRef root = solidLayer(Rect(0, 0, 120, 120), Color::rgba(0.1, 0.3, 0.1));
    std::vector<LayerRef> cards;
    auto label = std::make_shared<Label>(Rect(10, 90, 100, 20));
    LayerRef masked = Layer::layer();
    {
        WithoutActions quiet;
        for (int i = 0; i < 8; ++i) {
            LayerRef card = Layer::layer();
            // Cards 30 wide stand 12 apart, so each overlaps its neighbours. A change to one then
            // uncovers or covers others, which must be repainted in the right order.
            card->setFrame(Rect(8 + i * 12, 10 + (i % 3) * 6, 30, 42));
            card->setContents(checkerboard(30, 6));
            card->setCornerRadius(4);
            card->setMasksToBounds(true);
            card->setBorderWidth(1);
            card->setBorderColor(Color::rgba(0.3, 0.1, 0, 1));
            root->addSublayer(card);
            cards.push_back(card);
        }
        label->setText("Score 12");
        root->addSublayer(label->layer());
        masked->setFrame(Rect(70, 60, 30, 30));
        masked->setContents(checkerboard(30, 3));
        LayerRef mask = Layer::layer();
        mask->setFrame(Rect(0, 0, 30, 30));
        mask->setContents(disc(30));
        masked->setMask(mask);
        root->addSublayer(masked);
    }
    RenderSurface incremental(240, 240);
    // Used for all the steps together with the surface above; what it remembers of the last frame
    // is what is being tested, so neither may be made anew between steps.
    Renderer renderer;
    // Renders the same tree twice, once over the kept picture and once from nothing. The kept
    // frame goes first, and both use the same scale and background, so a difference can only come
    // from damage that was missed or wrongly painted.
    auto checkFrame = [&](const char* step) {
        renderer.render({root.get()}, incremental.surface(), 2.0, Color::black(), LayerTree::Model);
        const ImageRef kept = incremental.snapshot(2.0);
        RenderSurface fresh(240, 240);
        Renderer full;
        full.render({root.get()}, fresh.surface(), 2.0, Color::black(), LayerTree::Model);
        const ImageRef expected = fresh.snapshot(2.0);
        // Clipping to the damage may round antialiased edges by a few steps;
        // anything left stale would differ by far more.
        int differing = 0;
        for (int y = 0; y < 240; ++y) {
            for (int x = 0; x < 240; ++x) {
                const uint32_t a = kept->pixelAt(x, y), b = expected->pixelAt(x, y);
                for (int shift : {24, 16, 8, 0}) {
                    // Plain channels with a limit of 8 are stricter than the golden comparison,
                    // and here no pixel at all may exceed it.
                    if (std::abs(channelOf(a, shift) - channelOf(b, shift)) > 8) {
                        // Only the first three pixels are reported one by one, as a missed area
                        // could otherwise print thousands of lines; the total is checked at the
                        // end.
                        if (differing < 3) {
                            ADD_FAILURE() << step << ": pixel " << x << "," << y << std::hex << " is " << a
                                          << ", a full frame has " << b;
                        }
                        ++differing;
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0) << "after " << step;
    };
    // Gives the kept renderer a picture to start from; without it the first step would be a full
    // frame and test no damage.
    checkFrame("the first frame");
    // The steps build on each other and are never undone: the shadow, for instance, goes to the
    // card that the first step moved. Reordering them changes the scenes that are compared.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"a move", [&] { cards[2]->setPosition(Point{cards[2]->position().x + 7.5, cards[2]->position().y + 3}); }},
        {"a rotation", [&] { cards[4]->setAffineTransform(AffineTransform::makeRotation(0.2)); }},
        {"opacity", [&] { cards[1]->setOpacity(0.4); }},
        {"bringing to front", [&] { root->addSublayer(cards[0]); }},
        {"sending to back", [&] { root->insertSublayer(cards[7], 0); }},
        {"hiding", [&] { cards[3]->setHidden(true); }},
        {"removing", [&] { cards[5]->removeFromSuperlayer(); }},
        {"adding", [&] { root->addSublayer(solidLayer(Rect(50, 50, 20, 20), Color::rgba(1, 1, 0))); }},
        {"new contents", [&] { cards[6]->setContents(checkerboard(30, 10)); }},
        {"new text", [&] { label->setText("Score 13"); }},
        {"moving the mask", [&] { masked->mask()->setPosition(Point{20, 15}); }},
        {"a shadow", [&] {
             // Offset by (2, 3), a shadow belongs outside the layer's own frame, so this step
             // tests a change that is not confined to the frame.
             cards[2]->setShadowOpacity(0.8);
             cards[2]->setShadowOffset(Size{2, 3});
         }},
        {"zPosition", [&] { cards[6]->setZPosition(5); }},
    };
    for (const auto& [step, change] : steps) {
        {
            // The inner block ends before checkFrame, so the change is committed, without
            // animation, when the frame is rendered.
            WithoutActions quiet;
            change();
        }
        checkFrame(step);
    }
}

// --- Tilted pictures: kept at rest, sampled fast in motion ---

namespace {

// The largest difference of any channel between two pictures of one size,
// and how many pixels differ by more than `by`.
struct Difference {
    int largest = 0;
    int pixelsOver = 0;
};

// With rows at -1 the whole picture is compared, otherwise just that many rows from the top. b
// must be at least as large as the part of a that is read. The limit is exclusive: by = 0 counts a
// pixel with any difference, by = 2 allows a difference of 2.
Difference compare(const Image& a, const Image& b, int by, int rows = -1) {
    Difference d;
    for (int y = 0; y < (rows < 0 ? a.pixelHeight() : rows); ++y) {
        for (int x = 0; x < a.pixelWidth(); ++x) {
            int largest = 0;
            for (int shift : {24, 16, 8, 0}) {
                // Takes the worst of the four channels, so a pixel adds at most one to the count.
                largest = std::max(largest, std::abs(channelOf(a.pixelAt(x, y), shift) - channelOf(b.pixelAt(x, y), shift)));
            }
            d.largest = std::max(d.largest, largest);
            if (largest > by) ++d.pixelsOver;
        }
    }
    return d;
}

// Width and height are in points and the picture is drawn at scale 2, so 30 x 42 gives 60 x 84
// pixels, the density at which these tests render.
ImageRef solidPicture(double width, double height, const Color& color) {
    return Image::draw(Size{width, height}, 2.0, true,
                       [&](GraphicsContext& context) { context.fillRect(Rect(0, 0, width, height), color); });
}

}  // namespace

TEST_F(RenderTests, TiltedPicturesAtRestLookAsSampledDirectlyFrameAfterFrame) {
    // Rotated, shrunk and both; opaque and with transparency; a picture and
    // content painted by code.
    LayerRef root = solidLayer(Rect(0, 0, 100, 80), Color::rgba(0.2, 0.4, 0.2));
    auto label = std::make_shared<Label>(Rect(0, 0, 60, 16));
    {
        WithoutActions quiet;
        const AffineTransform tilts[] = {AffineTransform::makeRotation(0.07),
                                         AffineTransform::makeScale(0.55, 0.55),
                                         AffineTransform::makeRotation(-0.6).scaled(0.8, 0.8)};
        for (int i = 0; i < 3; ++i) {
            LayerRef card = Layer::layer();
            card->setFrame(Rect(5 + i * 30, 8, 24, 34));
            // The middle card, which is only shrunk, gets the picture with transparency; the two
            // turned ones get the opaque checkerboard.
            card->setContents(i == 1 ? disc(24) : checkerboard(48, 6, 2.0));
            card->setAffineTransform(tilts[i]);
            root->addSublayer(card);
        }
        label->setText("Score 12");
        label->layer()->setPosition(Point{50, 62});
        label->layer()->setAffineTransform(AffineTransform::makeRotation(0.1));
        root->addSublayer(label->layer());
    }
    // Drawn without the compositor's caches (text there is drawn as outlines
    // through the tilt, so only the cards compare: the top 100 pixel rows).
    const ImageRef direct = render::imageOfLayer(*root, 2.0);
    RenderSurface surface(200, 160);
    Renderer renderer;
    renderer.render({root.get()}, surface.surface(), 2.0, Color::black(), LayerTree::Model);
    const ImageRef first = surface.snapshot(2.0);
    // 100 rows are 50 points. The label is centred at y = 62 and, turned by 0.1, reaches up about
    // 8 + 30 * 0.1 = 11 points to 51, so it stays just outside the compared part, while the cards
    // lie wholly inside.
    const Difference d = compare(*first, *direct, 2, 100);
    EXPECT_EQ(d.pixelsOver, 0) << "largest difference " << d.largest;
    for (int frame = 1; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Nothing has changed since the last frame, so without this nothing would be repainted and
        // the comparison would hold trivially. The repeated frames must match the first exactly,
        // the label included.
        renderer.invalidate();
        renderer.render({root.get()}, surface.surface(), 2.0, Color::black(), LayerTree::Model);
        EXPECT_EQ(compare(*surface.snapshot(2.0), *first, 0).pixelsOver, 0);
    }
}

TEST_F(RenderTests, ACardInMotionKeepsSmoothEdgesAndIsDrawnInFullQualityOnceItRests) {
    LayerRef root = solidLayer(Rect(0, 0, 120, 100), Color::white());
    LayerRef plain = Layer::layer();
    LayerRef patterned = Layer::layer();
    {
        WithoutActions quiet;
        plain->setFrame(Rect(10, 10, 30, 42));
        plain->setContents(solidPicture(30, 42, Color::rgba(0.1, 0.2, 0.6)));
        patterned->setFrame(Rect(60, 30, 30, 42));
        patterned->setContents(checkerboard(60, 6, 2.0));
        root->addSublayer(plain);
        root->addSublayer(patterned);
    }
    RenderSurface surface(240, 200);
    Renderer renderer;
    // Moves both cards by 4.6 by 3.4 device pixels and sets the angle to 0.15 * i. The angle is
    // absolute and the move adds up, so step(0) shifts the cards without tilting them.
    auto step = [&](int i) {
        {
            WithoutActions quiet;
            for (const LayerRef& card : {plain, patterned}) {
                card->setPosition(Point{card->position().x + 2.3, card->position().y + 1.7});
                card->setAffineTransform(AffineTransform::makeRotation(0.15 * i));
            }
        }
        return renderer.render({root.get()}, surface.surface(), 2.0, Color::black(), LayerTree::Model);
    };
    // A renderer that sees the scene for the first time knows of no motion, so it draws the cards
    // at rest quality and serves as the reference.
    auto fresh = [&] {
        RenderSurface full(240, 200);
        Renderer once;
        once.render({root.get()}, full.surface(), 2.0, Color::black(), LayerTree::Model);
        return full.snapshot(2.0);
    };
    step(0);
    step(1);  // one step: still drawn as at rest
    EXPECT_EQ(compare(*surface.snapshot(2.0), *fresh(), 2).pixelsOver, 0);
    EXPECT_FALSE(renderer.needsRestingFrame());
    step(2);  // in motion
    // Tells the caller that the last picture was drawn for motion and that one more frame is due,
    // even if no layer changes again.
    EXPECT_TRUE(renderer.needsRestingFrame());
    {
        // The plain card: the nearest pixel is its one colour, and its edges
        // fade as a resting card's do, give or take part of a step.
        const ImageRef moving = surface.snapshot(2.0);
        const ImageRef still = fresh();
        int partly = 0;
        for (int y = 0; y < 200; ++y) {
            // Stops at 120 to leave the patterned card out. After three moves its centre is at x =
            // 75 + 6.9 = 81.9, and turned by 0.3 it reaches about 20.5 points to the left, to 61.4
            // points or pixel 122.
            for (int x = 0; x < 120; ++x) {
                const int red = channelOf(moving->pixelAt(x, y), 24);
                // The card's red is about 26 and the background's 255, so values between 40 and
                // 240 are blended edge pixels.
                if (red > 40 && red < 240) ++partly;
                // Allows part of a step along an edge. A hard edge in the wrong place could be off
                // by nearly the full 229 between card and background.
                ASSERT_LE(std::abs(red - channelOf(still->pixelAt(x, y), 24)), 80) << x << "," << y;
            }
        }
        // A tilted 60 × 84 pixel card has some 280 edge pixels; jagged edges have none between.
        EXPECT_GT(partly, 150);
    }
    // No layer has changed since step(2). The damage comes from the cards themselves, which are
    // repainted because they were last drawn for motion.
    const auto& rest = renderer.render({root.get()}, surface.surface(), 2.0, Color::black(), LayerTree::Model);
    EXPECT_FALSE(rest.damage.empty()) << "a card that came to rest is drawn again";
    EXPECT_FALSE(renderer.needsRestingFrame());
    EXPECT_EQ(compare(*surface.snapshot(2.0), *fresh(), 2).pixelsOver, 0);
    // The resting frame is drawn once; after it an unchanged scene costs nothing again.
    const auto& still = renderer.render({root.get()}, surface.surface(), 2.0, Color::black(), LayerTree::Model);
    EXPECT_TRUE(still.damage.empty());
}
