// A written hint's chat bubble over the table, drawn headless and compared
// with the picture kept in tests/tutorial/golden (VNH_TUTORIAL_GOLDEN_WRITE=1
// writes it anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/base/Bundle.h"
#include "table/TableTestSupport.h"
#include "tutorial/VNHTutorialTextChatBubbleView.h"
#include "tutorial/VNHTutorialViewController.h"

using namespace tabletest;

class TutorialChatBubblePicture : public TableTest {};

TEST_F(TutorialChatBubblePicture, BubbleOverTheTableMatchesTheKeptPicture) {
    platform::Bundle::main().setPreferredLocalizations({"en"});
    VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
    auto screen = showGame(playedGame(87487277, 0, TutorialTypeRead));
    // The screen, the turn loop's local participant, hosts the bubbles.
    auto engine = VNHTutorialViewController::create(nullptr);
    engine->setGameFlowController(flow);
    ASSERT_TRUE(engine->showHintForIdentifier(kVNHHintIntroductionBasic));
    advance(1.0);  // the bubble has slid in
    auto bubble = engine->tutorialTextChatControl()->currentlyShowingBubbleView();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->superview(), screen->view());
    EXPECT_EQ(bubble->alpha(), 1.0);

    const auto image = picture(*screen);
    ASSERT_TRUE(image);
    const std::string path = std::string(VNH_TEST_SOURCE_DIR) + "/golden/chat_bubble_long.png";
    if (const char* write = std::getenv("VNH_TUTORIAL_GOLDEN_WRITE"); write && std::string(write) == "1") {
        const auto png = image->pngData();
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        GTEST_SKIP() << "wrote " << path;
    }
    const auto golden = platform::ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << "no golden picture " << path;
    const PictureDifference d = comparePictures(*image, *golden);
    EXPECT_LT(d.mean, 1.5);
    EXPECT_LT(d.share, 0.005);
    engine->setGameFlowController(nullptr);
}

// Installed as the table's tutorial part, the engine comes with every board
// rebuild of a tutorial game and finds the screen as its host by itself.
TEST_F(TutorialChatBubblePicture, TheTableMakesTheEngineAndHostsItsBubbles) {
    std::weak_ptr<VNHTutorialViewController> made;
    VNHGameViewControllerCollaborators collaborators;
    collaborators.makeTutorialController = [&made]() -> std::shared_ptr<VNHGameViewTutorialControlling> {
        auto engine = VNHTutorialViewController::create(nullptr);
        made = engine;
        return engine;
    };
    VNHGameViewController::setCollaborators(collaborators);
    auto screen = showGame(playedGame(87487277, 0, TutorialTypeRead));
    auto engine = made.lock();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->gameFlowController(), flow);
    flow->postGameEvent(VNHEventGameStarted);
    advance(1.0);
    auto bubble = engine->tutorialTextChatControl()->currentlyShowingBubbleView();
    ASSERT_TRUE(bubble);
    EXPECT_EQ(bubble->superview(), screen->view());
    EXPECT_EQ(screen->opponentEmoticonBadgeView()->currentEmoticonType(), 1);  // the introduction's smile
    VNHGameViewController::setCollaborators({});
}
