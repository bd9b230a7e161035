/*
 * Draws scores as rows of digit pictures. A strip hands each score, bet count or reset to the box
 * or coin overlay at the expedition's index, and a box opens its lid when a score arrives. Boxes
 * and the total share VNHFlipDigitCharacters, whose units-first order matches the right-to-left
 * order in which the digit views are built. Lid animations run as callbacks on the main run loop
 * that hold weak references, and a generation number drops outdated steps.
 */
#include "table/VNHScoreViews.h"

#include <cmath>
#include <cstdlib>

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

// Peels digits off with % 10, so the units come first. A zero is written in the units position or
// while higher digits remain; past the highest digit the sign is placed once and blanks follow.
// With three positions, -5 gives 5, -, _ and 105 gives 5, 0, 1.
std::vector<char> VNHFlipDigitCharacters(int64_t score, int positions) {
    std::vector<char> out;
    uint64_t v = uint64_t(std::llabs(score));
    bool minus = score < 0;
    for (int i = 0; i < positions; ++i) {
        const int d = int(v % 10);
        if (v > 9 || i == 0 || d != 0) {
            out.push_back(char('0' + d));
        } else if (minus) {
            out.push_back('-');
            minus = false;
        } else {
            out.push_back('_');
        }
        v /= 10;
    }
    return out;
}

namespace {

// The format must contain a '#', because replace throws when find returns npos.
// "flipper_digit_#_2_p.png" with '7' gives "flipper_digit_7_2_p.png".
std::string digitName(const std::string& format, char ch) {
    std::string name = format;
    name.replace(name.find('#'), 1, 1, ch);
    return name;
}

}  // namespace

// --- One score box ---

VNHExpeditionScoreView::VNHExpeditionScoreView(uint8_t type, bool isMyPlayer)
    : isMyPlayer_(isMyPlayer), expeditionType_(type) {
    static const double kLocalX[5] = {1, 65, 131, 197, 262};
    static const double kOpponentX[5] = {20, 81, 143, 206, 265};
    // The type indexes five-entry tables unchecked here, so it must be 0 to 4.
    setFrame(Rect(isMyPlayer ? kLocalX[type] : kOpponentX[type], isMyPlayer ? 0 : -2, 45, 29));
    const std::string side = isMyPlayer ? "p" : "o";
    for (int frame = 0; frame <= 4; ++frame)
        lidAnimationFrames_.push_back(
            VNHTableImage(platform::format("coverAnim_%s%d_frame%d.png", side, int(type), frame)));
    lidView_ = std::make_shared<View>(bounds());
    // Frame 4 is the shut lid, in step with isLidClosed_, which starts true; frame 0 is the open
    // one.
    lidView_->layer()->setContents(lidAnimationFrames_[4]);
    addSubview(lidView_);
    gearView_ = std::make_shared<ImageView>(VNHTableImage(platform::format("Gear_%s%d.png", side, int(type))));
    insertSubview(gearView_, 0);

    baseFormatString_ = platform::format("flipper_digit_#_%d_%s.png", int(type), side);
    const ImageRef blank = VNHTableImage(digitName(baseFormatString_, '_'));
    // If the blank picture is missing, a default digit size still gives a layout.
    const Size d = blank ? blank->size() : Size{10, 16};
    const Rect b = bounds();
    const bool scale1 = Screen::mainScreen().scale() == 1.0;
    struct Nudge {
        double units1, unitsOther, overlap1, overlapOther, gear;
    };
    // Corrections per type: units1 and overlap1 apply at screen scale 1, the Other values at every
    // other scale, and gear shifts the gear sideways at any scale.
    static const Nudge kLocal[5] = {{-4, -4, 1, 1, 0}, {-4, -4, 1, 1, 0}, {-7, -6, -1, -1, 0}, {-7, -6, 1, 1, -1},
                                    {-8, -6, 1, 2, -2}};
    static const Nudge kOpponent[5] = {{-10, -9, 2, 1, 1}, {-11, -10, 2, 1, 0}, {-14, -12, 0, -1, 0},
                                       {-14, -13, 2, 0, -1}, {-14, -12, 2, 1, -1}};
    const Nudge n = (isMyPlayer ? kLocal : kOpponent)[type % 5];
    const Size g = gearView_->bounds().size;
    const double gearX = (isMyPlayer ? std::floor(b.minX()) + 2 : std::floor(b.maxX() - g.width) - 2) + n.gear;
    gearView_->setFrame(Rect(gearX, std::floor(b.midY() - g.height / 2) + (isMyPlayer ? 0 : 1), g.width, g.height));
    // The units digit is placed from the right edge, and each further digit goes left by its width
    // less the overlap. For 10-point digits in the player's type 0 box at scale 2, x is 31, 22 and
    // 13.
    double x = std::floor(b.maxX() - d.width) + (scale1 ? n.units1 : n.unitsOther);
    const double overlap = scale1 ? n.overlap1 : n.overlapOther;
    const double y = std::floor(b.midY() - d.height / 2);
    for (int i = 0; i < 3; ++i) {
        auto digit = std::make_shared<ImageView>(Rect(x, y, d.width, d.height));
        // Below the lid but above the gear, which went in at index 0, so a shut lid covers the
        // digits.
        insertSubviewBelow(digit, lidView_.get());
        flipperViews_.push_back(digit);
        x -= d.width - overlap;
    }
    layer()->setShouldRasterize(true);
    layer()->setRasterizationScale(Screen::mainScreen().scale());
    updateScoreDisplay();
}

