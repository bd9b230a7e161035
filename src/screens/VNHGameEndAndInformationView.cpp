/*
 * Builds, fills and runs the paper sheet that shows a game's scores, three tabs, a footer and its
 * buttons, both for a running game and for an ended one. The factory builds the subviews once and
 * then fills them from the game state; filling needs the built views. VNHGameEndSheetDecide()
 * settles heading, crown, frames and footer, and the changes stored with the result are laid over
 * that before the spoken texts are put together. Once the sheet has appeared, a small state
 * machine draws the graph, marks an ended game's result as seen and goes on to the achievement
 * overlays. An action that can't wait for the graph parks a block there and skips the drawing. The
 * footer's decisions go to the delegate; the sheet doesn't change the game for them itself.
 */
#include "screens/VNHGameEndAndInformationView.h"

#include <cmath>

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/CALayerDWKAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHUIImageAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGameState.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPlayer.h"
#include "screens/VNHGameState+QuitAlert.h"
#include "screens/VNHLevelAchievementViewController.h"
#include "screens/VNHPaperSheet.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHPlayerPictures.h"

using namespace platform::ui;

namespace {

const Color kInk{0.44, 0.14, 0.04, 1.0};
const Color kPaperBrown{0.44, 0.21, 0.04, 1.0};


using platform::localized;

void play(const char* event) { VNHSoundManager::playEffectForEventOnSharedManager(event); }

// Makes a one-colour text label inside the parent and returns it for the sheet's fields. The frame
// is in the parent's coordinates. The size is the largest the text takes: a long name or
// translation is shrunk to the width rather than cut.
std::shared_ptr<Label> label(View& parent, const Rect& frame, double size, TextAlignment alignment = TextAlignment::Center) {
    auto l = std::make_shared<Label>(frame);
    l->setFont(gameFontOfSize(size));
    l->setTextColor(kInk);
    l->setBackgroundColor(std::nullopt);
    l->setTextAlignment(alignment);
    l->setAdjustsFontSizeToFitWidth(true);
    l->setMinimumFontSize(8);
    l->setMinimumScaleFactor(0.35);
    parent.addSubview(l);
    return l;
}

// A badge starts hidden and is shown when the stored result holds a matching change. It is kept
// from the screen reader because fillResultChanges() puts the same news into words that are spoken
// with the score.
std::shared_ptr<Button> badge(View& parent, const Rect& frame, const char* image) {
    auto b = std::make_shared<Button>(frame);
    b->setImage(Image::named(image), ControlStates::Normal);
    b->setHidden(true);
    setIsAccessibilityElement(*b, false);
    parent.addSubview(b);
    return b;
}

// Replaces every action the button sent to the sheet with one.
void replaceAction(Button& button, const void* target, std::function<void()> action) {
    // The actions were added with the sheet as their target, so removing by that target clears the
    // earlier ones. Without this a tap on OK would also still answer the rematch question.
    button.removeTarget(target, ControlEvent::AllEvents);
    button.addTarget(target, [action](Control&, const Event*) { action(); }, ControlEvent::TouchUpInside);
}

// A score with its counted part grows wide: the font shrinks until it fits.
void fitScoreText(Label& label) {
    // Starts from the full size on each call, so a shorter text gets its large font back. The font
    // goes down a point at a time until the text fits, and at 10 it stops; a text still too wide
    // is left to the label's own shrinking.
    double size = 26;
    label.setFont(gameFontOfSize(size));
    while (size > 10 && label.sizeThatFits({0, 0}).width > label.bounds().width()) {
        size -= 1;
        label.setFont(gameFontOfSize(size));
    }
}

// Between each score and the colon.
constexpr double kScoreGap = 2;

// The record tab's rows of ties and of games played, which belong to both players.
constexpr double kSharedRecordRowY[] = {52, 76};

// The labels side by side, each as wide as its text, the line centred on x.
void centreInLine(const std::vector<Label*>& parts, double centreX, double gap) {
    // The list must not be empty, since its size less one is taken as unsigned. Example: widths
    // 40, 10 and 30 with a gap of 5 make 90 in total; centred on 140 the line starts at 95, and
    // the parts stand at 95, 140 and 155, ending at 185. Height and row are kept from each frame.
    std::vector<double> widths;
    double total = gap * double(parts.size() - 1);
    // Each width is rounded up so that the frame is not a fraction narrower than its text. The
    // same expression stores the width and adds it to the total.
    for (Label* part : parts) total += widths.emplace_back(std::ceil(part->sizeThatFits({0, 0}).width));
    double x = centreX - total / 2;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Rect f = parts[i]->frame();
        parts[i]->setFrame(Rect(x, f.minY(), widths[i], f.height()));
        x += widths[i] + gap;
    }
}

// Made on first use and then shared. The callers pass a fraction, such as 0.25 for one game in
// four. The suffix replaces the plain percent sign because the closing bracket has to follow it.
const platform::NumberFormatter& percentFormatter() {
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Percent);
        f.setPositivePrefix("(");
        f.setPositiveSuffix("%)");
        return f;
    }();
    return formatter;
}

// Null for an empty seat and also for a player that isn't a VNHPlayer. Callers take null as a
// player whose skill is unknown.
std::shared_ptr<VNHPlayer> storedPlayer(const std::shared_ptr<VNHGamePlayer>& seat) {
    return seat ? std::dynamic_pointer_cast<VNHPlayer>(seat->player()) : nullptr;
}

// A player without a stored record, or one whose statistics the service has
// not told yet: his skill and its change show as unknown.
bool skillKnown(const std::shared_ptr<VNHPlayer>& player) { return player && player->isSkillKnown(); }

// There may be no local player at all, which counts as not signed in. setGameState() uses this to
// hide the achievements button when it would open the service's list.
bool gameCenterAuthenticated() {
    auto local = platform::gamekit::LocalPlayer::localPlayer();
    return local && local->isAuthenticated();
}

}  // namespace


// The size is fixed at 300 by 440, and the frames in build() are worked out for it. There is no
// background colour because the paper's picture is the ground.
VNHGameEndAndInformationView::VNHGameEndAndInformationView() : View(Rect(0, 0, 300, 440)) {
    setOpaque(false);
    setBackgroundColor(std::nullopt);
}

VNHGameEndAndInformationView::~VNHGameEndAndInformationView() = default;

// Works only while a shared pointer owns the sheet, so it can't be used in the constructor. The
// factory makes the sheet with make_shared for this reason.
std::shared_ptr<VNHGameEndAndInformationView> VNHGameEndAndInformationView::self() {
    return std::static_pointer_cast<VNHGameEndAndInformationView>(shared_from_this());
}

// The way to get a usable sheet. build() has to come first: setGameState() writes into the labels
// and views it creates without checking for them.
std::shared_ptr<VNHGameEndAndInformationView> VNHGameEndAndInformationView::gameEndAndInformationViewForGameState(
    const std::shared_ptr<VNHGameState>& gameState) {
    auto view = std::make_shared<VNHGameEndAndInformationView>();
    view->build();
    view->setGameState(gameState);
    DWK_addDisplacementMotionEffectWithDistance(*view, 26);
    return view;
}

