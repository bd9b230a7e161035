// The scenes of the screens around the table: the header container and the
// two dialogs, placed on a 320 x 480 board whose root then takes the screen's
// size (the autoresizing masks carry the views along).
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/ui/Storyboard.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHHeaderContainerViewController.h"
#include "screens/VNHNewGameOpponentTableViewCell.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"
#include "screens/VNHResumeGameTableViewCell.h"
#include "screens/VNHResumeGameTableViewHeaderView.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

const Color kCreamText = Color::rgba(0.99, 0.96, 0.86);
const Color kInkText = Color::rgba(0.22, 0.13, 0.07);

// The caller's frame decides the size on the board, whatever the size of the picture itself.
std::shared_ptr<ImageView> picture(const char* name, const Rect& frame) {
    auto view = std::make_shared<ImageView>(VNHTableImage(name));
    view->setFrame(frame);
    return view;
}

std::shared_ptr<Label> label(const Rect& frame, double size, const Color& colour,
                             TextAlignment alignment = TextAlignment::Center) {
    auto made = std::make_shared<Label>(frame);
    made->setFont(gameFontOfSize(size));
    made->setTextColor(colour);
    made->setTextAlignment(alignment);
    // No background colour, so the wood, marble or paper picture behind the text shows through.
    made->setBackgroundColor(std::nullopt);
    return made;
}

// Sets the look for the normal state only and gives the button no title; whoever holds the outlet
// has to supply the text.
std::shared_ptr<Button> woodButton(const Rect& frame, const ImageRef& background, double size) {
    auto button = std::make_shared<Button>(frame);
    button->setBackgroundImage(background, ControlStates::Normal);
    button->setTitleColor(kCreamText, ControlStates::Normal);
    button->titleLabel()->setFont(gameFontOfSize(size));
    return button;
}

