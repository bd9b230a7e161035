// The main menu's scene and the app's main storyboard. The scene is a 320 x 480
// board; the root then takes the screen's size, the button group keeps to the
// middle and the small buttons to the bottom.
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "screens/VNHMainViewController.h"
#include "screens/VNHNewGameTableViewController.h"
#include "table/VNHGameViewController.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

const Color kParchment = Color::rgba(0.93, 0.86, 0.69);
const Color kInk = Color::rgba(0.36, 0.18, 0.06);

// The shared look of the menu's buttons. The disabled title is the same ink at 0.35 opacity.
std::shared_ptr<Button> menuButton(const Rect& frame, double fontSize) {
    auto button = std::make_shared<Button>(frame);
    button->setBackgroundColor(kParchment);
    button->layer()->setCornerRadius(8);
    button->layer()->setBorderWidth(1.5);
    button->layer()->setBorderColor(kInk);
    button->setTitleColor(kInk, ControlStates::Normal);
    button->setTitleColor(Color::rgba(0.36, 0.18, 0.06, 0.35), ControlStates::Disabled);
    button->titleLabel()->setFont(gameFontOfSize(fontSize));
    return button;
}

// Builds the view tree in board coordinates and connects each part by name to the controller's
// outlets and actions. The order of adding is also the stacking order: the background is lowest
// and the dismiss button on top.
std::vector<ViewRef> buildMainMenuScene(SceneLoader& loader) {
    auto root = std::make_shared<ViewControllerView>(Rect(0, 0, 320, 480));
    root->setBackgroundColor(Color::rgba(0.30, 0.18, 0.09));
    loader.connect("view", root);

    auto background = std::make_shared<ImageView>(VNHTableImage("GameViewBackground"));
    // Taller than the board on purpose of its frame: it runs from -60 to 660, which is 60 points
    // above and 180 below the 480-point root.
    background->setFrame(Rect(0, -60, 320, 720));
    background->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin |
                                    Autoresizing::FlexibleBottomMargin);
    root->addSubview(background);
    loader.connect("o_backgroundImageView", background);

    auto group = std::make_shared<View>(Rect(20, 90, 280, 300));
    // The margins above and below are both 90 (480 - 90 - 300), and both flex, so extra height is
    // shared evenly: on a 568-point screen the group moves from y 90 to 134.
    group->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin);
    root->addSubview(group);
    loader.connect("o_buttonGroupView", group);
    // The y values are inside the group. Each step of 76 is a 56-point button and a 20-point gap,
    // and the last button ends at 284, within the group's 300.
    const struct {
        const char* outlet;
        const char* action;
        double y;
    } big[] = {
        {"o_resumeGameButton", "showNextYourTurnGame", 0},
        {"o_newGameButton", "transitionToNewGameScreen", 76},
        {"o_gameListButton", "showResumeGamesTable", 152},
        {"o_manualButton", "transitionToManualScreen", 228},
    };
    for (const auto& b : big) {
        // The continue button leaves room on its right for the next-table
        // view (100 points and a gap).
        const bool resume = std::string(b.outlet) == "o_resumeGameButton";
        // 172 points for the button, a gap of 8 and 100 for the next-table view add up to the full
        // 280.
        auto button = menuButton(Rect(0, b.y, resume ? 172 : 280, 56), 28);
        group->addSubview(button);
        loader.connect(b.outlet, button);
        loader.connectAction(*button, ControlEvent::TouchUpInside, b.action);
    }

    // Two pairs set in by 20 points on both sides: the first starts at 20, and the last ends at
    // 256 + 44 = 300 of 320. Within a pair the gap is 16.
    const struct {
        const char* outlet;
        const char* action;
        const char* title;
        double x;
    } small[] = {
        {"o_gameCenterAchievementsButton", "showAchievements", "\xE2\x98\x85", 20},
        {"o_gameCenterLeaderboardsButton", "showLeaderBoards", "#", 80},
        {"o_optionsButton", "showOptions", "\xE2\x9A\x99", 196},
        {"o_infoButton", "showAboutScreen", "i", 256},
    };
    for (const auto& s : small) {
        auto button = menuButton(Rect(s.x, 424, 44, 44), 22);
        button->setTitle(std::string(s.title), ControlStates::Normal);
        // Only the top margin flexes, so the 12 points under the button (480 - 424 - 44) stay: on
        // a 568-point screen y goes from 424 to 512.
        button->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
        root->addSubview(button);
        loader.connect(s.outlet, button);
        loader.connectAction(*button, ControlEvent::TouchUpInside, s.action);
    }

    // Covers the whole root and is added last, so while it is visible it takes the taps before the
    // menu buttons under it.
    auto dismiss = std::make_shared<Button>(Rect(0, 0, 320, 480));
    dismiss->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(dismiss);
    loader.connect("o_bigInvisibleDismissOptionsButton", dismiss);
    loader.connectAction(*dismiss, ControlEvent::TouchUpInside, "dismissOptionsScreenAction");

    // Has to come after the subviews are added: this change of size is what makes their
    // autoresizing masks turn board positions into screen positions. Set earlier, they would keep
    // the 320 by 480 layout.
    root->setFrame(Screen::mainScreen().bounds());
    return {root};
}

}  // namespace

// May be called repeatedly; the static flag lets only the first call register. Main thread use is
// assumed, as the flag has no lock.
void VNHMainViewController::registerScenes() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    Scenes::add("VNHMainViewController", buildMainMenuScene);
    // The scene builder supplies the views and this factory the controller; both go by the same
    // name, which the storyboard entries below refer to.
    ViewControllerClasses::add("VNHMainViewController", [] { return std::make_shared<VNHMainViewController>(); });
    StoryboardDefinition main;
    main.initialScene = "VNHMainViewController";
    main.scenes = {{"VNHMainViewController", "VNHMainViewController", ""},
                   {"VNHGameViewController", "VNHGameViewController", ""}};
    // Leads from the menu to the game screen, presented modally, under the identifier that code
    // uses to perform the segue.
    main.segues = {{VNHSegueTransitionToNewLocalGame, "VNHMainViewController", "VNHGameViewController", SegueKind::Modal, true}};
    Storyboard::registerStoryboard(VNHMainStoryboardName, std::move(main));
    // Hands the new-game table a callback for the tutorial dialog. The presenting controller
    // arrives as a reference and is turned into a shared pointer, so it must already be owned by
    // one.
    VNHNewGameTableViewController::setTutorialOffer([](const ViewRef& view, ViewController& presenting, bool manual) {
        VNHMainViewController::showTutorialDialogInView(view, presenting.shared_from_this(), manual);
    });
}