// Creates the whole tree of subviews with their places, actions and fixed texts. Views added later
// lie over earlier ones, so the paper comes first. It is meant to run once per sheet, as a second
// run would add a second set on top. What depends on the game is filled in by setGameState().
void VNHGameEndAndInformationView::build() {
    View& v = *this;
    o_paperBackgroundView = std::make_shared<ImageView>(Image::named("EndPaperBackground"));
    o_paperBackgroundView->setFrame(bounds());
    addSubview(o_paperBackgroundView);

    o_headingLabel = label(v, Rect(20, 12, 260, 26), 21);
    o_crownImageView = std::make_shared<ImageView>(Image::named("EndCrown"));
    o_crownImageView->setCenter({150, 46});
    addSubview(o_crownImageView);
    myGameStatusAvatarView = VNHGameStatusAvatarView::make();
    myGameStatusAvatarView->setFrame(Rect(Point{8, 38}, myGameStatusAvatarView->frame().size));
    addSubview(myGameStatusAvatarView);
    opponentGameStatusAvatarView = VNHGameStatusAvatarView::make();
    // The mirror of the left avatar: that one starts 8 points from the left edge, this one ends at
    // 292, which is 8 points from the right edge of 300.
    opponentGameStatusAvatarView->setFrame(Rect(Point{292 - opponentGameStatusAvatarView->frame().size.width, 38},
                                                opponentGameStatusAvatarView->frame().size));
    addSubview(opponentGameStatusAvatarView);
    // The names stay inside the paper's border, under their avatars.
    o_myPlayerNameLabel = label(v, Rect(6, 130, 88, 18), 14);
    o_opponentPlayerNameLabel = label(v, Rect(206, 130, 88, 18), 14);
    // The two scores are aligned towards the colon, so that longer numbers grow outwards. These
    // are starting places; setGameState() moves both labels by the colon's frame and the sign of
    // each score.
    o_myScoreLabel = label(v, Rect(84, 64, 58, 36), 26, TextAlignment::Right);
    o_vsLabel = label(v, Rect(142, 64, 16, 36), 26);
    o_vsLabel->setText(":");
    o_opponentScoreLabel = label(v, Rect(158, 64, 58, 36), 26, TextAlignment::Left);
    o_mySkillChangeLabel = label(v, Rect(88, 102, 56, 14), 11, TextAlignment::Right);
    o_opponentSkillChangeLabel = label(v, Rect(156, 102, 56, 14), 11, TextAlignment::Left);
    o_badgeMyLevelDidChangeButton = badge(v, Rect(90, 116, 20, 20), "EndBadgeLevelUp");
    o_badgeMyAchievedAchievementsButton = badge(v, Rect(112, 116, 20, 20), "EndBadgeAchieved");
    o_badgeMySkillShieldDidChangeButton = badge(v, Rect(134, 116, 20, 20), "EndBadgeSkillUp");
    o_badgeOpponentSkillShieldDidChangeButton = badge(v, Rect(158, 116, 20, 20), "EndBadgeSkillUp");
    // The handlers hold a plain pointer to the sheet. The buttons are the sheet's own subviews,
    // and a shared pointer in them would make the sheet keep itself alive.
    for (auto& b : {o_badgeMySkillShieldDidChangeButton, o_badgeOpponentSkillShieldDidChangeButton})
        b->addTarget(this, [this](Control&, const Event*) { showSkillStatsAction(); }, ControlEvent::TouchUpInside);
    o_badgeMyAchievedAchievementsButton->addTarget(
        this, [this](Control&, const Event*) { showAchievedAchievementsAction(); }, ControlEvent::TouchUpInside);

    // The tabs and their panels.
    o_tabbedBackgroundView = std::make_shared<ImageView>(Rect(10, 196, 280, 136));
    o_tabbedBackgroundView->setImage(Image::named("StretchablePaperInsetBackgroundImage") ? Image::named("StretchablePaperInsetBackgroundImage")->stretchable(5, 5) : nullptr);
    addSubview(o_tabbedBackgroundView);
    segmentedPaperButton = VNHSegmentedPaperButton::make();
    segmentedPaperButton->setCenter({150, 168});
    addSubview(segmentedPaperButton);
    segmentedPaperButton->setTitle(localized("GAME_END_TAB_TITLE_GAME"), 0);
    segmentedPaperButton->setTitle(localized("GAME_END_TAB_TITLE_VERSUS"), 1);
    segmentedPaperButton->setTitle(localized("GAME_END_TAB_TITLE_SKILL"), 2);
    segmentedPaperButton->addTarget(
        this, [this](Control& sender, const Event*) { tabChangeAction(static_cast<VNHSegmentedPaperButton&>(sender)); },
        ControlEvent::ValueChanged);

    // All three panels take the place of the tabs' background, and tabChangeAction() shows one of
    // them at a time. Frames inside a panel count from the panel's corner, so its middle is at
    // 140, not at the sheet's 150.
    const Rect panel(10, 196, 280, 136);
    o_gameProgressContainerView = std::make_shared<View>(panel);
    addSubview(o_gameProgressContainerView);
    o_gameProgressMyAvatarImageView = std::make_shared<ImageView>(Rect(6, 10, 26, 30));
    o_gameProgressOpponentAvatarImageView = std::make_shared<ImageView>(Rect(6, 96, 26, 30));
    o_gameProgressContainerView->addSubview(o_gameProgressMyAvatarImageView);
    o_gameProgressContainerView->addSubview(o_gameProgressOpponentAvatarImageView);
    o_gameProgressStatisticsContainerView = std::make_shared<View>(Rect(38, 8, 234, 120));
    // Markers and the riding label stay on the tab's paper.
    o_gameProgressStatisticsContainerView->setClipsToBounds(true);
    o_gameProgressContainerView->addSubview(o_gameProgressStatisticsContainerView);
    gameProgressStatisticsView =
        VNHGameProgressStatisticsView::gameProgressStatisticsView(o_gameProgressStatisticsContainerView->bounds());
    o_gameProgressStatisticsContainerView->addSubview(gameProgressStatisticsView);

    // The record tab: each player's count in the column of his shield on the
    // skill tab, the title between them; ties and games played belong to both
    // and read as one line across the middle.
    o_vsStatsView = std::make_shared<View>(panel);
    View& vs = *o_vsStatsView;
    o_gamesWonTitleLabel = label(vs, Rect(80, 10, 120, 20), 14);
    o_myGamesWonLabel = label(vs, Rect(5, 6, 70, 24), 20);
    o_myGamesWonPercentageLabel = label(vs, Rect(5, 29, 70, 14), 11);
    o_opponentGamesWonLabel = label(vs, Rect(205, 6, 70, 24), 20);
    o_opponentGamesWonPercentageLabel = label(vs, Rect(205, 29, 70, 14), 11);
    // The width is 0 because it depends on the text: centreInLine() sets left edge and width once
    // the numbers are known. Row and height given here stay.
    o_gamesTiedTitleLabel = label(vs, Rect(0, kSharedRecordRowY[0], 0, 18), 13);
    o_gamesTiedLabel = label(vs, Rect(0, kSharedRecordRowY[0], 0, 18), 13);
    o_gamesTiedPercentageLabel = label(vs, Rect(0, kSharedRecordRowY[0], 0, 18), 13);
    o_gamesPlayedTitleLabel = label(vs, Rect(0, kSharedRecordRowY[1], 0, 18), 13);
    o_gamesPlayedLabel = label(vs, Rect(0, kSharedRecordRowY[1], 0, 18), 13);
    o_pointsScoredTitleLabel = label(vs, Rect(80, 102, 120, 20), 13);
    o_myPointsScoredLabel = label(vs, Rect(5, 100, 70, 24), 16);
    o_opponentPointsScoredLabel = label(vs, Rect(205, 100, 70, 24), 16);

    o_skillStatsView = std::make_shared<View>(panel);
    View& sk = *o_skillStatsView;
    // The shields are centred on 40 and 240, the same distance from the panel's middle at 140. The
    // counts of the record tab are centred on the same two lines, so a player's column doesn't
    // jump when the tab changes.
    o_myShieldView = std::make_shared<VNHShieldAndProgressView>(Rect(23, 14, 34, 44));
    o_opponentShieldView = std::make_shared<VNHShieldAndProgressView>(Rect(223, 14, 34, 44));
    for (auto& shield : {o_myShieldView, o_opponentShieldView}) {
        shield->setupViews();
        sk.addSubview(shield);
    }
    o_skillTitleLabel = label(sk, Rect(90, 20, 100, 20), 14);
    o_mySkillLabel = label(sk, Rect(6, 66, 70, 22), 18);
    o_opponentSkillLabel = label(sk, Rect(204, 66, 70, 22), 18);
    o_trendTitleLabel = label(sk, Rect(90, 98, 100, 20), 14);
    // Each player's arrow beside the trend's title, under his skill.
    o_myTrendView = std::make_shared<VNHSkillTrendIndicatorView>(Image::named("SkillTrendArrowInk"));
    o_myTrendView->setFrame(Rect(31, 98, 20, 20));
    o_opponentTrendView = std::make_shared<VNHSkillTrendIndicatorView>(Image::named("SkillTrendArrowInk"));
    o_opponentTrendView->setFrame(Rect(229, 98, 20, 20));
    sk.addSubview(o_myTrendView);
    sk.addSubview(o_opponentTrendView);
    // The game tab shows first.
    insertSubviewAbove(o_vsStatsView, o_tabbedBackgroundView.get());
    insertSubviewAbove(o_skillStatsView, o_tabbedBackgroundView.get());
    o_vsStatsView->setHidden(true);
    o_skillStatsView->setHidden(true);

    // The footers.
    o_rematchContainerView = std::make_shared<View>(Rect(10, 338, 280, 52));
    addSubview(o_rematchContainerView);
    o_rematchLabel = label(*o_rematchContainerView, Rect(4, 0, 150, 52), 14, TextAlignment::Left);
    o_rematchLabel->setNumberOfLines(2);
    o_declineRematchButton = VNHPaperButton(*o_rematchContainerView, Rect(158, 10, 56, 34));
    o_confirmRematchButton = VNHPaperButton(*o_rematchContainerView, Rect(220, 10, 56, 34));
    // These are the answers to the rematch question. The footers with an OK button reuse the same
    // two buttons and swap the actions through replaceAction().
    o_confirmRematchButton->addTarget(this, [this](Control&, const Event*) { confirmRematchAction(); }, ControlEvent::TouchUpInside);
    o_declineRematchButton->addTarget(this, [this](Control&, const Event*) { declineRematchAction(); }, ControlEvent::TouchUpInside);
    // Lies in exactly the same place as the rematch footer. showFooterView() sees to it that at
    // most one of the two is visible.
    o_surrenderContainerView = std::make_shared<View>(Rect(10, 338, 280, 52));
    addSubview(o_surrenderContainerView);
    o_surrenderQuestionLabel = label(*o_surrenderContainerView, Rect(4, 0, 160, 52), 14, TextAlignment::Left);
    o_surrenderQuestionLabel->setNumberOfLines(2);
    o_surrenderButton = VNHPaperButton(*o_surrenderContainerView, Rect(168, 10, 108, 34));
    o_surrenderButton->addTarget(this, [this](Control&, const Event*) { surrenderAction(); }, ControlEvent::TouchUpInside);

    o_showBoardButton = VNHPaperButton(v, Rect(12, 396, 86, 34));
    o_shareButton = VNHPaperButton(v, Rect(107, 396, 86, 34), "PaperSharingButtonBackground");
    o_showAchievementInformationButton = VNHPaperButton(v, Rect(202, 396, 86, 34));
    o_showAchievementInformationButton->setImage(Image::named("EndAchievementsButtonIcon"), ControlStates::Normal);
    o_showBoardButton->addTarget(this, [this](Control&, const Event*) { showBoardAction(); }, ControlEvent::TouchUpInside);
    o_shareButton->addTarget(this, [this](Control&, const Event*) { shareOnTwitterAction(); }, ControlEvent::TouchUpInside);
    o_showAchievementInformationButton->addTarget(
        this, [this](Control&, const Event*) { showAchievementInformationAction(); }, ControlEvent::TouchUpInside);
    o_showAchievementInformationButton->setAlpha(1);

    // The surrender question and its button get a first text here; setGameState() replaces both by
    // what quitting would mean at that moment.
    o_surrenderQuestionLabel->setText(localized("GAME_END_SURRENDER"));
    o_surrenderButton->setTitle(localized("GAME_END_SURRENDER_BUTTON"), ControlStates::Normal);
    o_gamesWonTitleLabel->setText(localized("GAME_END_TAB_GAMES_WON"));
    o_pointsScoredTitleLabel->setText(localized("GAME_END_TAB_POINTS_SCORED"));
    o_gamesPlayedTitleLabel->setText(localized("GAME_END_TAB_GAMES_PLAYED"));
    o_skillTitleLabel->setText(localized("GAME_END_TAB_SKILL"));
    o_trendTitleLabel->setText(localized("GAME_END_TAB_TREND"));
    o_gamesTiedTitleLabel->setText(localized("GAME_END_TAB_GAMES_TIED"));
    o_showBoardButton->setTitle(localized("GAME_END_BACK_BUTTON_TITLE"), ControlStates::Normal);
    setAccessibilityLabel(*o_showAchievementInformationButton, localized("ACCESS_ACHIEVEMENTS"));
    // Activity sharing is always offered: our share chooser stands for the system's.
    o_shareButton->setHidden(false);
    o_shareButton->setTitle(localized("GAME_END_SHARING"), ControlStates::Normal);
}