// The outlets here are connected on the loader without naming a view, so they belong to the
// scene's owner, the controller; the other scenes pass their own view as the owner. The order of
// the addSubview calls is the stacking order, from the marble at the back to the bottom bar in
// front.
std::vector<ViewRef> buildHeaderContainer(SceneLoader& loader) {
    auto root = std::make_shared<ViewControllerView>(Rect(0, 0, 320, 480));
    root->setBackgroundColor(Color::rgba(0.30, 0.18, 0.09));
    loader.connect("view", root);

    auto marble = picture("MarbleBackground", Rect(0, 0, 320, 480));
    marble->setContentMode(ContentMode::ScaleToFill);
    marble->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(marble);

    auto area = std::make_shared<View>(Rect(0, 64, 320, 366));
    // The area starts 6 points above the lower edge of the 70-point header and ends at 64 + 366 =
    // 430, where the bottom bar begins. Flexible width and height keep these margins: on a root
    // 568 points high it becomes 568 - 64 - 50 = 454 high.
    area->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    root->addSubview(area);
    loader.connect("O_containerView", area);

    // The header lies over the top of the contained view, which scrolls under it.
    auto header = picture("HeaderViewBackground", Rect(0, 0, 320, 70));
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);
    root->addSubview(header);
    auto overlay = std::make_shared<ImageView>(ImageRef());
    overlay->setFrame(Rect(0, 0, 320, 90));
    // The overlay reaches 20 points below the header, over the contained view. With interaction
    // off, touches in that strip go through to the view beneath.
    overlay->setUserInteractionEnabled(false);
    root->addSubview(overlay);
    loader.connect("o_headerViewOverlay", overlay);

    auto title = label(Rect(80, 14, 160, 36), 24, kCreamText);
    title->setAdjustsFontSizeToFitWidth(true);
    title->setMinimumScaleFactor(0.5);
    title->setShadowColor(Color::rgba(0, 0, 0, 0.7));
    title->setShadowOffset(Size{0, 1});
    root->addSubview(title);
    loader.connect("O_titleLabel", title);

    // Tapping the title scrolls to the top, as the phone's status bar does.
    auto toTop = std::make_shared<Button>(Rect(80, 0, 160, 64));
    // Covers the title's whole width without a picture of its own. It has to be added after the
    // title and the overlay to be the frontmost view there and get the tap.
    root->addSubview(toTop);
    loader.connect("o_scrollToTopButton", toTop);
    loader.connectAction(*toTop, ControlEvent::TouchUpInside, "scrollToTop");

    auto toBottom = std::make_shared<Button>(Rect(276, 16, 36, 32));
    toBottom->setImage(VNHTableImage("ScrollToBottomButton"), ControlStates::Normal);
    root->addSubview(toBottom);
    loader.connect("o_scrollToBottomButton", toBottom);
    loader.connectAction(*toBottom, ControlEvent::TouchUpInside, "scrollToBottom");

    auto back = woodButton(Rect(6, 17, 66, 30), VNHTableImage("BackButtonBackground"), 16);
    root->addSubview(back);
    loader.connect("O_backButton", back);
    loader.connectAction(*back, ControlEvent::TouchUpInside, "dismissViewControllerAction");

    auto bar = picture("BottomBarBackground", Rect(0, 430, 320, 50));
    // The bar is an image view, and those ignore touches by default, for their subviews as well;
    // without this line neither button in the bar could be tapped.
    bar->setUserInteractionEnabled(true);
    // The flexible top margin keeps the bar 50 points high at the lower edge when the root grows.
    bar->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
    root->addSubview(bar);
    loader.connect("O_bottomBarContainerView", bar);
    // The right button leaves room on its right for the skip button that
    // peeks out 28 points from under it while the manual is read aloud, with
    // a margin to the bar's edge like the centre button's on the left.
    auto centre = woodButton(Rect(80, 8, 160, 34), VNHBottomBarButtonBackground(), 18);
    bar->addSubview(centre);
    loader.connect("O_bottomBarCenterButton", centre);
    // Both bar buttons send the same action, so the controller has to find out for itself which
    // one was meant.
    loader.connectAction(*centre, ControlEvent::TouchUpInside, "genericButtonAction");
    auto right = woodButton(Rect(188, 8, 92, 34), VNHBottomBarButtonBackground(), 18);
    // The right button starts at 188 while the centre one runs from 80 to 240, so they overlap by
    // 52 points and cannot both be shown in these places. It ends at 280; the skip button's 28
    // points then reach 308, leaving 12 to the edge.
    right->setHidden(true);
    bar->addSubview(right);
    loader.connect("O_bottomBarRightButton", right);
    loader.connectAction(*right, ControlEvent::TouchUpInside, "genericButtonAction");
    // Only the root is handed back; it keeps the other views alive as its subviews, while the
    // local pointers end here.
    return {root};
}

// The dialog view is the owner of its own outlets. Its buttons get outlets but no action here,
// unlike those of the avatar dialog.
std::vector<ViewRef> buildShortDialog(SceneLoader& loader) {
    auto dialog = std::make_shared<VNHShortDialogView>(Rect(0, 0, 280, 150));
    auto paper = picture("DialogPaper", Rect(0, 0, 280, 150));
    paper->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    dialog->addSubview(paper);
    auto message = label(Rect(16, 12, 248, 80), 18, kInkText);
    // Zero lifts the limit on the number of lines; the frame still ends at 92, 8 points above the
    // buttons.
    message->setNumberOfLines(0);
    message->setLineBreakMode(LineBreakMode::WordWrap);
    dialog->addSubview(message);
    loader.connect(*dialog, "o_messageLabel", message);
    auto left = woodButton(Rect(16, 100, 118, 38), VNHTableImage("DialogButtonBackground"), 18);
    dialog->addSubview(left);
    loader.connect(*dialog, "o_leftButton", left);
    // The two buttons share the width evenly: 16 + 118 + 12 + 118 + 16 = 280.
    auto right = woodButton(Rect(146, 100, 118, 38), VNHTableImage("DialogButtonBackground"), 18);
    dialog->addSubview(right);
    loader.connect(*dialog, "o_rightButton", right);
    return {dialog};
}

