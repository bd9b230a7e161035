// Label, ImageView and Button: what they measure, draw and show per state.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"
#include "platform/ui/render/Renderer.h"
#include "support/TestSupport.h"

using namespace platform::ui;

namespace {

ImageRef solid(Size size, const Color& color, double scale = 1.0) {
    return Image::draw(size, scale, false, [&](GraphicsContext& context) { context.fillRect(Rect(Point{}, size), color); });
}

int inkIn(const Image& image, const Rect& pixels) {
    int count = 0;
    for (int y = static_cast<int>(pixels.minY()); y < pixels.maxY(); ++y) {
        for (int x = static_cast<int>(pixels.minX()); x < pixels.maxX(); ++x) count += (image.pixelAt(x, y) & 0xFF) > 0x40;
    }
    return count;
}

}  // namespace

class LabelButtonTests : public testsupport::VirtualClockTest {};

TEST_F(LabelButtonTests, LabelDefaultsAndSizeToFit) {
    auto label = std::make_shared<Label>(Rect(0, 0, 10, 10));
    EXPECT_FALSE(label->isUserInteractionEnabled());
    EXPECT_EQ(label->font()->pointSize(), 17);
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_EQ(label->sizeThatFits(Size{100, 100}), (Size{0, 0}));
    label->setText("Expedition");
    label->sizeToFit();
    const Size fitted = label->bounds().size;
    EXPECT_EQ(fitted.width, std::ceil(fitted.width));
    EXPECT_GT(fitted.width, 50);
    EXPECT_GE(fitted.height, label->font()->lineHeight() - 1);
    // Several lines wrap within the given width.
    label->setText("one two three four five six seven eight");
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    const Size wrapped = label->sizeThatFits(Size{60, 1000});
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, 3 * label->font()->lineHeight());
}

TEST_F(LabelButtonTests, LabelShrinksItsFontToFitItsWidth) {
    auto label = std::make_shared<Label>(Rect(0, 0, 60, 30));
    label->setFont(Font::withName(kGameFontName, 24));
    label->setText("A long title here");
    EXPECT_EQ(label->displayedFontSize(), 24);  // not asked to shrink
    label->setAdjustsFontSizeToFitWidth(true);
    EXPECT_EQ(label->displayedFontSize(), 24);  // no minimum: it may not shrink
    label->setMinimumFontSize(10);
    const double shrunk = label->displayedFontSize();
    EXPECT_LT(shrunk, 24);
    EXPECT_GE(shrunk, 10);
    label->setMinimumFontSize(0);
    label->setMinimumScaleFactor(0.75);
    EXPECT_EQ(label->displayedFontSize(), 18);  // the text needs more: the floor
}