// --- Filling ---

void VNHGameEndAndInformationView::setGameState(const std::shared_ptr<VNHGameState>& gameState) {
    // Fills the whole sheet from the game. A null state is stored but changes nothing on view,
    // which is why the actions ask for gameState_ before using it. The order below matters: the
    // scores' places come before the crown, avatar frames before their small copies, and the
    // stored changes before the spoken text.
    gameState_ = gameState;
    if (!gameState) return;
    const VNHGameState& state = *gameState;
    const auto M = state.myGamePlayer();
    const auto O = state.opponentGamePlayer();
    // An empty seat counts as a score of 0, and further down as an empty name.
    const int64_t m = M ? M->currentScore() : 0, o = O ? O->currentScore() : 0;
    const int64_t P = int64_t(state.drawPile().size());
    const uint8_t R = state.rematchState();
    const auto result = VNHGameState_gameResult(state);
    // Remembers whether this sheet was filled with an ended game: no cards left, or a rematch
    // state other than 0. The game can go on while the sheet is up, so progressAnimation() asks
    // this field as well as the live state.
    showsEndedGame_ = P == 0 || R != 0;

    // 1-2: scores, names, avatars.
    o_myScoreLabel->setText(platform::format("%ld", long(m)));
    o_opponentScoreLabel->setText(platform::format("%ld", long(o)));
    // A negative score is shifted 4 points to the left; its place lies 4
    // points further right, so that both scores keep the same distance from
    // the colon, whatever their signs.
    const Rect colon = o_vsLabel->frame();
    // The shifts are cleared before the frames are read and set, because a frame read under a
    // shift would already contain it and a second filling would start from the wrong place.
    o_myScoreLabel->setTransform(AffineTransform::identity());
    o_opponentScoreLabel->setTransform(AffineTransform::identity());
    const Rect mine = o_myScoreLabel->frame(), theirs = o_opponentScoreLabel->frame();
    // With the colon from 142 to 158 and labels 58 wide, my score is placed at 142 - 2 - 58 = 82.
    // A negative one is placed at 86 and then shifted back by 4, so it is drawn at 82 too. The
    // opponent's goes to 160, or to 164 and back.
    o_myScoreLabel->setFrame(
        Rect(colon.minX() - kScoreGap - mine.width() + (m < 0 ? 4 : 0), mine.minY(), mine.width(), mine.height()));
    o_opponentScoreLabel->setFrame(
        Rect(colon.maxX() + kScoreGap + (o < 0 ? 4 : 0), theirs.minY(), theirs.width(), theirs.height()));
    o_myScoreLabel->setTransform(m < 0 ? AffineTransform::makeTranslation(-4, 0) : AffineTransform::identity());
    o_opponentScoreLabel->setTransform(o < 0 ? AffineTransform::makeTranslation(-4, 0) : AffineTransform::identity());
    o_myPlayerNameLabel->setText(M ? M->playerName() : std::string());
    o_opponentPlayerNameLabel->setText(O ? O->playerName() : std::string());
    myGameStatusAvatarView->setAvatarImage(VNHAvatarImageForPlayer(M ? M->player().get() : nullptr));
    opponentGameStatusAvatarView->setAvatarImage(VNHAvatarImageForPlayer(O ? O->player().get() : nullptr));

    VNHGameEndSheetFacts facts;
    facts.cardsLeft = P;
    facts.rematchState = R;
    facts.wantsRematch = M && M->wantsRematch();
    // Without a stored result both values stay empty. The decision can then tell a game with no
    // result from one whose result holds a 0.
    if (result) {
        facts.resultType = result->gameResultType();
        facts.outcome = result->outcome();
    }
    facts.myScore = m;
    facts.opponentScore = o;
    facts.quitOutcome = VNHGameState_quitOutcomeIfLocalPlayerWillQuit(state);
    // Kept in a field because the footer further down and fillSpokenTexts() read it again;
    // heading, crown and spoken words thus follow one decision.
    decision_ = VNHGameEndSheetDecide(facts);

    // 3: the footer's first choice.
    o_declineRematchButton->setTitle(localized("GAME_END_WAITING_NO_BUTTON_TITLE"), ControlStates::Normal);
    o_confirmRematchButton->setTitle(localized("GAME_END_WAITING_YES_BUTTON_TITLE"), ControlStates::Normal);
    o_rematchLabel->setText(localized("GAME_END_REMATCH_QUESTION"));
    // The footer to start with. View and footerForm_ are set together so that the two agree: 1 is
    // the rematch question, 2 the surrender question, and another value hides both. The second
    // choice below may still turn it into one of the OK forms.
    showFooterView(decision_.firstFooterKind);
    footerForm_ = decision_.firstFooterKind == 1 ? VNHGameEndFooterForm::RematchQuestion
                  : decision_.firstFooterKind == 2 ? VNHGameEndFooterForm::Surrender
                                                   : VNHGameEndFooterForm::None;

    // 4-5: heading, crown, frames.
    o_headingLabel->setText(localized(decision_.headingKey));
    o_crownImageView->setAlpha(decision_.crownAlpha);
    if (decision_.leadSide >= VNHGameEndLeadNone && decision_.leadSide <= VNHGameEndLeadMe) {
        myGameStatusAvatarView->setAvatarStatus(decision_.myFrame);
        opponentGameStatusAvatarView->setAvatarStatus(decision_.opponentFrame);
    }
    // Only x changes. A tie puts the crown in the middle at 150, a lead over the outer edge of the
    // leader's score: for scores of 0 or more that is 82 for me and 218 for the opponent, each 68
    // from the middle. Without a lead side it stays where it was. The score labels must have their
    // places by now.
    Point crown = o_crownImageView->center();
    if (decision_.leadSide == VNHGameEndLeadTie) crown.x = bounds().midX();
    else if (decision_.leadSide == VNHGameEndLeadOpponent) crown.x = o_opponentScoreLabel->frame().maxX();
    else if (decision_.leadSide == VNHGameEndLeadMe) crown.x = o_myScoreLabel->frame().minX();
    o_crownImageView->setCenter(crown);

    // 6: the game tab's small avatars carry the frames.
    const auto smallAvatar = [](VNHGameStatusAvatarView& avatar, ImageView& target) {
        auto image = DWKImageRepresentationWithMaskPath(*avatar.layer(), std::nullopt);
        target.setImage(image ? imageScaledToFill(*image, target.bounds().size) : nullptr);
    };
    smallAvatar(*myGameStatusAvatarView, *o_gameProgressMyAvatarImageView);
    smallAvatar(*opponentGameStatusAvatarView, *o_gameProgressOpponentAvatarImageView);

    // 7: the record against this opponent.
    VNHPairingStatsValues S;
    // The record is kept with my player, under the opponent's player ID. If my player keeps no
    // such record, or the opponent's seat is empty, S stays as it was constructed and the tab is
    // filled from that.
    auto myRecord = M ? std::dynamic_pointer_cast<VNHPlayerRecordStats>(M->player()) : nullptr;
    if (myRecord && O && O->player()) S = myRecord->pairingStatsAgainstPlayerID(O->player()->playerID());
    const auto& counts = VNHGameState::pointsNumberFormatter();
    const int64_t played = int64_t(S.totalWin) + S.totalTie + S.totalLoss;
    // With no games played the share is 0 instead of a division by zero. Example: 3 wins, 1 tie
    // and 2 losses are 6 games, so the wins are passed as 0.5 and the tie as about 0.167.
    const auto share = [&](int64_t n) { return percentFormatter().stringFromNumber(played ? double(n) / double(played) : 0.0); };
    o_myGamesWonLabel->setText(counts.stringFromNumber(double(S.totalWin)));
    o_myGamesWonPercentageLabel->setText(share(S.totalWin));
    // The record is seen from my side, so my losses are the opponent's wins.
    o_opponentGamesWonLabel->setText(counts.stringFromNumber(double(S.totalLoss)));
    o_opponentGamesWonPercentageLabel->setText(share(S.totalLoss));
    o_gamesPlayedLabel->setText(counts.stringFromNumber(double(played)));
    o_gamesTiedLabel->setText(counts.stringFromNumber(double(S.totalTie)));
    o_gamesTiedPercentageLabel->setText(share(S.totalTie));
    o_myPointsScoredLabel->setText(counts.stringFromNumber(double(S.totalLocalScore)));
    o_opponentPointsScoredLabel->setText(counts.stringFromNumber(double(S.totalOpponentScore)));
    // The lines are laid out only after the texts are in, as the widths come from them.
    centreInLine({o_gamesTiedTitleLabel.get(), o_gamesTiedLabel.get(), o_gamesTiedPercentageLabel.get()},
                 o_vsStatsView->bounds().midX(), 5);
    centreInLine({o_gamesPlayedTitleLabel.get(), o_gamesPlayedLabel.get()}, o_vsStatsView->bounds().midX(), 5);

    // 8: the skills.
    const auto myPlayer = storedPlayer(M), opponentPlayer = storedPlayer(O);
    // Shows one player's skill, trend and shield; both sides go through it alike. With an unknown
    // skill the shield takes its unknown form, the arrow is hidden, and the values are not asked
    // for. If the stored result holds skill changes, fillResultChanges() writes its own figures
    // over these.
    const auto showSkill = [](const std::shared_ptr<VNHPlayer>& p, Label& skill, VNHSkillTrendIndicatorView& trend,
                              VNHShieldAndProgressView& shield) {
        skill.setText(p ? p->currentSkillLocalizedDisplayString() : VNHPlayer::unknownSkillLocalizedDisplayString());
        if (!skillKnown(p)) {
            shield.setIsUnknown();
            trend.setHidden(true);
            return;
        }
        shield.setIsOnline(p->isOnlinePlayer());
        shield.setSkillValue(p->currentSkillRounded());
        trend.setSkillTrend(p->skillTrend());
    };
    showSkill(myPlayer, *o_mySkillLabel, *o_myTrendView, *o_myShieldView);
    showSkill(opponentPlayer, *o_opponentSkillLabel, *o_opponentTrendView, *o_opponentShieldView);

    // Second footer choice (and 9: the scores of a closed game).
    switch (decision_.footer) {
    case VNHGameEndFooterForm::Status:
        okayFooterButtonWithStatusMessage(decision_.statusKey.empty() ? std::string()
                                          : decision_.statusNamesOpponent
                                              ? DWK_capitalizedSentence(platform::format(localized(decision_.statusKey),
                                                                                         O ? O->playerName() : std::string()))
                                              : localized(decision_.statusKey));
        // When the game was not played out to an outcome, the score that counts for the statistics
        // may differ from the one on the table. Then both are shown, the table's score in brackets
        // next to the colon: a counted 20 and 0 for a played 12 and 15 read "20 (12) : (15) 0".
        // Equal values keep the plain number.
        if (result && !(result->gameResultType() == GameResultTypePlayedOut && result->outcome() != GameOutcomeNone)) {
            if (result->localScoreForStats() != result->localScore())
                o_myScoreLabel->setText(platform::format("%d (%d)", int(result->localScoreForStats()), int(result->localScore())));
            if (result->opponentScoreForStats() != result->opponentScore())
                o_opponentScoreLabel->setText(
                    platform::format("(%d) %d", int(result->opponentScore()), int(result->opponentScoreForStats())));
        }
        break;
    case VNHGameEndFooterForm::OpponentLeft: opponentLeftGame(); break;
    case VNHGameEndFooterForm::Waiting: waitingForOpponentDecision(); break;
    default: break;
    }

    // Has to follow the switch above, because the text with two numbers is much wider than a
    // single score.
    fitScoreText(*o_myScoreLabel);
    fitScoreText(*o_opponentScoreLabel);

    // 10-12.
    gameProgressStatisticsView->setGameState(state);
    // All badges and change figures are hidden first. fillResultChanges() leaves early when the
    // result has no stored changes, and otherwise shows just those that apply.
    for (auto& b : {o_badgeMySkillShieldDidChangeButton, o_badgeMyLevelDidChangeButton, o_badgeMyAchievedAchievementsButton,
                    o_badgeOpponentSkillShieldDidChangeButton})
        b->setHidden(true);
    o_mySkillChangeLabel->setHidden(true);
    o_opponentSkillChangeLabel->setHidden(true);
    o_surrenderButton->setTitle(localized(decision_.surrenderTitleKey), ControlStates::Normal);
    o_surrenderQuestionLabel->setText(localized(decision_.surrenderQuestionKey));
    // The button is hidden only if it would open the service's list and nobody is signed in. The
    // goals on the back of the paper need no sign-in, so in that case its visibility isn't
    // touched.
    if (isAchievementButtonTargetGameCenterAchievements()) o_showAchievementInformationButton->setHidden(!gameCenterAuthenticated());

    // 13-16.
    fillResultChanges();
    fillSpokenTexts();
}

