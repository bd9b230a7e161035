// Scenes and storyboards: views built by name with their outlets and actions
// wired, awakeFromNib, stale names in the log, and segues between scenes.
#include "platform/ui/Scene.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Storyboard.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// Counts runs of the start action outside the controller, so a test can still read it once the
// controller is destroyed. It is not reset between tests, so compare it with a value taken
// beforehand rather than with a fixed number.
int gStartActions = 0;

// A view of a scene with an outlet of its own.
class BadgeView : public View, public SceneOwner {
public:
    const char* className() const override { return "BadgeView"; }
    // The key must be spelled exactly as in buildMenu, which connects the count label to the badge
    // itself and not to the controller.
    void registerConnections(SceneConnections& c) override { c.outlet("o_countLabel", o_countLabel); }
    // Records whether the outlet was already set at this moment. Checking the outlet later could
    // not tell a label wired before this call from one wired after it.
    void awakeFromNib() override { awokeWithLabel = o_countLabel.lock() != nullptr; }
    std::weak_ptr<Label> o_countLabel;
    bool awokeWithLabel = false;
};

class MenuController : public ViewController {
public:
    // This string also ties the controller to its scene: nibName() is expected to return it, and
    // SetUp registers buildMenu under the same name.
    const char* className() const override { return "MenuController"; }
    void registerConnections(SceneConnections& c) override {
        c.outlet("o_titleLabel", o_titleLabel);
        c.outlet("o_startButton", o_startButton);
        c.outlet("o_badge", o_badge);
        // The lambda captures a raw this and writes to starts, so it must not run after the
        // controller is gone. AControlOutlivingItsOwnerCallsNothing covers that case.
        c.action("start", [this](Control& sender) {
            ++gStartActions;
            starts.push_back(&sender);
        });
    }
    void viewDidLoad() override { titleAtLoad = o_titleLabel.lock() ? o_titleLabel.lock()->text() : "<none>"; }
    void prepareForSegue(StoryboardSegue& segue, const void* sender) override {
        segues.push_back(segue.identifier());
        segueSender = sender;
        destination = segue.destinationViewController();
    }

    // Outlets are weak because the view tree owns the views; lock() gives null when the outlet was
    // not wired or its view has been destroyed.
    std::weak_ptr<Label> o_titleLabel;
    std::weak_ptr<Button> o_startButton;
    std::weak_ptr<BadgeView> o_badge;
    std::vector<const Control*> starts;
    std::string titleAtLoad;
    std::vector<std::string> segues;
    const void* segueSender = nullptr;
    // A strong reference, so the destination stays alive for the test to inspect after the segue.
    std::shared_ptr<ViewController> destination;
};

class DetailController : public ViewController {
public:
    const char* className() const override { return "DetailController"; }
    void registerConnections(SceneConnections& c) override { c.outlet("o_text", o_text); }
    std::weak_ptr<Label> o_text;
};

// The menu's scene: placements written once, named views wired by name.
std::vector<ViewRef> buildMenu(SceneLoader& loader) {
    auto root = std::make_shared<ViewControllerView>(Rect(0, 0, 320, 568));
    auto title = std::make_shared<Label>(Rect(20, 40, 280, 30));
    title->setText("Expeditions");
    auto start = std::make_shared<Button>(Rect(60, 200, 200, 44));
    start->setTitle(std::string("Start"), ControlStates::Normal);
    auto detail = std::make_shared<Button>(Rect(60, 260, 200, 44));
    auto badge = std::make_shared<BadgeView>();
    auto count = std::make_shared<Label>(Rect(0, 0, 20, 20));
    badge->addSubview(count);
    // The order here fixes the subview indexes: title 0, start 1, detail 2, badge 3. The
    // storyboard test finds the detail button as subviews()[2], so inserting a view before it
    // breaks that test.
    for (auto& v : std::vector<ViewRef>{title, start, detail, badge}) root->addSubview(v);

    loader.connect("view", root);
    loader.connect("o_titleLabel", title);
    loader.connect("o_startButton", start);
    loader.connect("o_badge", badge);
    loader.connect(*badge, "o_countLabel", count);
    loader.connectAction(*start, ControlEvent::TouchUpInside, "start");
    // The identifier must match the segue registered in SetUp, which leads from "menu" to
    // "detail".
    loader.connectSegue(*detail, ControlEvent::TouchUpInside, "ShowDetail");
    loader.name("detailButton", detail);
    // Returning the root is enough to keep the whole tree alive, since the other views hang from
    // it and the outlets hold only weak references.
    return {root};
}

std::vector<ViewRef> buildDetail(SceneLoader& loader) {
    auto root = std::make_shared<ViewControllerView>(Rect(0, 0, 320, 568));
    auto text = std::make_shared<Label>(Rect(20, 100, 280, 30));
    text->setText("Detail");
    root->addSubview(text);
    loader.connect("view", root);
    loader.connect("o_text", text);
    return {root};
}

class SceneTest : public widgettest::WidgetTest {
protected:
    void SetUp() override {
        WidgetTest::SetUp();
        Scenes::add("MenuController", buildMenu);
        // Registered under a name that differs from the class name DetailController, so the
        // storyboard entry has to name the scene explicitly.
        Scenes::add("DetailScene", buildDetail);
        ViewControllerClasses::add("MenuController", [] { return std::make_shared<MenuController>(); });
        ViewControllerClasses::add("DetailController", [] { return std::make_shared<DetailController>(); });
        StoryboardDefinition main;
        main.initialScene = "menu";
        main.scenes = {{"menu", "MenuController", ""}, {"detail", "DetailController", "DetailScene"}};
        main.segues = {{"ShowDetail", "menu", "detail", SegueKind::Modal, true}};
        Storyboard::registerStoryboard("Main", main);
    }
    void TearDown() override {
        // Scene registrations are made by name outside the fixture object, so they are undone
        // here. "Stale" is added by one test only, but removing it here also covers that test
        // stopping early.
        Scenes::remove("MenuController");
        Scenes::remove("DetailScene");
        Scenes::remove("Stale");
        WidgetTest::TearDown();
    }
};

