// The scene of the game screen: the views the screen's code finds as outlets,
// placed on a 320 x 480 board. The root then takes the screen's size and the
// autoresizing masks carry the views along (the expedition area keeps to the
// middle); the screen's set-up then places the rest against the expedition
// area's top and bottom edges.
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "table/VNHGameViewController.h"
#include "table/VNHNamePlateLabel.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

// A card slot: it holds a played card that can be pulled back out, and lets
// every other touch through to what lies below it (the discard piles).
class VNHCardSlotView : public View {
public:
    using View::View;
    ViewRef hitTest(Point point, const Event* event, LayerTree tree) override {
        ViewRef hit = View::hitTest(point, event, tree);
        return hit.get() == this ? nullptr : hit;
    }
};

std::shared_ptr<ImageView> picture(const char* name, const Rect& frame) {
    auto view = std::make_shared<ImageView>(VNHTableImage(name));
    view->setFrame(frame);
    return view;
}

std::vector<ViewRef> buildGameScene(SceneLoader& loader) {
    auto root = std::make_shared<ViewControllerView>(Rect(0, 0, 320, 480));
    // Wood, where a tall screen shows more than the background picture.
    root->setBackgroundColor(Color::rgba(0.30, 0.18, 0.09));
    loader.connect("view", root);

    auto background = picture("GameViewBackground", Rect(0, -60, 320, 720));
    background->setAutoresizingMask(Autoresizing::FlexibleWidth);
    root->addSubview(background);
    loader.connect("o_gameViewBackground", background);

    auto lights = std::make_shared<View>(Rect(0, 62, 320, 24));
    lights->setUserInteractionEnabled(false);
    const double lightCentres[5] = {34, 98, 159.5, 222, 286};
    for (int t = 0; t < 5; ++t) {
        auto light = picture(platform::format("LaneLight_%d", t).c_str(), Rect(lightCentres[t] - 30, 0, 60, 24));
        lights->addSubview(light);
        loader.connect(platform::format("o_litLightLane%d", t), light);
    }
    root->addSubview(lights);
    loader.connect("o_laneLightsContainer", lights);

    auto area = std::make_shared<View>(Rect(0, 90, 320, 200));
    // The expedition area keeps its distance to the bottom: a taller screen
    // gives its room to the top bar's side.
    area->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    root->addSubview(area);
    loader.connect("o_centerContainerView", area);

    auto opponentSlot = std::make_shared<VNHCardSlotView>(Rect(0, 0, 320, 58));
    root->addSubview(opponentSlot);
    loader.connect("o_opponentCardSlotOverlay", opponentSlot);
    auto playerSlot = std::make_shared<VNHCardSlotView>(Rect(0, 290, 320, 190));
    playerSlot->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    root->addSubview(playerSlot);
    loader.connect("o_playerCardSlotOverlay", playerSlot);

    auto endTop = picture("GameEndOverlayTop", Rect(0, 0, 320, 120));
    endTop->setAlpha(0);
    root->addSubview(endTop);
    loader.connect("o_gameEndOverlayTop", endTop);
    auto endBottom = picture("GameEndOverlayBottom", Rect(0, 325, 320, 220));
    endBottom->setAlpha(0);
    endBottom->setAutoresizingMask(Autoresizing::FlexibleTopMargin);
    root->addSubview(endBottom);
    loader.connect("o_gameEndOverlayBottom", endBottom);

    // The top bar.
    auto back = std::make_shared<Button>(Rect(4, 4, 62, 28));
    back->setBackgroundImage(VNHTableImage("BackButtonBackground"), ControlStates::Normal);
    back->setTitleColor(Color::rgba(0.99, 0.96, 0.86), ControlStates::Normal);
    back->titleLabel()->setFont(gameFontOfSize(16));
    root->addSubview(back);
    loader.connect("o_backButton", back);

    auto frame = picture("OpponentPhotoFrame", Rect(176, 4, 56, 56));
    root->addSubview(frame);
    loader.connect("o_opponentPhotoContainerView", frame);
    auto photo = std::make_shared<ImageView>(Rect(181, 9, 46, 46));
    root->addSubview(photo);
    loader.connect("o_opponentPhotoImageView", photo);

    // On a plate: the name's dark red reads on it, not on the dark wood.
    auto name = std::make_shared<VNHNamePlateLabel>(Rect(2, 36, 108, 20));
    name->setFont(gameFontOfSize(16));
    // Longer names ("Ysolde de Tolmar") shrink rather than lose their end.
    name->setAdjustsFontSizeToFitWidth(true);
    name->setMinimumScaleFactor(0.7);
    name->setBackgroundColor(std::nullopt);
    name->setShadowOffset(Size{0, 1});
    root->addSubview(name);
    loader.connect("o_opponentNameLabel", name);

    auto info = std::make_shared<Button>(Rect(218, 36, 24, 24));
    info->setImage(VNHTableImage("InfoButton"), ControlStates::Normal);
    root->addSubview(info);
    loader.connect("o_infoButton", info);

    root->setFrame(Screen::mainScreen().bounds());
    return {root};
}

}  // namespace

void VNHRegisterTableScenes() {
    Scenes::add("VNHGameViewController", buildGameScene);
    VNHRegisterEmoticonBubbleScene();
    ViewControllerClasses::add("VNHGameViewController", [] { return std::make_shared<VNHGameViewController>(); });
}
