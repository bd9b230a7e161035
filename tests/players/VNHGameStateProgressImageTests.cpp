#include <gtest/gtest.h>

#include "model/ModelTestSupport.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "players/VNHGameState+ProgressImage.h"

namespace {

using modeltest::card;

TEST(GameProgressImage, DrawsTheOpponentsLeadBelowTheMiddleLine) {
    auto& screen = platform::ui::Screen::mainScreen();
    const double previousScale = screen.scale();
    screen.setScale(2.0);
    auto game = modeltest::dealtGame(87487277);
    game->gamePlayers()[0]->setPlayer(std::make_shared<modeltest::TestPlayerRecord>("ME:1", "Me", true));
    // Seat 0 (the device's user) lays blue 2: the opponent leads by 18.
    auto move = game->proposedMoveForPlayCard(card("b2"), game->currentPlayer());
    ASSERT_TRUE(move);
    game->addCardDrawnToMoveIfNecessary(*move);
    ASSERT_TRUE(game->applyGameMove(*move, true));

    platform::Value meta;
    auto image = VNHGameState_gameProgressImageWithRect(*game, {0, 0, 100, 88}, &meta);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 200);
    EXPECT_EQ(image->pixelHeight(), 176);
    ASSERT_EQ(meta["pointsArray"].size(), 2u);
    // The point of the move: x 2 + 12, y 44 + 18 × (44 / 22) = 80.
    EXPECT_DOUBLE_EQ(meta["pointsArray"].at(1)["dataPoint"]["y"].doubleValue(), 80.0);

    // Filled between the middle line and the line, below the middle only.
    const uint32_t below = image->pixelAt(2 * 12, 2 * 60);
    const uint32_t above = image->pixelAt(2 * 12, 2 * 30);
    EXPECT_NE(below & 0xFF, 0u) << std::hex << below;
    EXPECT_EQ(above & 0xFF, 0u) << std::hex << above;
    screen.setScale(previousScale);
}

}  // namespace