// A label of two lines (as the tutorial's chat bubble has: 256 x 58, the game
// font at 21 points, shrinking down to 15) takes the largest size at which
// every word shows within its two lines; a text too long even then is drawn
// at 15 and known to be cut short.
TEST_F(LabelButtonTests, LabelOfSeveralLinesShrinksUntilAllOfItsTextShows) {
    auto label = std::make_shared<Label>(Rect(0, 0, 256, 58));
    label->setFont(Font::withName(kGameFontName, 21));
    label->setNumberOfLines(2);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(15);
    struct Case {
        const char* text;
        bool shrinks, cutShort;
    };
    const Case cases[] = {
        {"Hello!", false, false},
        {"Well done, your first expedition is open!", false, false},
        {"Hello! Let's play a game together. I'll help you along the way.", true, false},
        {"We both lay cards in five colours, and whoever scores more points in the end wins the game.", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        label->setText(c.text);
        const double size = label->displayedFontSize();
        EXPECT_EQ(size < 21, c.shrinks);
        EXPECT_GE(size, 15);
        EXPECT_EQ(label->isTextCutShort(), c.cutShort);
        // At the size drawn, the text takes at most the two lines, unless cut short.
        TextStyle all = label->textStyle();
        all.font = label->font()->withSize(size);
        all.numberOfLines = 0;
        const double lines = std::round(measureText(c.text, all, 256).height / all.font->lineHeight());
        EXPECT_EQ(lines > 2, c.cutShort) << lines << " lines at " << size;
        if (c.shrinks && !c.cutShort) {
            EXPECT_FALSE(textFitsAtSize(c.text, label->textStyle(), {256, 58}, size + 0.5));
        }
    }
    // One line: cut short when even the smallest size is too wide.
    label->setNumberOfLines(1);
    label->setText("Hello!");
    EXPECT_FALSE(label->isTextCutShort());
    label->setText("We both lay cards in five colours, and whoever scores more points wins.");
    EXPECT_TRUE(label->isTextCutShort());
}

TEST_F(LabelButtonTests, LabelDrawsItsTextCentredVertically) {
    auto label = std::make_shared<Label>(Rect(0, 0, 80, 40));
    label->setText("Hi");
    label->setTextColor(Color::black());
    label->setTextAlignment(TextAlignment::Center);
    const ImageRef image = render::imageOfView(*label, 1.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(inkIn(*image, Rect(0, 0, 80, 8)), 0);    // nothing at the top edge
    EXPECT_EQ(inkIn(*image, Rect(0, 0, 25, 40)), 0);   // nor at the left: centred
    EXPECT_GT(inkIn(*image, Rect(25, 8, 30, 24)), 20);
    // Changing the text draws again.
    label->setText("");
    EXPECT_EQ(inkIn(*render::imageOfView(*label, 1.0), Rect(0, 0, 80, 40)), 0);
}

// Text insets keep room free inside the bounds: the text is fitted to and
// drawn within what is left, and a label sized to fit takes them in.
TEST_F(LabelButtonTests, LabelKeepsItsTextInsetsFree) {
    auto label = std::make_shared<Label>(Rect(0, 0, 80, 30));
    label->setFont(Font::withName(kGameFontName, 24));
    label->setText("Halvik");
    label->setTextColor(Color::black());
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(8);
    const double full = label->displayedFontSize();
    label->setTextInsets(EdgeInsets{0, 20, 0, 10});
    EXPECT_LT(label->displayedFontSize(), full);  // 50 points left for the text
    EXPECT_FALSE(label->isTextCutShort());
    const ImageRef image = render::imageOfView(*label, 1.0);
    ASSERT_TRUE(image);
    EXPECT_EQ(inkIn(*image, Rect(0, 0, 20, 30)), 0);
    EXPECT_EQ(inkIn(*image, Rect(70, 0, 10, 30)), 0);
    EXPECT_GT(inkIn(*image, Rect(20, 0, 50, 30)), 20);
    label->setAdjustsFontSizeToFitWidth(false);
    EXPECT_TRUE(label->isTextCutShort());
    auto fitted = std::make_shared<Label>();
    fitted->setText("Halvik");
    const double width = fitted->sizeThatFits(Size{}).width;
    fitted->setTextInsets(EdgeInsets{0, 20, 0, 10});
    EXPECT_EQ(fitted->sizeThatFits(Size{}).width, width + 30);
}

TEST_F(LabelButtonTests, ImageViewTakesTheImageSizeAndContentMode) {
    const ImageRef image = solid(Size{30, 20}, Color::rgba(1, 0, 0), 2.0);
    auto view = std::make_shared<ImageView>(image);
    EXPECT_EQ(view->frame(), Rect(0, 0, 30, 20));
    EXPECT_FALSE(view->isUserInteractionEnabled());
    EXPECT_EQ(view->layer()->contents(), image);
    view->setContentMode(ContentMode::ScaleAspectFit);
    EXPECT_EQ(view->layer()->contentsGravity(), ContentsGravity::ResizeAspect);
    const ImageRef highlighted = solid(Size{30, 20}, Color::rgba(0, 0, 1));
    view->setHighlightedImage(highlighted);
    EXPECT_EQ(view->layer()->contents(), image);
    view->setHighlighted(true);
    EXPECT_EQ(view->layer()->contents(), highlighted);
    view->setImage(nullptr);
    EXPECT_EQ(view->layer()->contents(), highlighted);
    view->setHighlighted(false);
    EXPECT_EQ(view->layer()->contents(), nullptr);
    EXPECT_EQ(view->sizeThatFits(Size{}), (Size{0, 0}));
}

TEST_F(LabelButtonTests, ButtonShowsTheValuesOfItsState) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 0, 120, 40));
    const ImageRef normal = solid(Size{10, 10}, Color::rgba(0, 1, 0));
    const ImageRef selected = solid(Size{10, 10}, Color::rgba(0, 0, 1));
    button->setTitle(std::string("Play"), ControlStates::Normal);
    button->setTitle(std::string("Playing"), ControlStates::Selected);
    button->setImage(normal, ControlStates::Normal);
    button->setImage(selected, ControlStates::Selected);

    struct Case {
        bool selected, highlighted, enabled;
        const char* title;
        ImageRef image;
    };
    const Case cases[] = {
        {false, false, true, "Play", normal},
        {true, false, true, "Playing", selected},
        {true, true, true, "Playing", selected},  // highlighted while selected: selected's
        {false, true, true, "Play", normal},
        {false, false, false, "Play", normal},
    };
    for (const Case& c : cases) {
        button->setSelected(c.selected);
        button->setHighlighted(c.highlighted);
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->currentTitle().value_or(""), c.title);
        EXPECT_EQ(button->currentImage(), c.image);
        EXPECT_EQ(button->titleLabel()->text(), c.title);
    }
    button->setTitle(std::nullopt, ControlStates::Selected);
    button->setSelected(true);
    button->setHighlighted(false);
    button->setEnabled(true);
    EXPECT_EQ(button->currentTitle().value_or(""), "Play");
}

