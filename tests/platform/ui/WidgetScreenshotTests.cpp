// A small screen built from the controls, drawn headless and compared with its
// golden picture (golden/widgets.png), plus probes of a few pixels that must
// hold whatever the picture. After an intended change of the drawing,
// regenerate with VNH_UPDATE_GOLDEN=1 and look at the picture.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/Files.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/render/Renderer.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Builds a 320 by 300 point options screen from real controls, draws it without showing it, and
// checks the picture in two ways. Single-pixel probes with tight limits check the colours that
// carry meaning, then a looser comparison over the whole image checks it against a stored PNG. The
// probes run first and do not depend on that PNG, so they also hold while it is being rewritten.
std::string goldenPath(const std::string& name) { return std::string(VNH_UI_TESTS_DIR "/golden/") + name + ".png"; }

// Red sits in the top byte and alpha in the lowest, so 0x4CD964FF with shift 16 gives 0xD9. The
// signed result lets callers subtract two channels without wrapping round.
int channel(uint32_t rgba, int shift) { return int((rgba >> shift) & 0xFF); }

// Equal within the tolerance per channel on all but a small share of pixels.
void expectMatchesGolden(const Image& image, const std::string& name, int tolerance = 24, double share = 0.01) {
    const std::string path = goldenPath(name);
    // Only the exact value "1" rewrites the picture; this path returns before anything is
    // compared. The ASSERT macros leave only this function, which must therefore stay void.
    if (const char* update = std::getenv("VNH_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        auto png = image.pngData();
        ASSERT_TRUE(png);
        ASSERT_TRUE(platform::writeFileAtomically(path, *png));
        return;
    }
    auto golden = Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << "no golden picture " << path << " (regenerate with VNH_UPDATE_GOLDEN=1)";
    // Equal sizes are required before the loops, which read both pictures at the same coordinates.
    ASSERT_EQ(golden->pixelWidth(), image.pixelWidth());
    ASSERT_EQ(golden->pixelHeight(), image.pixelHeight());
    int differing = 0;
    for (int y = 0; y < image.pixelHeight(); ++y)
        for (int x = 0; x < image.pixelWidth(); ++x)
            for (int shift : {24, 16, 8, 0})
                if (std::abs(channel(image.pixelAt(x, y), shift) - channel(golden->pixelAt(x, y), shift)) > tolerance) {
                    ++differing;
                    // A pixel that is off in several channels counts once.
                    break;
                }
    // At the default share, a 640 by 600 picture may have 3840 differing pixels.
    EXPECT_LE(differing, int(share * image.pixelWidth() * image.pixelHeight())) << name << " differs from " << path;
}

struct ThreeRows : TableViewDataSource {
    long tableViewNumberOfRowsInSection(TableView&, long) override { return 3; }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "Row");
        static const char* const names[] = {"Wendra", "Korvel", "Osgar"};
        // The index stays in range because the row count above is 3; a longer table needs more
        // names here.
        cell->textLabel()->setText(names[ip.row]);
        // Gives 40%, 47% and 54% for the three rows.
        cell->detailTextLabel()->setText(std::to_string(40 + 7 * ip.row) + "%");
        cell->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

class WidgetScreenshotTest : public widgettest::WidgetTest {};

TEST_F(WidgetScreenshotTest, ASmallOptionsScreen) {
    auto screen = std::make_shared<View>(Rect(0, 0, 320, 300));
    screen->setBackgroundColor(Color::white(0.94));

    auto title = std::make_shared<Label>(Rect(0, 8, 320, 30));
    title->setText("Options");
    title->setFont(Font::boldSystemFont(20));
    title->setTextAlignment(TextAlignment::Center);
    screen->addSubview(title);

    auto rows = std::make_shared<ThreeRows>();
    auto table = std::make_shared<TableView>(Rect(0, 44, 320, 132));
    table->setDataSource(rows);
    screen->addSubview(table);
    table->layoutIfNeeded();
    // Selects the second row, which the first probe below expects to be grey.
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);

    auto toggle = std::make_shared<Switch>(Rect(16, 190, 0, 0));
    screen->addSubview(toggle);
    toggle->setOn(true);
    auto stepper = std::make_shared<Stepper>(Rect(210, 191, 0, 0));
    screen->addSubview(stepper);
    stepper->setValue(1);
    auto slider = std::make_shared<Slider>(Rect(16, 230, 288, 31));
    screen->addSubview(slider);
    slider->setValue(0.5);
    auto field = std::make_shared<TextField>(Rect(16, 266, 200, 28));
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setText("Ada");
    screen->addSubview(field);
    auto spinner = std::make_shared<ActivityIndicatorView>(Rect(260, 270, 0, 0), ActivityIndicatorViewStyle::Gray);
    screen->addSubview(spinner);
    spinner->startAnimating();
    screen->layoutIfNeeded();

    // Two pixels per point, hence the 640 by 600 checked below.
    auto image = render::imageOfView(*screen, 2.0, true);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->pixelWidth(), 640);
    ASSERT_EQ(image->pixelHeight(), 600);

    // Probes: the selected row is grey, the others white; the switch's track
    // is green where it is on; the slider's left part is blue.
    auto near = [&](double x, double y, uint32_t rgb) {
        // Probes are given in points: the slider's (36, 245.5) becomes pixel (72, 491).
        const uint32_t pixel = image->pixelAt(int(x * 2), int(y * 2));
        for (int shift : {24, 16, 8})
            if (std::abs(channel(pixel, shift) - int((rgb << 8 >> shift) & 0xFF)) > 2) return false;
        return true;
    };
    // The table starts at 44 and its rows are 44 high, so y = 90 lies two points inside the second
    // row.
    EXPECT_TRUE(near(300, 44 + 44 + 2, 0xD9D9D9)) << "selected row";
    EXPECT_TRUE(near(300, 44 + 2, 0xFFFFFF)) << "plain row";
    EXPECT_TRUE(near(16 + 4, 190 + 15, 0x4CD964)) << "switch on";
    // x = 36 is well left of the slider's midpoint at 160, and 15.5 is half its height.
    EXPECT_TRUE(near(16 + 20, 230 + 15.5, 0x007AFF)) << "slider's filled part";

    expectMatchesGolden(*image, "widgets");
}

}  // namespace