// Shows what the stored result changed: achievements, level and both skills, as badges and figures
// and as sentences for the screen reader. It needs a game state, which setGameState() has made
// sure of. The old sentences are dropped first, so a result without changes leaves none behind.
void VNHGameEndAndInformationView::fillResultChanges() {
    spokenChanges_.clear();
    const auto result = VNHGameState_gameResult(*gameState_);
    const auto diff = result ? result->resultDiffDictionary() : std::nullopt;
    if (!diff) return;
    const platform::Value& d = *diff;
    // The number of achievements decides about the badge: none hides it again. With some, two
    // entries are spoken, first how many there were and then one text with all of them.
    const size_t n = d[VNHGameResultDiffAchieved].size();
    o_badgeMyAchievedAchievementsButton->setHidden(n == 0);
    if (n > 0) {
        spokenChanges_.push_back(platform::format(localized("ACCESS_ACHIEVED_X_ACHIEVEMENTS"),
                                                  pluralizedStringForInteger(int64_t(n), "ACHIEVEMENTS")));
        std::string list;
        auto manager = VNHAchievementManager::achievementManager();
        for (size_t i = 0; i < n; ++i) {
            auto description = manager ? manager->achievementDescriptionForAchievementIdentifier(d[VNHGameResultDiffAchieved].at(i).stringValue())
                                       : nullptr;
            // The title, then the description ("Done: …"), each a sentence.
            if (!list.empty()) list += " ";
            // If the manager or the description is missing, empty texts are passed instead, and
            // the loop goes on to the next achievement.
            list += DWK_titledSentence(description ? description->title().value_or("") : std::string(),
                                       description ? description->achievedDescription().value_or("") : std::string());
        }
        spokenChanges_.push_back(list);
    }
    // Only a rise counts. An equal or lower level afterwards brings neither badge nor sentence.
    if (d[VNHGameResultDiffMyLevelBefore].integerValue() < d[VNHGameResultDiffMyLevelAfter].integerValue()) {
        o_badgeMyLevelDidChangeButton->setHidden(false);
        spokenChanges_.push_back(localized("ACCESS_GAME_CHANGE_REACHED_LEVEL"));
    }
    // Handles one side's skill change. The badge tells of a new shield grade, while the figure
    // tells of the exact change; a small change within a grade therefore shows a figure without a
    // badge. It also replaces the skill and the shield that setGameState() has just filled in, so
    // these show the values right after this game as the result stored them.
    const auto skillChange = [&](const std::shared_ptr<VNHPlayer>& player, const char* beforeKey, const char* afterKey,
                                 Button& badge, Label& change, Label& skill, VNHShieldAndProgressView& shield,
                                 const char* upKey, const char* downKey, bool mine) {
        change.setHidden(false);
        if (!skillKnown(player)) {
            // Nothing is known to have changed: the dash the unknown skill shows.
            change.setText(VNHPlayer::unknownSkillLocalizedDisplayString());
            return;
        }
        const double before = d[beforeKey].doubleValue(), after = d[afterKey].doubleValue();
        const double delta = after - before;
        // A change of exactly 0 picks the down picture, but before and after then have the same
        // grade, and the badge stays hidden.
        badge.setImage(Image::named(delta > 0 ? "EndBadgeSkillUp" : "EndBadgeSkillDown"), ControlStates::Normal);
        if (delta <= 0 && mine) setAccessibilityLabel(badge, localized("ACCESS_SHIELD_DOWN"));
        const bool sameGrade = VNHShieldAndProgressView::shieldIdentifierSkill(before, nullptr) ==
                               VNHShieldAndProgressView::shieldIdentifierSkill(after, nullptr);
        badge.setHidden(sameGrade);
        if (!sameGrade) spokenChanges_.push_back(localized(delta > 0 ? upKey : downKey));
        // A change that shows as zero (none at all, or less than the
        // figure's last digit) has no sign: "-0.0 %" reads as a loss.
        const auto& percent = VNHPlayer::playerSkillNumberFormatter();
        // Compares the printed texts, not the numbers, so the test follows however many digits the
        // formatter shows. With one decimal, a rise of 0.02 percent prints the same as zero and
        // gets no sign, while a fall of 1.5 percent gets its minus in front. The sign is added by
        // hand, hence the absolute value.
        const std::string magnitude = percent.stringFromNumber(std::fabs(delta));
        const bool showsZero = magnitude == percent.stringFromNumber(0.0);
        change.setText(showsZero ? magnitude : std::string(delta > 0 ? "+" : "-") + magnitude);
        skill.setText(VNHPlayer::playerSkillNumberFormatter().stringFromNumber(after));
        shield.setSkillValue(VNHPlayer::roundedSkillForSkill(after));
    };
    const auto M = gameState_->myGamePlayer(), O = gameState_->opponentGamePlayer();
    // My side comes first, so the screen reader hears my shield before the opponent's, after the
    // achievements and the level.
    skillChange(storedPlayer(M), VNHGameResultDiffMySkillBefore, VNHGameResultDiffMySkillAfter,
                *o_badgeMySkillShieldDidChangeButton, *o_mySkillChangeLabel, *o_mySkillLabel, *o_myShieldView,
                "ACCESS_GAME_CHANGE_MY_SHIELD_UP", "ACCESS_GAME_CHANGE_MY_SHIELD_DOWN", true);
    skillChange(storedPlayer(O), VNHGameResultDiffOpponentSkillBefore, VNHGameResultDiffOpponentSkillAfter,
                *o_badgeOpponentSkillShieldDidChangeButton, *o_opponentSkillChangeLabel, *o_opponentSkillLabel,
                *o_opponentShieldView, "ACCESS_GAME_CHANGE_OPPONENT_SHIELD_UP", "ACCESS_GAME_CHANGE_OPPONENT_SHIELD_DOWN",
                false);
}