TEST_F(LabelButtonTests, CustomButtonDarkensItsPictureWhileHighlighted) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 0, 40, 40));
    const ImageRef picture = solid(Size{10, 10}, Color::rgba(1, 1, 1));
    button->setImage(picture, ControlStates::Normal);
    EXPECT_EQ(button->imageView()->image(), picture);
    button->setHighlighted(true);
    const ImageRef shown = button->imageView()->image();
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, picture);
    EXPECT_EQ(shown->pixelAt(5, 5), 0xB3B3B3FFu);  // white under black at 0.3
    button->setAdjustsImageWhenHighlighted(false);
    EXPECT_EQ(button->imageView()->image(), picture);
    // A picture of the highlighted state itself is shown as it is.
    const ImageRef own = solid(Size{10, 10}, Color::rgba(1, 0, 0));
    button->setAdjustsImageWhenHighlighted(true);
    button->setImage(own, ControlStates::Highlighted);
    EXPECT_EQ(button->imageView()->image(), own);
}

TEST_F(LabelButtonTests, ButtonLaysImageAndTitleOutSideBySideCentred) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 0, 200, 50));
    button->setImage(solid(Size{20, 20}, Color::black()), ControlStates::Normal);
    button->setTitle(std::string("Go"), ControlStates::Normal);
    button->layoutIfNeeded();
    const Rect image = button->imageView()->frame();
    const Rect title = button->titleLabel()->frame();
    EXPECT_EQ(image.size, (Size{20, 20}));
    EXPECT_NEAR(image.maxX(), title.minX(), 1e-9);
    EXPECT_NEAR(image.minX() - 0, 200 - title.maxX(), 1e-9);  // the pair is centred
    EXPECT_NEAR(image.midY(), 25, 1e-9);
    EXPECT_NEAR(title.midY(), 25, 1e-9);
    const Size fits = button->sizeThatFits(Size{});
    EXPECT_NEAR(fits.width, image.size.width + title.size.width, 1e-9);
}

// Image insets move the picture within its place and keep its size: a
// 92-point button whose 22-point picture has 65 points on its left and 5 on
// its right shows it from 65 to 87, 3 points nearer the top than centred.
TEST_F(LabelButtonTests, ImageInsetsMoveThePictureAndKeepItsSize) {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 0, 92, 34));
    button->setImage(solid(Size{22, 16}, Color::black()), ControlStates::Normal);
    button->setImageEdgeInsets(EdgeInsets{0, 65, 3, 5});
    button->layoutIfNeeded();
    EXPECT_EQ(button->imageView()->frame(), Rect(65, 7.5, 22, 16));
}

TEST_F(LabelButtonTests, ButtonPlacesItsContentByItsHorizontalAlignment) {
    struct Case {
        ControlContentHorizontalAlignment alignment;
        double expectedImageMinX;  // inside a 200-wide button with 20 points of content inset on the right
    };
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setFrame(Rect(0, 0, 200, 50));
    button->setContentEdgeInsets(EdgeInsets{0, 10, 0, 20});
    button->setImage(solid(Size{20, 20}, Color::black()), ControlStates::Normal);
    button->setTitle(std::string("Go"), ControlStates::Normal);
    button->layoutIfNeeded();
    const double pair = button->imageView()->frame().width() + button->titleLabel()->frame().width();
    const Case cases[] = {
        {ControlContentHorizontalAlignment::Center, 10 + (170 - pair) / 2},
        {ControlContentHorizontalAlignment::Left, 10},
        {ControlContentHorizontalAlignment::Right, 180 - pair},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.alignment));
        button->setContentHorizontalAlignment(c.alignment);
        button->layoutIfNeeded();
        EXPECT_NEAR(button->imageView()->frame().minX(), c.expectedImageMinX, 1e-9);
        EXPECT_NEAR(button->titleLabel()->frame().minX(), c.expectedImageMinX + 20, 1e-9);
    }
}