std::vector<ViewRef> buildAvatarDialog(SceneLoader& loader) {
    // The dialog covers its host: a dimmed backdrop with the paper in the middle.
    auto dialog = std::make_shared<VNHAvatarDialogView>(Rect(0, 0, 320, 480));
    dialog->setBackgroundColor(Color::rgba(0, 0, 0, 0.55));
    auto panel = std::make_shared<View>(Rect(16, 56, 288, 368));
    // With all four margins flexible the paper keeps its size and stays in the middle. The margins
    // start equal, 16 at the sides and 56 above and below, so a dialog 568 points high puts 44
    // more on each and the panel at y 100.
    panel->setAutoresizingMask(Autoresizing::FlexibleTopMargin | Autoresizing::FlexibleBottomMargin |
                               Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin);
    dialog->addSubview(panel);
    auto paper = picture("DialogPaper", Rect(0, 0, 288, 368));
    panel->addSubview(paper);

    auto avatar = std::make_shared<ImageView>(ImageRef());
    avatar->setFrame(Rect(20, 20, 64, 64));
    panel->addSubview(avatar);
    loader.connect(*dialog, "o_playerAvatarImageView", avatar);
    // The frame is 4 points larger than the avatar on each side and is added after it, so that its
    // rim lies over the picture's edge.
    auto frame = picture("AvatarDialogFrame", Rect(16, 16, 72, 72));
    panel->addSubview(frame);
    loader.connect(*dialog, "o_playerAvatarContainerImageView", frame);

    auto name = label(Rect(100, 24, 172, 28), 24, kInkText, TextAlignment::Left);
    panel->addSubview(name);
    loader.connect(*dialog, "o_playerNameLabel", name);
    auto text = label(Rect(100, 56, 172, 40), 17, kInkText, TextAlignment::Left);
    text->setNumberOfLines(0);
    text->setLineBreakMode(LineBreakMode::WordWrap);
    panel->addSubview(text);
    loader.connect(*dialog, "o_dialogTextLabel", text);

    const char* outlets[] = {"o_button1View", "o_button2View", "o_button3View", "o_button4View"};
    // The buttons are 42 points high at a step of 46, which leaves gaps of 4. The last one starts
    // at 176 + 46 * 3 = 314 and ends at 356, 12 above the panel's lower edge; a fifth would not
    // fit.
    for (int i = 0; i < 4; ++i) {
        auto button = woodButton(Rect(24, 176 + 46 * i, 240, 42), VNHTableImage("DialogButtonBackground"), 19);
        // All four buttons send buttonAction, and the tag tells them apart: 1 to 4, matching the
        // number in the outlet's name. Counting from 1 keeps them distinct from 0, the tag of a
        // view that was given none.
        button->setTag(i + 1);
        panel->addSubview(button);
        loader.connect(*dialog, outlets[i], button);
        loader.connectAction(*button, ControlEvent::TouchUpInside, *dialog, "buttonAction");
    }
    return {dialog};
}

// The row backgrounds of the two table screens' cells: normal and selected.
template <class Cell>
void addRowBackgrounds(Cell& cell, SceneLoader& loader) {
    // The cell starts with the brown pictures. VNHSetRowBackgrounds changes them to green through
    // weak pointers to these two image views, so both have to stay connected as outlets.
    auto background = picture("TableViewCellBackgroundNoInset", Rect(0, 0, 320, 64));
    cell.setBackgroundView(background);
    loader.connect(cell, "o_backgroundImageView", background);
    auto selected = picture("TableViewCellBackgroundNoInsetSelected", Rect(0, 0, 320, 64));
    cell.setSelectedBackgroundView(selected);
    loader.connect(cell, "o_selectedBackgroundImageView", selected);
}

