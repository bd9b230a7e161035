// Pictures of the end-of-game sheet over the table for a won, a lost, a left
// and a surrendered game, drawn headless once the score graph has finished,
// and compared with the pictures kept in tests/screens/golden.
// VNH_SCREENS_GOLDEN_WRITE=1 writes them anew instead; look at them before
// committing.
#include "EndSheetTestSupport.h"
#include "platform/ui/render/Renderer.h"

using namespace endsheettest;

namespace {

struct GoldenCase {
    const char* file;
    bool finished;
    uint8_t rematchState;
    int16_t resultType, outcome;
};

const GoldenCase kCases[] = {
    {"sheet_won.png", true, 1, GameResultTypePlayedOut, GameOutcomeWin},
    {"sheet_lost.png", true, 1, GameResultTypePlayedOut, GameOutcomeLoss},
    {"sheet_opponent_left.png", false, 3, GameResultTypeOpponentLeft, GameOutcomeWin},
    {"sheet_surrendered.png", false, 3, GameResultTypeLocalPlayerLeft, GameOutcomeLoss},
};

class EndSheetGolden : public EndSheetTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(EndSheetGolden, MatchesTheKeptPicture) {
    const GoldenCase& c = GetParam();
    // The first deal whose played-out game the local player wins (or loses), as the case wants.
    uint32_t seed = 1;
    for (; seed < 100; ++seed) {
        auto g = tabletest::finishedGame(seed);
        const auto lead = g->myGamePlayer()->currentScore() - g->opponentGamePlayer()->currentScore();
        if (c.outcome == GameOutcomeWin ? lead > 0 : lead < 0) break;
    }
    auto game = c.finished ? tabletest::finishedGame(seed) : tabletest::playedGame(seed, 30);
    game->setRematchState(c.rematchState);
    withStoredPlayers(*game);
    platform::Dictionary diff;
    diff["myLevelBefore"] = platform::Value(int64_t(3));
    diff["myLevelAfter"] = platform::Value(int64_t(c.outcome == GameOutcomeWin ? 4 : 3));
    diff["mySkillBefore"] = platform::Value(0.38);
    diff["mySkillAfter"] = platform::Value(c.outcome == GameOutcomeWin ? 0.42 : 0.36);
    diff["opponentSkillBefore"] = platform::Value(0.61);
    diff["opponentSkillAfter"] = platform::Value(c.outcome == GameOutcomeWin ? 0.58 : 0.63);
    diff["achieved"] = platform::Value(platform::Array{});
    storeResult(*game, c.resultType, c.outcome, platform::Value(diff));
    auto sheet = sheetFor(game);
    sheet->presentInView(host, false, 1, nullptr);
    runFor(6);
    const auto image = platform::ui::render::imageOfView(*host, scale, true, platform::ui::LayerTree::Model);
    ASSERT_TRUE(image);
    tabletest::expectMatchesGoldenPicture(*image, std::string(VNH_TEST_SOURCE_DIR) + "/golden/" + c.file,
                                          "VNH_SCREENS_GOLDEN_WRITE");
}

INSTANTIATE_TEST_SUITE_P(EndSheet, EndSheetGolden, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
