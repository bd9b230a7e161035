// Where the game screen puts its views on each phone profile: the expedition
// area's top T and bottom B, and everything placed against them.
#include "model/VNHCard.h"
#include "table/TableTestSupport.h"

using namespace platform::ui;
using namespace tabletest;

namespace {

// Checks where the table's views stand on three phone profiles, and in which order the root view
// stacks them. Each row of expectations gives the top T and bottom B of the expedition area and a
// few offsets; the layout test selects the profile, shows a game and works out the other frames
// from T, B and the screen height H. The stacking test uses positions in the root view's subview
// list instead of frames.
struct ProfileExpectation {
    const DeviceProfile* profile;
    double T, B;
    double area0, area2;  // moves of the expedition area and the top bar
    double drawPileDrop;  // how far the draw pile hangs below the bottom edge
    bool statusBarBackdrop;
};

// The area is 200 high everywhere, so B must be T + 200 in each row, as in 128 and 328. A new
// profile needs its own row here.
const ProfileExpectation kProfiles[] = {
    {&kLongScreen, 128, 328, -50, 22, 30, true},
    {&kShortPhone, 90, 290, 0, 0, 44, false},
    {&kScale3, 253, 453, -50, 12, 44, false},
};

// Joins the table fixture with a parameter, so the layout test runs once for each row of
// kProfiles.
class LayoutTest : public TableTest, public ::testing::WithParamInterface<ProfileExpectation> {};

TEST_P(LayoutTest, PlacementsFollowTheExpeditionArea) {
    const ProfileExpectation& p = GetParam();
    // Has to come before showGame, since the screen is laid out for the profile in force.
    useProfile(*p.profile);
    auto screen = showGame(playedGame(9, 12));
    const double T = p.T, B = p.B, H = p.profile->height;
    // An ASSERT, because nearly all frames below are derived from this one and would fail along
    // with it.
    ASSERT_EQ(screen->o_centerContainerView->frame(), Rect(0, T, 320, 200));
    EXPECT_EQ(VNHGameViewController::longphoneOffsetForArea(0), p.area0);
    // Works out to 0 in each row: either area0 is 0 already, or it is -50 and 50 is added.
    EXPECT_EQ(VNHGameViewController::longphoneOffsetForArea(1), p.area0 == 0 ? 0 : p.area0 + 50);
    EXPECT_EQ(VNHGameViewController::longphoneOffsetForArea(2), p.area2);

    // Frames are taken together and compared in one loop, so every misplaced view is reported by
    // name. Some share edges: on the long screen the opponent's card slot ends at 96, where the
    // opponent's scores begin. The chooser's touch area reaches 20 past the button on either side
    // and 10 above and below, which takes it 7 beyond the bottom of the screen.
    const struct {
        const char* view;
        Rect actual, expected;
    } placements[] = {
        {"background", screen->o_gameViewBackground.lock()->frame(), Rect(0, T - 150, 320, 720)},
        {"lane lights", screen->o_laneLightsContainer.lock()->frame(), Rect(0, T - 28, 320, 24)},
        {"player card slot", screen->o_playerCardSlotOverlay.lock()->frame(), Rect(0, B, 320, 190)},
        {"opponent card slot", screen->o_opponentCardSlotOverlay.lock()->frame(), Rect(0, 0, 320, T - 32)},
        {"game end top", screen->o_gameEndOverlayTop.lock()->frame(), Rect(0, T - 120 - 32, 320, 120)},
        {"game end bottom", screen->o_gameEndOverlayBottom.lock()->frame(), Rect(0, B + 35, 320, 220)},
        {"opponent scores", screen->opponentScoresContainerView()->frame(), Rect(0, T - 28 - 4, 320, 28)},
        {"local scores", screen->myScoresContainerView()->frame(), Rect(0, B - 1, 320, 28)},
        {"opponent total", screen->opponentTotalPointsView()->frame(), Rect(144, T - 21 - 33, 34, 21)},
        {"local total", screen->myTotalPointsView()->frame(), Rect(142, B + 37, 37, 23)},
        {"opponent badge", screen->opponentEmoticonBadgeView()->frame(), Rect(111, T - 36 - 29, 38, 36)},
        {"local badge", screen->myEmoticonBadgeView()->frame(), Rect(183, B + 38, 38, 36)},
        {"chooser", screen->emoticonSelectionButtonView()->frame(), Rect(221, H - 40 - 3, 40, 40)},
        {"chooser touch area", screen->emoticonSelectionHitTargetButton()->frame(), Rect(201, H - 43 - 10, 80, 60)},
        {"draw pile", screen->drawPileView()->frame(), Rect(320 - 72 + 8, H - 100 + 4 + p.drawPileDrop, 72, 100)},
        {"discard row", screen->centerRowBackgroundImageView()->frame(), Rect(0, B + 69, 320, 78)},
        {"next table", screen->nextTableView()->frame(), Rect(252, -17 + p.area2, 66, 75)},
        {"back button", screen->o_backButton.lock()->frame(), Rect(4, 4 + p.area2, 62, 28)},
        {"opponent photo", screen->o_opponentPhotoContainerView.lock()->frame(), Rect(176, 4 + p.area2, 56, 56)},
    };
    for (const auto& placement : placements) EXPECT_EQ(placement.actual, placement.expected) << placement.view;

    // Discard piles: markers at their centres, tilted by colour, at 55 %.
    for (uint8_t t = 0; t < 5; ++t) {
        // Centre and bounds are compared rather than the frame, because tilt and scale change a
        // frame but not these: the bounds stay 100 wide at 55 %. The centres run 33, 97, 161, 225,
        // 289.
        const auto& marker = screen->centerRowPiles()[t].front();
        EXPECT_EQ(marker->center(), (Point{33.0 + 64 * t, B + 107})) << int(t);
        EXPECT_NEAR(marker->bounds().width(), 100, 1e-9);
    }
    // Tracks: centred on their columns, the opponent's aligned to the pixel
    // grid of the scale.
    const double localX[5] = {34 - 28, 98 - 28, 159.5 - 28, 222 - 28, 286 - 28};
    // At scale 2 the third column's 131.5 becomes 132; at other scales only the fourth moves, from
    // 194 to 195.
    const double opponentNudge2[5] = {0.5, -0.5, 0.5, 0, -0.5}, opponentNudgeOther[5] = {0, 0, 0, 1, 0};
    for (uint8_t t = 0; t < 5; ++t) {
        EXPECT_EQ(screen->myExpeditionProgressViews()[t]->frame(), Rect(localX[t], 0, 56, 200)) << int(t);
        const double nudge = p.profile->scale == 2.0 ? opponentNudge2[t] : opponentNudgeOther[t];
        // Just the left edge is checked for the opponent's tracks, while the local ones are held
        // to their whole frame.
        EXPECT_EQ(screen->opponentExpeditionProgressViews()[t]->frame().minX(), localX[t] + nudge) << int(t);
    }
    // The last-draw indicator sits in sight left of the next-table button.
    const Rect n = screen->nextTableView()->frame();
    // On the long screen the button covers y 5 to 80, so the indicator starts at 22; its right
    // edge touches the button's left edge at 252.
    EXPECT_EQ(screen->frameForLastDrawIndicatorViewInSight(), Rect(n.minX() - 20, n.maxY() - 58, 20, 28));
    EXPECT_EQ(screen->opponentLastDrawIndicatorView()->center(), screen->frameForLastDrawIndicatorViewInSight().center());
    // Help graphics, off until a pulse.
    const Point draw{320 - 48, H - 70};
    // The backdrop flag also picks out the long screen here, whose help pictures stand apart from
    // those of the other profiles.
    EXPECT_EQ(screen->helpDrawCardMoveImageView()->center(), (Point{draw.x, draw.y - (p.statusBarBackdrop ? 10 : 0)}));
    EXPECT_EQ(screen->helpPlayCardMoveImageView()->center(),
              (Point{draw.x - 235, draw.y - 60 + p.area0 + (p.statusBarBackdrop ? 30 : 0)}));
    // Unlike the two above, this one shifts with area0 alone: on the long screen it is at H - 187.
    EXPECT_EQ(screen->helpUndoPlayCardMoveImageView()->center(), (Point{draw.x - 100, draw.y - 67 + p.area0}));
    EXPECT_EQ(screen->helpDrawCardMoveImageView()->alpha(), 0);

    // The overlay controller's areas.
    const auto& overlay = screen->overlayFrames();
    // Reaches 4 points past the expedition area on all four sides.
    EXPECT_EQ(overlay.play, Rect(-4, T - 4, 328, 208));
    // An area0 of 0 marks the short phone, whose two areas are fixed numbers; the others are
    // placed from B.
    if (p.area0 == 0) {
        EXPECT_EQ(overlay.discard, Rect(-4, 300, 328, 114));
        EXPECT_EQ(overlay.cancel, Rect(214, 418, 110, 66));
    } else {
        EXPECT_EQ(overlay.discard, Rect(-4, B + (p.statusBarBackdrop ? 30 : 20), 328, 134));
        // Goes down to the bottom edge, whatever the height. On the long screen it starts at 492,
        // just where the discard area ends (358 + 134); on the scale 3 profile there are 10 points
        // between them.
        EXPECT_EQ(overlay.cancel, Rect(219, B + 164, 105, H - (B + 164)));
    }

    // The backdrop is recognised by its frame alone, so a change of its size has to be made here
    // too.
    int backdrops = 0;
    for (const auto& v : screen->view()->subviews())
        if (v->frame() == Rect(-1, -1, 322, 22)) ++backdrops;
    EXPECT_EQ(backdrops, p.statusBarBackdrop ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, LayoutTest, ::testing::ValuesIn(kProfiles),
                         [](const ::testing::TestParamInfo<ProfileExpectation>& info) {
                             std::string name = info.param.profile->name;
                             // Test names may hold only letters, digits and underscores, so the
                             // spaces of a profile name are replaced.
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

using StackingTest = TableTest;

// Back to front: piles below the draw pile, the hand-card marker directly
// above it, the hand on top; totals below the card slots; the next-table
// button above the information button with the last-draw indicator below it.
TEST_F(StackingTest, LayersOfTheRootView) {
    auto screen = showGame(playedGame(2, 20));
    const auto& subs = screen->view()->subviews();
    // Subviews are listed back to front, so a higher index lies nearer the viewer.
    const auto index = [&subs](const View* v) {
        for (size_t i = 0; i < subs.size(); ++i)
            if (subs[i].get() == v) return long(i);
        // Long like the other return, because a lambda without a stated return type needs both to
        // agree.
        return -1L;
    };
    const long pile = index(screen->drawPileView().get());
    EXPECT_EQ(index(screen->handCardZOrderView().get()), pile + 1);
    EXPECT_LT(index(screen->centerRowBackgroundImageView().get()), pile);
    for (const auto& p : screen->centerRowPiles())
        for (const auto& v : p) EXPECT_LT(index(v.get()), pile);
    for (const auto& v : screen->handcardViews()) EXPECT_GT(index(v.get()), pile);
    // Adding 1 asks for direct neighbours: a view put between a total and its card slot breaks
    // this, even with the order kept.
    EXPECT_EQ(index(screen->opponentTotalPointsView().get()) + 1, index(screen->o_opponentCardSlotOverlay.lock().get()));
    EXPECT_EQ(index(screen->myTotalPointsView().get()) + 1, index(screen->o_playerCardSlotOverlay.lock().get()));
    const long info = index(screen->o_infoButton.lock().get());
    EXPECT_EQ(index(screen->nextTableView().get()), info + 2);
    EXPECT_EQ(index(screen->opponentLastDrawIndicatorView().get()), info + 1);
}

}  // namespace