void VNHExpeditionScoreView::playLidFrames(bool opening) {
    // The platform's layers animate numbers, not pictures, so the five lid
    // frames are stepped on the run loop at the key times 1/n ... 1 of 0.2 s.
    ++lidAnimations_;
    // Steps posted by an earlier animation carry an older number and do nothing once this one is
    // raised.
    const unsigned generation = ++lidGeneration_;
    const size_t n = lidAnimationFrames_.size();
    for (size_t k = 1; k <= n; ++k) {
        // Opening runs frames 4 to 0 and closing 0 to 4; with five frames the steps are 0.04 s
        // apart.
        const size_t index = opening ? n - k : k - 1;
        platform::RunLoop::main().postAfter(0.2 * double(k) / double(n), [weak = weak_from_this(), generation, index] {
            auto self = std::static_pointer_cast<VNHExpeditionScoreView>(weak.lock());
            if (!self || self->lidGeneration_ != generation) return;
            ScopedTransaction transaction;
            Transaction::setDisableActions(true);
            self->lidView_->layer()->setContents(self->lidAnimationFrames_[index]);
        });
    }
}

// Any score, 0 included, opens a shut lid; only closeLidAnimated shuts it again.
void VNHExpeditionScoreView::setScore(int64_t score) {
    score_ = score;
    if (isLidClosed_) openLid();
    updateScoreDisplay();
}

void VNHExpeditionScoreView::openLid() {
    isLidClosed_ = false;
    // The end picture is set first; the posted steps then play the way to it and finish on the
    // same frame.
    lidView_->layer()->setContents(lidAnimationFrames_[0]);
    playLidFrames(true);
    // When the lid is open, the gear sits in front, except where the box's art
    // puts it behind the digits.
    const bool behind = expeditionType_ == 2 || (!isMyPlayer_ && expeditionType_ >= 3);
    platform::RunLoop::main().postAfter(0.2, [weak = weak_from_this(), behind] {
        auto self = std::static_pointer_cast<VNHExpeditionScoreView>(weak.lock());
        // The box may have been closed during these 0.2 s, and then the gear has to stay at the
        // back.
        if (!self || self->isLidClosed_) return;
        if (behind)
            self->sendSubviewToBack(self->gearView_.get());
        else
            self->bringSubviewToFront(self->gearView_.get());
    });
}