// A 64-point row of the menus' lists with its backgrounds and the avatar on the left.
template <class Cell>
std::shared_ptr<Cell> rowCell(SceneLoader& loader) {
    // Any cell type used here needs a default constructor and has to know the two background
    // outlets and the avatar outlet by the names used in these helpers.
    auto cell = std::make_shared<Cell>();
    cell->setFrame(Rect(0, 0, 320, 64));
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    addRowBackgrounds(*cell, loader);
    auto avatar = std::make_shared<ImageView>(ImageRef());
    avatar->setFrame(Rect(10, 7, 50, 50));
    // Clipping keeps a picture that does not fit the 50-point square from spilling into the name
    // beside it.
    avatar->setClipsToBounds(true);
    cell->contentView()->addSubview(avatar);
    loader.connect(*cell, "o_playerAvatarImageView", avatar);
    return cell;
}

std::vector<ViewRef> buildResumeGameCell(SceneLoader& loader) {
    auto cell = rowCell<VNHResumeGameTableViewCell>(loader);
    const ViewRef& content = cell->contentView();
    // Sits over the avatar's upper right edge, which ends at x 60. The avatar was already added by
    // rowCell, so the indicator is drawn on top of it.
    auto yourTurn = picture("YourTurnIndicator", Rect(51, 3, 14, 14));
    content->addSubview(yourTurn);
    loader.connect(*cell, "o_yourTurnIndicatorView", yourTurn);

    auto name = label(Rect(70, 5, 180, 26), 21, kCreamText, TextAlignment::Left);
    name->setMinimumScaleFactor(0.6);
    content->addSubview(name);
    loader.connect(*cell, "o_playerNameLabel", name);
    // The last move's date and the status line shrink to fit as the name does:
    // "vor einer Stunde und einer Minute", and German runs long.
    auto top = label(Rect(70, 30, 180, 15), 13, Color::rgba(0.93, 0.86, 0.69), TextAlignment::Left);
    top->setAdjustsFontSizeToFitWidth(true);
    // The date may shrink from 13 points to 13 * 0.7 = 9.1 before it is cut off.
    top->setMinimumScaleFactor(0.7);
    content->addSubview(top);
    loader.connect(*cell, "o_topLabel", top);
    auto bottom = label(Rect(70, 45, 190, 16), 14, kCreamText, TextAlignment::Left);
    bottom->setAdjustsFontSizeToFitWidth(true);
    bottom->setMinimumScaleFactor(0.7);
    content->addSubview(bottom);
    loader.connect(*cell, "o_bottomLabel", bottom);

    auto cardsImage = picture("RemainingCardsIcon", Rect(256, 18, 22, 28));
    content->addSubview(cardsImage);
    loader.connect(*cell, "o_remainingCardsImageView", cardsImage);
    // The count begins where the icon ends, at 256 + 22 = 278, and leaves 6 points to the row's
    // right edge.
    auto cards = label(Rect(278, 20, 36, 24), 19, kCreamText);
    content->addSubview(cards);
    loader.connect(*cell, "o_remainingCardsLabel", cards);
    return {cell};
}

std::vector<ViewRef> buildResumeGameHeader(SceneLoader& loader) {
    // The height has to agree with desiredHeight() of the header class, which also says 48; change
    // both together.
    auto header = std::make_shared<VNHResumeGameTableViewHeaderView>(Rect(0, 0, 320, 48));
    auto background = picture("SectionHeaderBackground", Rect(0, 0, 320, 48));
    background->setAutoresizingMask(Autoresizing::FlexibleWidth);
    header->addSubview(background);
    // The heading keeps 6 points from each badge: the left one ends at 34, the right one starts at
    // 286.
    auto heading = label(Rect(40, 9, 240, 30), 22, kCreamText);
    heading->setShadowColor(Color::rgba(0, 0, 0, 0.7));
    heading->setShadowOffset(Size{0, 1});
    // "Spiele auf diesem Computer" is wider than the English heading.
    heading->setAdjustsFontSizeToFitWidth(true);
    heading->setMinimumScaleFactor(0.6);
    header->addSubview(heading);
    loader.connect(*header, "o_headingTextLabel", heading);
    // Both badges start visible, so a section of games on the device has to call
    // setIsGameCenter(false) to lose them.
    auto left = picture("GameCenterBadge", Rect(10, 12, 24, 24));
    header->addSubview(left);
    loader.connect(*header, "o_gameCenterImageViewLeft", left);
    auto right = picture("GameCenterBadge", Rect(286, 12, 24, 24));
    header->addSubview(right);
    loader.connect(*header, "o_gameCenterImageViewRight", right);
    return {header};
}