TEST_F(SceneTest, AControllerBuildsTheSceneNamedAfterItsClassWithOutletsBeforeDidLoad) {
    auto menu = std::make_shared<MenuController>();
    EXPECT_EQ(menu->nibName(), "MenuController");
    // Asking for the view is what loads the scene; the outlets are read only after this call.
    const ViewRef view = menu->view();
    ASSERT_TRUE(menu->o_titleLabel.lock());
    EXPECT_EQ(menu->titleAtLoad, "Expeditions");
    EXPECT_EQ(menu->o_titleLabel.lock()->superview(), view);
    auto badge = menu->o_badge.lock();
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->awokeWithLabel) << "awakeFromNib comes after every outlet is set";

    auto start = menu->o_startButton.lock();
    start->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(menu->starts, std::vector<const Control*>{start.get()});
}

TEST_F(SceneTest, ANibMakesAFreshTreeEachTime) {
    auto nib = Nib::nibWithName("DetailScene");
    ASSERT_TRUE(nib);
    auto first = nib->instantiateLastTopLevelView(nullptr);
    // Both instantiations pass no owner, so the tree must be built even though "view" and "o_text"
    // have no controller to receive them.
    auto second = nib->instantiateLastTopLevelView(nullptr);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->subviews().size(), 1u);
    // Capturing starts after the ownerless instantiations, so the log checked below comes from the
    // failed lookup alone.
    platform::LogCapture capture;
    EXPECT_EQ(Nib::nibWithName("NoSuchScene"), nullptr);
    EXPECT_TRUE(capture.contains("NoSuchScene"));
}

TEST_F(SceneTest, StaleNamesAreLoggedAndSkipped) {
    Scenes::add("Stale", [](SceneLoader& loader) {
        auto root = std::make_shared<View>();
        auto button = std::make_shared<Button>();
        root->addSubview(button);
        loader.connect("o_vanished", button);
        loader.connect("o_titleLabel", button);  // a button where a label belongs
        // Comes after two connections that cannot be made, so finding its message in the log shows
        // that loading carries on past a failure.
        loader.connectAction(*button, ControlEvent::TouchUpInside, "renamedAction");
        loader.connect("view", root);
        return std::vector<ViewRef>{root};
    });
    auto menu = std::make_shared<MenuController>(), owner = menu;
    platform::LogCapture capture;
    auto nib = Nib::nibWithName("Stale");
    // Instantiates the nib directly instead of calling menu->view(), so the controller's own scene
    // does not fill o_titleLabel and hide the mismatch.
    nib->instantiateWithOwner(owner.get());
    EXPECT_TRUE(capture.contains("not key value coding-compliant for the key o_vanished"));
    EXPECT_TRUE(capture.contains("for the key o_titleLabel"));
    EXPECT_TRUE(capture.contains("for the key renamedAction"));
    EXPECT_EQ(menu->o_titleLabel.lock(), nullptr);
}

TEST_F(SceneTest, AControlOutlivingItsOwnerCallsNothing) {
    auto menu = std::make_shared<MenuController>();
    menu->view();
    // This strong reference keeps the button alive after the controller and its view tree are
    // released.
    auto start = menu->o_startButton.lock();
    start->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // Read after one successful send, so an unchanged count afterwards means the action was
    // dropped, not that it was never wired.
    const int before = gStartActions;
    menu.reset();
    start->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(gStartActions, before) << "the action of a destroyed owner must not run";
}

TEST_F(SceneTest, AStoryboardMakesItsScenesAndRunsSegues) {
    auto storyboard = Storyboard::storyboardWithName("Main");
    ASSERT_TRUE(storyboard);
    auto menu = std::dynamic_pointer_cast<MenuController>(storyboard->instantiateInitialViewController());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->storyboard(), storyboard);
    ViewController::setRootViewController(*window, menu);

    // A tap on the button wired to the segue.
    auto nibButton = menu->view()->subviews()[2];
    // The tap needs window coordinates, hence the conversion with a null target. The button's
    // frame is (60, 260, 200, 44), so with the root at the window's origin the centre is (160,
    // 282).
    tap(nibButton->convertRect(nibButton->bounds(), nullptr).center());
    EXPECT_EQ(menu->segues, std::vector<std::string>{"ShowDetail"});
    EXPECT_EQ(menu->segueSender, nibButton.get());
    auto detail = std::dynamic_pointer_cast<DetailController>(menu->destination);
    ASSERT_TRUE(detail);
    EXPECT_EQ(menu->presentedViewController(), detail);
    ASSERT_TRUE(detail->o_text.lock()) << "its view comes from the scene the storyboard names";
    EXPECT_EQ(detail->o_text.lock()->text(), "Detail");

    // The segue is modal, so any presentation still animating is completed before the next segue
    // is attempted.
    finishAnimations();
    platform::LogCapture capture;
    detail->performSegueWithIdentifier("Nowhere", nullptr);
    EXPECT_TRUE(capture.contains("no segue with identifier 'Nowhere'"));
    EXPECT_EQ(storyboard->instantiateViewControllerWithIdentifier("missing"), nullptr);
    EXPECT_EQ(Storyboard::storyboardWithName("Other"), nullptr);
}

}  // namespace