// Gives the screen reader one connected account of the sheet in place of many small labels. The
// colon between the scores carries score, standing and changes; the tabs carry the contents of
// their panels, so these needn't be opened to be heard. It needs a game state and the sentences
// from fillResultChanges().
void VNHGameEndAndInformationView::fillSpokenTexts() {
    const VNHGameState& state = *gameState_;
    const auto M = state.myGamePlayer();
    const auto O = state.opponentGamePlayer();
    const int64_t m = M ? M->currentScore() : 0, o = O ? O->currentScore() : 0;
    // Here just the empty draw pile counts as the end, unlike showsEndedGame_. A game closed with
    // cards left is spoken of as a lead, not as won or lost.
    const bool over = state.drawPile().empty();
    // "mit 21 Punkten Vorsprung", "by 21 points": the lead stands in the dative.
    const std::string N = pluralizedStringForInteger(std::llabs(m - o), "POINTS", DWKGrammaticalCase::Dative);
    const std::string Y = O ? O->playerName() : std::string();
    std::string status;
    // A tie is spoken only once the pile is empty. During the game it adds nothing to the score,
    // and the status stays empty.
    if (decision_.leadSide == VNHGameEndLeadTie) {
        if (over) status = platform::format(localized("ACCESS_TIE"), Y);
    } else if (m > o) {
        // The two texts take different arguments: the one for a win names the opponent and then
        // the margin, the one for a lead takes the margin alone. Translations must keep to this.
        status = over ? platform::format(localized("ACCESS_WON"), Y, N) : platform::format(localized("ACCESS_YOU_ARE_AHEAD"), N);
    } else if (m < o) {
        // Both texts take the opponent's name first and then the margin, so one call serves the
        // lost game and the running one. The first letter is raised in case the sentence opens
        // with a name in lower case.
        status = DWK_capitalizedSentence(platform::format(localized(over ? "ACCESS_LOST" : "ACCESS_AHEAD"), Y, N));
    }
    std::string spoken = state.localizedTotalScoreString();
    if (!status.empty()) spoken += " " + status;
    for (const auto& change : spokenChanges_) spoken += " " + change;
    setAccessibilityLabel(*o_vsLabel, VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(spoken));
    setAccessibilityLabel(*o_showAchievementInformationButton,
                          localized(isAchievementButtonTargetGameCenterAchievements() ? "ACCESS_GAME_END_ACHIEVEMENT_BUTTON_GAME_CENTER"
                                                                                       : "ACCESS_GAME_END_ACHIEVEMENT_BUTTON_GOALS"));
    // These are taken out because the colon's label already speaks for them; otherwise the scores
    // would be heard twice. The list's type is written out since the views are of different
    // classes.
    for (auto& v : std::initializer_list<ViewRef>{o_myScoreLabel, o_opponentScoreLabel, o_mySkillChangeLabel,
                                                  o_badgeMySkillShieldDidChangeButton, o_badgeMyLevelDidChangeButton,
                                                  o_badgeMyAchievedAchievementsButton, o_badgeOpponentSkillShieldDidChangeButton})
        setIsAccessibilityElement(*v, false);
    // A tab without a button is passed over, here and for the two below.
    if (auto game = segmentedPaperButton->buttonForSegementAtIndex(0)) {
        setAccessibilityLabel(*game, state.localizedGameProgressString());
        setAccessibilityHint(*game, localized("ACCESS_GAME_END_TABBED_BUTTON_HINT"));
    }
    if (auto versus = segmentedPaperButton->buttonForSegementAtIndex(1)) {
        // The record against this opponent, spoken in full.
        const auto mine = storedPlayer(M);
        const auto theirs = O ? O->player() : nullptr;
        // Without a stored player on my side, an opponent or a record between them, the tab is
        // simply read by its title.
        const auto record = mine && theirs ? mine->pairingStatsRecordAgainstPlayerID(theirs->playerID()) : nullptr;
        setAccessibilityLabel(*versus, record ? VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(
                                                    record->localizedDescription())
                                              : localized("GAME_END_TAB_TITLE_VERSUS"));
        setAccessibilityHint(*versus, localized("ACCESS_GAME_END_TABBED_BUTTON_HINT"));
    }
    if (auto skill = segmentedPaperButton->buttonForSegementAtIndex(2)) {
        const auto mine = storedPlayer(M), theirs = storedPlayer(O);
        // "Skill: you 45.0%, rising, iron shield; Dr. Halvik 50.0%, …": each side
        // named the same way, the two kept apart by a semicolon.
        const std::string text = localized("GAME_END_TAB_TITLE_SKILL") + ": " + localized("ACCESS_SKILL_YOU") + " " +
                                 (mine ? mine->localizedCurrentTrendAndSkillDescription() : std::string()) + "; " + Y + " " +
                                 (theirs ? theirs->localizedCurrentTrendAndSkillDescription() : std::string()) + ".";
        setAccessibilityLabel(*skill, VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(text));
    }
}