void VNHExpeditionScoreView::closeLidAnimated(bool animated) {
    sendSubviewToBack(gearView_.get());
    ++lidGeneration_;  // a running open animation stops here
    lidView_->layer()->setContents(lidAnimationFrames_[4]);
    // This reads the old isLidClosed_, so it must run before the flag is set below; a box that is
    // already shut doesn't play the closing again.
    if (animated && !isLidClosed_) playLidFrames(false);
    // Only the number is cleared. The digit pictures stay until the next updateScoreDisplay, so
    // they don't change to 0 while the lid is closing.
    score_ = 0;
    isLidClosed_ = true;
}

void VNHExpeditionScoreView::updateScoreDisplay() {
    digitNames_.clear();
    // The 3 must match the number of flipperViews_, since chars is indexed by view.
    const std::vector<char> chars = VNHFlipDigitCharacters(score_, 3);
    for (size_t i = 0; i < flipperViews_.size(); ++i) {
        digitNames_.push_back(digitName(baseFormatString_, chars[i]));
        flipperViews_[i]->setImage(VNHTableImage(digitNames_.back()));
    }
}

// --- The strip ---

VNHExpeditionScoresContainerView::VNHExpeditionScoresContainerView(bool isPlayer) : isPlayer_(isPlayer) {
    setFrame(isPlayer ? Rect(0, 278, 320, 28) : Rect(0, 58, 320, 28));
    setOpaque(false);
    static const double kLocalX[5] = {45, 109, 174, 239, 304};
    static const double kOpponentX[5] = {14, 74, 135, 196, 255};
    const ImageRef mask = VNHTableImage("lit_coin_mask.png");
    for (int i = 0; i < 5; ++i) {
        auto lit = std::make_shared<ImageView>(
            VNHTableImage(platform::format("lit_coins_%d_%c.png", i, isPlayer ? 'p' : 'o')));
        const Size s = lit->bounds().size;
        lit->setFrame(Rect(isPlayer ? kLocalX[i] : kOpponentX[i], isPlayer ? 6 : 4, s.width, s.height));
        auto maskLayer = Layer::layer();
        maskLayer->setContents(mask);
        maskLayer->setBounds(Rect(0, 0, s.width, s.height));
        maskLayer->setAnchorPoint(Point{0.5, 0.05});
        // Turned by half a circle around its anchor near one end, the player's mask extends the
        // opposite way from the opponent's.
        if (isPlayer) maskLayer->setTransform(Transform3D::makeRotation(M_PI, 0, 0, 1));
        maskLayer->setPosition(Point{s.width / 2, s.height / 2});
        lit->layer()->setMask(maskLayer);
        lit->setAlpha(0);
        addSubview(lit);
        litOverlays_.push_back(lit);
        auto box = std::make_shared<VNHExpeditionScoreView>(uint8_t(i), isPlayer);
        addSubview(box);
        // Boxes and overlays are appended in type order, so a type is the index into both vectors.
        scoreViews_.push_back(box);
    }
}

void VNHExpeditionScoresContainerView::setScore(int64_t score, uint8_t type) {
    if (type < scoreViews_.size()) scoreViews_[type]->setScore(score);
}

// Shifts the mask further from the middle for each added bet, down for the player and up for the
// opponent. With an overlay 20 points high, counts 1, 2 and 3 put it at y 10, 15, 19 or at 10, 5,
// 0. Count 0 hides the overlay, and a count outside 1 to 3 leaves the mask where it was.
void VNHExpeditionScoresContainerView::setNumberOfBetCards(int64_t count, uint8_t type) {
    if (type >= litOverlays_.size()) return;
    const auto& lit = litOverlays_[type];
    lit->setAlpha(count == 0 ? 0 : 1);
    const Rect b = lit->bounds();
    const LayerRef& mask = lit->layer()->mask();
    if (!mask) return;
    switch (count) {
        case 1: mask->setPosition(Point{b.midX(), b.midY()}); break;
        case 2: mask->setPosition(Point{b.midX(), isPlayer_ ? b.midY() * 1.5 : b.midY() * 0.5}); break;
        case 3: mask->setPosition(Point{b.midX(), isPlayer_ ? b.maxY() - 1 : 0}); break;
        default: break;
    }
}