// A shield with its bar and a trend arrow, placed at the given origin.
std::shared_ptr<VNHShieldAndProgressView> shieldAt(const ViewRef& parent, double x, double y) {
    // The parent keeps the shield alive; the returned pointer is there for the caller to connect
    // as an outlet.
    auto shield = std::make_shared<VNHShieldAndProgressView>(Rect(x, y, 34, 40));
    parent->addSubview(shield);
    return shield;
}

// Every arrow gets the same 20-point frame, whatever the size of its picture.
std::shared_ptr<VNHSkillTrendIndicatorView> arrowAt(const ViewRef& parent, double x, double y) {
    auto arrow = std::make_shared<VNHSkillTrendIndicatorView>(VNHTableImage("SkillTrendArrow"));
    arrow->setFrame(Rect(x, y, 20, 20));
    parent->addSubview(arrow);
    return arrow;
}

std::vector<ViewRef> buildOpponentCell(SceneLoader& loader) {
    auto cell = rowCell<VNHNewGameOpponentTableViewCell>(loader);
    const ViewRef& content = cell->contentView();
    // Overlaps the avatar's lower right corner at (60, 57) and is added later, so it is drawn over
    // the picture. It stays hidden until the cell finds an open game to mark.
    auto marker = picture("OpenGameMarker", Rect(44, 36, 26, 26));
    marker->setHidden(true);
    content->addSubview(marker);
    loader.connect(*cell, "o_playerHasOpenGameImageView", marker);

    // The frame takes nearly the whole height of the row, so a name standing alone is centred in
    // it.
    auto name = label(Rect(72, 1, 148, 62), 21, kCreamText, TextAlignment::Left);
    name->setMinimumScaleFactor(0.6);
    content->addSubview(name);
    loader.connect(*cell, "o_playerNameLabel", name);
    // This line lies inside the name's frame, which spans y 1 to 63. Whoever shows it should check
    // that the name leaves room for it.
    auto twitter = label(Rect(72, 42, 148, 16), 13, Color::rgba(0.93, 0.86, 0.69), TextAlignment::Left);
    twitter->setHidden(true);
    content->addSubview(twitter);
    loader.connect(*cell, "o_playerTwitterNameLabel", twitter);

    auto trendIcon = std::make_shared<ImageView>(ImageRef());
    trendIcon->setFrame(Rect(232, 8, 20, 20));
    content->addSubview(trendIcon);
    loader.connect(*cell, "o_trendIconImageView", trendIcon);
    // The arrow is added after the icon and covers it from x 240 to 252, so the order of these two
    // matters when both are visible. Together they span 232 to 260, roughly centred over the trend
    // label below.
    loader.connect(*cell, "o_trendTrendIndicatorView", arrowAt(content, 240, 8));
    auto trend = label(Rect(222, 34, 50, 18), 14, kCreamText);
    content->addSubview(trend);
    loader.connect(*cell, "o_playerTrendLabel", trend);
    // The shield is 40 points high, which leaves 12 above and below it in the row, and it ends 10
    // points from the right edge.
    loader.connect(*cell, "o_shieldAndProgressView", shieldAt(content, 276, 12));
    return {cell};
}