// --- Footers ---

void VNHGameEndAndInformationView::showFooterView(int kind) {
    // Takes the same numbers as firstFooterKind: 1 rematch, 2 surrender, anything else none. It
    // doesn't touch footerForm_; the callers set that.
    o_rematchContainerView->setHidden(kind != 1);
    o_surrenderContainerView->setHidden(kind != 2);
}

// Turns the rematch footer into a text with a single OK button: the yes button becomes OK and the
// no button disappears. The caller still has to set footerForm_.
void VNHGameEndAndInformationView::setOKButtonOnly(const std::string& text, bool narrowLabel) {
    o_confirmRematchButton->setTitle(localized("GAME_END_WAITING_OK_BUTTON_TITLE"), ControlStates::Normal);
    o_confirmRematchButton->setHidden(false);
    replaceAction(*o_confirmRematchButton, this, [this] { okButtonAction(); });
    o_declineRematchButton->setHidden(true);
    o_rematchLabel->setHidden(false);
    if (narrowLabel) {
        const Rect f = o_rematchLabel->frame();
        // The label is drawn out to 10 points before the OK button: 220 - 10 - 4 = 206 wide
        // instead of 150. It takes over the room of the hidden no button, so the flag makes it
        // wider in this layout.
        o_rematchLabel->setFrame(Rect(f.origin.x, f.origin.y, o_confirmRematchButton->frame().minX() - 10 - f.minX(), f.size.height));
    }
    o_rematchLabel->setText(text);
    showFooterView(1);
}