void VNHExpeditionScoresContainerView::closeLidForExpeditionType(uint8_t type, bool animated) {
    if (type < scoreViews_.size()) scoreViews_[type]->closeLidAnimated(animated);
}

// Brings lids and coins back to the state the constructor leaves: shut and unlit.
void VNHExpeditionScoresContainerView::resetToInitalStateAnimated(bool animated) {
    for (uint8_t t = 0; t < 5; ++t) {
        closeLidForExpeditionType(t, animated);
        setNumberOfBetCards(0, t);
    }
}

// --- The total ---

VNHTotalPointsView::VNHTotalPointsView(bool isPlayer) : isPlayer_(isPlayer) {
    setFrame(isPlayer ? Rect(142, 316, 37, 23) : Rect(144, 36, 34, 21));
    setUserInteractionEnabled(false);
    pointsLabel_ = std::make_shared<Label>(bounds());
    // The label stays hidden and only carries the number as text; the flip digits are what is
    // seen.
    pointsLabel_->setHidden(true);
    pointsLabel_->setFont(gameFontOfSize(isPlayer ? 23 : 20));
    pointsLabel_->setText("-000");
    pointsLabel_->setBackgroundColor(std::nullopt);
    pointsLabel_->setTextColor(Color::white(1, 0.5));
    pointsLabel_->setTextAlignment(TextAlignment::Right);
    pointsLabel_->setOpaque(false);
    addSubview(pointsLabel_);
    baseFormatString_ = platform::format("total_flipper_digit_#_2_%s.png", isPlayer ? "p" : "o");
    const ImageRef blank = VNHTableImage(digitName(baseFormatString_, '_'));
    const Size d = blank ? blank->size() : Size{8, 14};
    const Rect b = bounds();
    // With 8-point digits, the player's 37-point view gets x 28, 19, 10 and 1, and the opponent's
    // 34-point view 25, 17, 9 and 1.
    double x = std::floor(b.maxX() - d.width) - 1;
    const double mid = b.midY() - d.height / 2;
    // The middle can fall on half a point: 14-point digits in the player's 23-point view give 4.5,
    // which becomes 5 at scale 1 and 4 at other scales.
    const double y = (isPlayer && Screen::mainScreen().scale() == 1.0) ? std::ceil(mid) : std::floor(mid);
    for (int i = 0; i < 4; ++i) {
        auto digit = std::make_shared<ImageView>(Rect(x, y, d.width, d.height));
        insertSubviewBelow(digit, pointsLabel_.get());
        flipperViews_.push_back(digit);
        x -= isPlayer ? d.width + 1 : d.width;
    }
    updateScoreDisplay();
}

void VNHTotalPointsView::setScorePoints(int64_t points) {
    pointsLabel_->setText(platform::format("%ld", long(points)));
    // Must be stored before updateScoreDisplay, which takes the number from score_.
    score_ = points;
    setAccessibilityLabel(*this, platform::format(platform::Bundle::main().localizedString("ACCESS_PARENTHESIS"),
                                                  pluralizedStringForInteger(points, "POINTS")));
    updateScoreDisplay();
}

void VNHTotalPointsView::updateScoreDisplay() {
    digitNames_.clear();
    // One character for each of the four digit views; -60 gives 0, 6, -, _.
    const std::vector<char> chars = VNHFlipDigitCharacters(score_, 4);
    for (size_t i = 0; i < flipperViews_.size(); ++i) {
        digitNames_.push_back(digitName(baseFormatString_, chars[i]));
        flipperViews_[i]->setImage(VNHTableImage(digitNames_.back()));
    }
}
