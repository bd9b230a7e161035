// Golden pictures of the table: a few fixed games rendered headless and
// compared with the pictures kept in tests/table/golden, within a small
// tolerance (font rasterisation may differ by a shade between machines).
// VNH_TABLE_GOLDEN_WRITE=1 writes the pictures anew instead; look at them
// before committing.
#include <cstdlib>
#include <fstream>

#include "table/TableTestSupport.h"

using namespace tabletest;

namespace {

struct GoldenCase {
    const char* file;
    const DeviceProfile* profile;
    uint32_t seed;
    int moves;
    bool colourBlind;
    bool closed = false;  // played out and closed: the game-end overlay is on
    bool selected = false;  // the first hand card selected: the action overlay is on
};

const GoldenCase kGoldenCases[] = {
    {"new_game_long.png", &kLongScreen, 11, 0, false},
    {"mid_game_long.png", &kLongScreen, 7, 24, false},
    {"mid_game_colourblind_long.png", &kLongScreen, 7, 24, true},
    {"late_game_short.png", &kShortPhone, 3, 50, false},
    {"mid_game_scale3.png", &kScale3, 5, 30, false},
    {"closed_game_long.png", &kLongScreen, 8, 0, false, true},
    {"action_overlay_long.png", &kLongScreen, 7, 24, false, false, true},
    {"action_overlay_short.png", &kShortPhone, 3, 50, false, false, true},
};

class TableGoldenTest : public TableTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(TableGoldenTest, MatchesTheKeptPicture) {
    const GoldenCase& c = GetParam();
    useProfile(*c.profile);
    platform::UserDefaults::standard().setBool("ColorblindMode", c.colourBlind);
    auto game = c.closed ? finishedGame(c.seed) : playedGame(c.seed, c.moves);
    if (c.closed) game->setRematchState(3);
    auto screen = showGame(game);
    if (c.selected) {
        screen->handleSelectCardView(screen->handcardViews().front());
        advance(1.0);
    }
    const auto image = picture(*screen);
    ASSERT_TRUE(image);
    const std::string path = std::string(VNH_TABLE_GOLDEN_DIR) + "/" + c.file;
    if (const char* write = std::getenv("VNH_TABLE_GOLDEN_WRITE"); write && std::string(write) == "1") {
        const auto png = image->pngData();
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        GTEST_SKIP() << "wrote " << path;
    }
    const auto golden = platform::ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << "no golden picture " << path;
    const PictureDifference d = comparePictures(*image, *golden);
    EXPECT_LT(d.mean, 1.5) << c.file;
    EXPECT_LT(d.share, 0.005) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Table, TableGoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

}  // namespace