void VNHGameEndAndInformationView::okayFooterButtonWithStatusMessage(const std::string& message) {
    setOKButtonOnly(message, true);
    footerForm_ = VNHGameEndFooterForm::Status;
}

// The label keeps its width of 150 here, unlike with a status text.
void VNHGameEndAndInformationView::opponentLeftGame() {
    setOKButtonOnly(localized("GAME_END_OPPONENT_LEFT_TITLE"), false);
    footerForm_ = VNHGameEndFooterForm::OpponentLeft;
}

// Both buttons stay in this form, as OK and quit, so the label keeps its width too: it ends at
// 154, just before the left button at 158. Both actions are swapped, or the taps would answer the
// rematch question again.
void VNHGameEndAndInformationView::waitingForOpponentDecision() {
    o_rematchLabel->setText(localized("GAME_END_WAITING_FOR_OPPONENT_TITLE"));
    o_confirmRematchButton->setTitle(localized("GAME_END_WAITING_OK_BUTTON_TITLE"), ControlStates::Normal);
    replaceAction(*o_confirmRematchButton, this, [this] { okButtonAction(); });
    o_declineRematchButton->setTitle(localized("GAME_END_WAITING_QUIT_BUTTON_TITLE"), ControlStates::Normal);
    replaceAction(*o_declineRematchButton, this, [this] { quitButtonAction(); });
    showFooterView(1);
    footerForm_ = VNHGameEndFooterForm::Waiting;
}

// --- Actions ---

void VNHGameEndAndInformationView::confirmRematchAction() {
    // This action and the three after it only play the sound and pass the choice on. What follows
    // for the game and for the sheet is up to the delegate; without one nothing happens.
    play("Generic Button");
    if (auto d = delegate()) d->gameEndAndInformationViewDidWantRematch(*this, true);
}

void VNHGameEndAndInformationView::declineRematchAction() {
    play("Generic Button");
    if (auto d = delegate()) d->gameEndAndInformationViewDidWantRematch(*this, false);
}

void VNHGameEndAndInformationView::okButtonAction() {
    play("Generic Button");
    if (auto d = delegate()) d->gameEndAndInformationViewDidPressOK(*this);
}

void VNHGameEndAndInformationView::quitButtonAction() {
    play("Generic Button");
    if (auto d = delegate()) d->gameEndAndInformationViewDidPressQuit(*this);
}

// Asks before anything is given up. The delegate hears of it only after a yes, and only if the
// sheet still exists when the answer comes.
void VNHGameEndAndInformationView::surrenderAction() {
    play("Generic Button");
    if (!gameState_) return;
    std::weak_ptr<VNHGameEndAndInformationView> weak = self();
    VNHGameState_showAlertForQuittingGameState(gameState_, [weak](bool quit) {
        auto view = weak.lock();
        if (!view || !quit) return;
        if (auto d = view->delegate()) d->gameEndAndInformationViewDidPressSurrender(*view);
    });
}

// Back to the table. The graph and waiting overlays are ended first, then the delegate is told,
// and the sheet leaves last. The local shared pointer keeps the sheet alive through this, even if
// the delegate lets go of it in its call.
void VNHGameEndAndInformationView::showBoardAction() {
    play("Back Button");
    cancelAnimations();
    auto keep = self();
    if (auto d = delegate()) d->gameEndAndInformationViewDidPressBoard(*this);
    dismissAnimated(true, [] { postAccessibilityNotification(AccessibilityNotification::ScreenChanged); });
}

// Shows the panel with the selected index and hides the other two; an index outside 0 to 2 hides
// all three. The screen reader is told, since what it can reach has changed.
void VNHGameEndAndInformationView::tabChangeAction(const VNHSegmentedPaperButton& sender) {
    const long index = sender.selectedSegmentIndex();
    o_gameProgressContainerView->setHidden(index != 0);
    o_vsStatsView->setHidden(index != 1);
    o_skillStatsView->setHidden(index != 2);
    postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
}

// Where a tap on a shield badge leads. The panels are switched by a direct call, so this doesn't
// depend on whether selecting a tab from code sends the tab's event.
void VNHGameEndAndInformationView::showSkillStatsAction() {
    segmentedPaperButton->selectSegmentAtIndex(2);
    tabChangeAction(*segmentedPaperButton);
}