std::vector<ViewRef> buildNewGameHeader(SceneLoader& loader) {
    auto header = std::make_shared<VNHNewGameTableViewHeaderSectionView>(Rect(0, 0, 320, 112));
    auto marble = picture("NewGameHeaderBackground", Rect(0, 0, 320, 112));
    marble->setAutoresizingMask(Autoresizing::FlexibleWidth);
    header->addSubview(marble);
    loader.connect(*header, "o_marbleOverlayBackground", marble);
    // The local and online insets share one frame and both start visible, with the online one on
    // top; the header has to hide the one that does not apply.
    auto local = picture("HeaderInsetLocal", Rect(10, 36, 300, 70));
    header->addSubview(local);
    loader.connect(*header, "o_localInsetView", local);
    auto online = picture("HeaderInsetOnline", Rect(10, 36, 300, 70));
    header->addSubview(online);
    loader.connect(*header, "o_onlineInsetView", online);

    auto heading = label(Rect(10, 4, 300, 30), 22, kCreamText);
    heading->setShadowColor(Color::rgba(0, 0, 0, 0.7));
    heading->setShadowOffset(Size{0, 1});
    heading->setAdjustsFontSizeToFitWidth(true);
    heading->setMinimumScaleFactor(0.6);
    header->addSubview(heading);
    loader.connect(*header, "o_sectionHeaderLabel", heading);

    auto avatar = std::make_shared<ImageView>(ImageRef());
    // Centred in the inset's height: the inset runs from 36 to 106, the avatar from 44 to 98.
    avatar->setFrame(Rect(20, 44, 54, 54));
    avatar->setClipsToBounds(true);
    header->addSubview(avatar);
    loader.connect(*header, "o_playerAvatarImageView", avatar);
    auto name = label(Rect(84, 44, 150, 28), 22, kCreamText, TextAlignment::Left);
    name->setMinimumScaleFactor(0.6);
    header->addSubview(name);
    loader.connect(*header, "o_playerNameLabel", name);
    auto level = label(Rect(84, 74, 60, 22), 17, Color::rgba(0.96, 0.78, 0.25), TextAlignment::Left);
    header->addSubview(level);
    loader.connect(*header, "o_playerLevelLabel", level);
    auto trendIcon = std::make_shared<ImageView>(ImageRef());
    trendIcon->setFrame(Rect(236, 48, 20, 20));
    header->addSubview(trendIcon);
    loader.connect(*header, "o_trendIconImageView", trendIcon);
    // The same arrangement as in the opponent's cell: the arrow lies 8 points to the right of the
    // icon and over it.
    loader.connect(*header, "o_trendTrendIndicatorView", arrowAt(header, 244, 48));
    auto trend = label(Rect(224, 74, 50, 20), 15, kCreamText);
    header->addSubview(trend);
    loader.connect(*header, "o_playerTrendLabel", trend);
    loader.connect(*header, "o_shieldAndProgressView", shieldAt(header, 270, 52));
    // After a refused sign-in, in place of the player: what he can do, over
    // the inset's width and height (three lines: it may name a folder).
    auto help = label(Rect(20, 40, 284, 62), 22, kCreamText);
    help->setNumberOfLines(3);
    help->setAdjustsFontSizeToFitWidth(true);
    help->setMinimumScaleFactor(0.6);
    help->setHidden(true);
    header->addSubview(help);
    loader.connect(*header, "o_signInHelpLabel", help);
    return {header};
}

}  // namespace

// Has to run before the first of these scenes is loaded. The strings are the keys they are looked
// up by: VNHResumeGameTableViewHeaderView::headerView() asks for its nib under the same name and
// returns null when there is none.
void VNHRegisterScreenScenes() {
    Scenes::add("VNHHeaderContainerViewController", buildHeaderContainer);
    // Only this scene belongs to a controller, so only it also registers a class; the factory
    // makes a new controller at each call.
    ViewControllerClasses::add("VNHHeaderContainerViewController",
                               [] { return std::make_shared<VNHHeaderContainerViewController>(); });
    Scenes::add("VNHShortDialogView", buildShortDialog);
    Scenes::add("VNHAvatarDialogView", buildAvatarDialog);
    Scenes::add("VNHResumeGameTableViewCell", buildResumeGameCell);
    Scenes::add("VNHResumeGameTableViewHeaderView", buildResumeGameHeader);
    Scenes::add("VNHNewGameOpponentTableViewCell", buildOpponentCell);
    Scenes::add("VNHNewGameTableViewHeaderSectionView", buildNewGameHeader);
}