// Hands the achievements of the stored result to the overlays in their stored order. It is reached
// by a tap on the badge and by the end of the graph's animation. The level set is the one from
// before the game, the level under which they were earned. Without a stored result or changes
// nothing is shown.
void VNHGameEndAndInformationView::showAchievedAchievementsAction() {
    const auto result = gameState_ ? VNHGameState_gameResult(*gameState_) : nullptr;
    const auto diff = result ? result->resultDiffDictionary() : std::nullopt;
    if (!diff) return;
    auto overlays = VNHLevelAchievementViewController::levelOverlayController();
    overlays->setLevel(long((*diff)[VNHGameResultDiffMyLevelBefore].integerValue()));
    auto manager = VNHAchievementManager::achievementManager();
    const platform::Value& achieved = (*diff)[VNHGameResultDiffAchieved];
    for (size_t i = 0; i < achieved.size(); ++i)
        overlays->showAchievement(manager ? manager->achievementDescriptionForAchievementIdentifier(achieved.at(i).stringValue())
                                          : nullptr);
}

// --- Presentation ---

AffineTransform VNHGameEndAndInformationView::offScreenTransformForContainerView(const View& view) {
    // One full width to the left: a view 320 wide gives -320, which puts the paper just outside
    // the edge.
    return AffineTransform::makeTranslation(-view.bounds().width(), 0);
}

// Lays the sheet on the host. Style 0 lets it come in from the left; any other style starts it at
// its place without a shift. The sheet is held weakly while it comes in, and if it is gone by the
// end, the caller's completion isn't run.
void VNHGameEndAndInformationView::presentInView(const ViewRef& host, bool animate, int transitionStyle,
                                                 std::function<void()> completion) {
    std::weak_ptr<VNHGameEndAndInformationView> weak = self();
    const auto made = VNHPresentPaper(
        self(), host, animate, transitionStyle == 0 ? offScreenTransformForContainerView(*host) : AffineTransform::identity(), true,
        [weak, animate, completion] {
            auto view = weak.lock();
            if (!view) return;
            // The graph is started before the caller's completion runs, and the screen reader's
            // focus is set last.
            view->viewDidAppear(animate);
            if (completion) completion();
            view->postScreenDidChangeWithDefaultAccessibilityElement();
        });
    // Kept for later: dismissAnimated() needs the container to move the paper out, and
    // shareHostView() finds the table's view through it.
    transitionContainerView_ = made.container;
    flipContainerView_ = made.flip;
}

// The focus goes to the colon because its label holds the whole spoken account from
// fillSpokenTexts().
void VNHGameEndAndInformationView::postScreenDidChangeWithDefaultAccessibilityElement() {
    postAccessibilityNotification(AccessibilityNotification::ScreenChanged, o_vsLabel);
}

void VNHGameEndAndInformationView::dismissAnimated(bool animated, std::function<void()> completion) {
    // It always leaves towards the left, whichever way it came in.
    auto container = transitionContainerView_.lock();
    VNHDismissPaper(self(), container, animated,
                    container ? offScreenTransformForContainerView(*container) : AffineTransform::identity(),
                    std::move(completion));
}

// --- The result animation ---

void VNHGameEndAndInformationView::viewDidAppear(bool animated) { showStatusAnimated(animated); }

// Sets the state back to idle, so the graph is drawn anew each time the sheet appears. The flag
// has no influence on that first step; progressAnimation() looks at it only when the graph has
// ended.
void VNHGameEndAndInformationView::showStatusAnimated(bool animated) {
    animationState_ = VNHGameEndAnimationStateIdle;
    progressAnimation(animated);
}

// One step of the sheet's animation. From idle it starts the graph and is running; the graph's end
// calls it again, and it goes on to the achievements, or to done if a block is waiting. A graph
// that was broken off with no block waiting leaves the state at running. The flag says whether the
// graph finished.
void VNHGameEndAndInformationView::progressAnimation(bool flag) {
    switch (animationState_) {
    case VNHGameEndAnimationStateIdle: {
        animationState_ = VNHGameEndAnimationStateRunning;
        std::weak_ptr<VNHGameEndAndInformationView> weak = self();
        gameProgressStatisticsView->animateWithOpponentScoreLabel(o_opponentScoreLabel, o_myScoreLabel, [weak](bool finished) {
            auto view = weak.lock();
            if (!view || !view->gameState_) return;
            const auto state = view->gameState_;
            const auto me = state->myGamePlayer();
            // A rematch state other than 0 is an end for each game type, whereas an empty pile
            // counts as one only for type 0.
            const bool ended = state->rematchState() != 0 || (state->gameType() == 0 && state->drawPile().empty());
            // Only a sheet that showed the game's end marks its result as
            // seen: the information about a running game does not, even when
            // the last move came while its graph was drawing.
            if (ended && view->showsEndedGame_ && me && !me->hasSeenResults()) {
                me->setHasSeenResults(true);
                // Stored in a later pass of the main loop. The block holds the game and not the
                // sheet, so the mark is saved even if the sheet closes at once.
                platform::dispatchAsyncMain([state] { VNHGameState_storeIntoPersistentGame(*state); });
            }
            view->progressAnimation(finished);
        });
        break;
    }
    case VNHGameEndAnimationStateRunning: {
        // A waiting block goes before the achievements, whether the graph finished or was skipped:
        // someone wants to leave or share, and overlays would be in the way.
        auto waiting = completionBlocksForEvents_.find("ProgressCompletion");
        if (waiting != completionBlocksForEvents_.end()) {
            auto block = waiting->second;
            // Set before the block runs. If the block asks for the end of the animation again, it
            // finds nothing running and carries on, instead of being parked once more.
            animationState_ = VNHGameEndAnimationStateDone;
            if (block) block();
        } else if (flag) {
            animationState_ = VNHGameEndAnimationStateAchievements;
            std::weak_ptr<VNHGameEndAndInformationView> weak = self();
            // The overlays start after the graph's own callback has returned, and only if the
            // sheet is still there.
            platform::dispatchAsyncMain([weak] {
                if (auto view = weak.lock()) view->showAchievedAchievementsAction();
            });
        }
        break;
    }
    default: animationState_ = VNHGameEndAnimationStateDone; break;
    }
}

// Runs the block as soon as no graph is being drawn. Waiting achievement overlays are cleared in
// any case. If the graph is running, the block is parked and the drawing skipped; the graph's
// completion then reaches progressAnimation(), which runs it. There is one place for a parked
// block, so a later one replaces an earlier one.
void VNHGameEndAndInformationView::ensureAnimationEndStateAndExecuteCompletion(std::function<void()> block) {
    VNHLevelAchievementViewController::levelOverlayController()->clearQueueAndCancelDisplay();
    if (animationState_ == VNHGameEndAnimationStateRunning) {
        // Parked before the skip, because the graph's completion looks for it and may be called
        // from within skipAnimation().
        completionBlocksForEvents_["ProgressCompletion"] = std::move(block);
        gameProgressStatisticsView->skipAnimation();
        return;
    }
    if (block) block();
}

// The empty block still has an effect: while the graph runs, it takes the place of the
// achievements step, so the overlays don't open after the user has moved on.
void VNHGameEndAndInformationView::cancelAnimations() { ensureAnimationEndStateAndExecuteCompletion([] {}); }
