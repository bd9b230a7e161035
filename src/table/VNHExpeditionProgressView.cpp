/*
 * Shows one colour's played cards as a parchment that unrolls with progress, and puts the same
 * lane into words for accessibility. addPlayedCard and addPlayedCards hand cards to
 * addViewsForCard, which appends them to cardsPlayed_ and lays their marks;
 * adjustStateToCardsPlayed then moves the mask, highlights and slider bar. Positions are worked
 * out from cardsPlayed_, so that list has to be current before a label position is asked for.
 * reversionDictionary_ finds the marks of one card for removal, while viewsToDiscardOnReset_ holds
 * them for a full reset.
 */
#include "table/VNHExpeditionProgressView.h"

#include <algorithm>
#include <cmath>

#include "foundation/DWKNSArrayStringAdditions.h"
#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKUIViewAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHCard.h"
#include "model/VNHExpeditionStack.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

namespace {

using platform::localized;

// Values at no progress and at full progress. The second may be the smaller, as in kLocalLabelY,
// where growth runs up the screen from 195 to 17.
struct Span {
    double from, to;
};

// The places on a track below are given for a track 62 points wide; a
// narrower track takes them in proportion. The tracks are narrower, so that
// neighbouring colours keep felt between them.
constexpr double kDesignWidth = 62;
// Where each colour's column lies on the 320-point board: under its lane
// light and its discard pile.
constexpr double kColumnCentre[5] = {34, 98, 159.5, 222, 286};

// The newest number's height from no progress to all of a colour's numbers.
// Both sides of a colour share its column, the local player's growing up
// from its foot and the opponent's down from its head; whatever way the
// colour's numbers are split between them, the two newest numbers keep 17
// points apart (the sum of the two sides' label positions is at most 55.7
// of 54), so the local parchment's edge, about 10 points beyond its newest
// number, stops short of the opponent's newest number.
constexpr Span kLocalLabelY{195, 17}, kOpponentLabelY{-6, 172};

// Label x from start to end, by side (0 number, 1 far side), owner and colour.
constexpr Span kLabelX[2][2][5] = {
    // side 0: local, opponent
    {{{46, 54}, {48, 51}, {50, 50}, {52, 48}, {57, 48}}, {{18, 8}, {14, 10}, {14, 10}, {12, 12}, {11, 16}}},
    // side 1
    {{{7, 17}, {9, 14}, {10, 10}, {12, 10}, {18, 11}}, {{54, 48}, {50, 51}, {50, 50}, {47, 53}, {47, 56}}},
};

// Does not clamp: a t outside 0 to 1 runs past the end points.
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// The slider bar's picture; upside down for the opponent's tracks.
ImageRef sliderBarImage(bool local) {
    const ImageRef bar = VNHTableImage("slider_stretch_image_2.png");
    if (!bar || local) return bar;
    static std::map<ImageRef, ImageRef> turned;  // by the picture it was made from (main thread)
    // The lookup adds an empty slot on first use, and the reference points into the map, so the
    // assignment below fills the cache in place. If drawing gives no picture, the slot stays empty
    // and the next call tries again.
    ImageRef& made = turned[bar];
    if (!made) {
        const Size size = bar->size();
        made = Image::draw(size, bar->scale(), false, [&](GraphicsContext& context) {
            // Shift and negative scale together send height y to size.height - y: in a picture 12
            // points high, a row at 2 lands at 10. Without the shift the picture would fall
            // outside the canvas.
            context.translate(0, size.height);
            context.scaleBy(1, -1);
            context.drawImage(*bar, Rect(0, 0, size.width, size.height));
        });
    }
    return made;
}

}  // namespace

// --- Lane text ---

std::string VNHLaneDescription(uint8_t type, bool isLocalPlayer, const std::string& opponentName,
                               const std::vector<const VNHCard*>& cards, bool hasBonus,
                               const VNHDrawPileView* drawPileView, const char* logLine) {
    // One sentence: "White expedition, yours: 2, 3 and 9; 3 cards; minus 6 points."
    // The row and its owner lead, the cards, their count and the points follow
    // the colon, apart by semicolons; the draw pile's own sentence comes after.
    std::vector<std::string> pieces;
    // The localized ACCESS_OPPONENTS text serves as the format string, so each translation has to
    // keep a place for the name.
    const std::string owner =
        isLocalPlayer ? localized("ACCESS_YOU") : platform::format(localized("ACCESS_OPPONENTS"), opponentName);
    if (cards.empty()) pieces.push_back(localized("ACCESS_NO_CARDS"));
    std::vector<std::string> items;
    static const char* betKeys[] = {nullptr, "ACCESS_1BET", "ACCESS_2BETS", "ACCESS_3BETS"};
    const int64_t bets = VNHExpeditionStack::betCountForCards(cards);
    // The range test guards the table lookup, whose slot 0 is a null pointer. With no bets, or
    // more than three, the sentence leaves the bets out.
    if (bets >= 1 && bets <= 3) items.push_back(localized(betKeys[bets]));
    bool hasNumber = false;
    for (const VNHCard* c : cards)
        if (!c->isBet()) {
            items.push_back(platform::format("%d", int(c->cardValue())));
            hasNumber = true;
        }
    if (!items.empty()) pieces.push_back(componentsJoinedByString(items, ", ", localized("ACCESS_AND_LAST_SEPARATOR")));
    // The count covers bets as well as numbers: one bet, a 2 and a 9 make 3 cards. With bets alone
    // it is left out, since the bet phrase already gives their number.
    if (!cards.empty() && hasNumber) pieces.push_back(pluralizedStringForInteger(int64_t(cards.size()), "CARDS"));
    pieces.push_back(pluralizedStringForInteger(VNHExpeditionStack::expeditionValueForCards(cards), "POINTS"));
    std::string out = localized(platform::format("ACCESS_EXPEDITION_ROW_%d", int(type))) + ", " + owner + ": " +
                      componentsJoinedByString(pieces, "; ", "; ");
    if (hasBonus) out += ", " + localized("ACCESS_BONUS_LANE");
    out += ".";
    if (drawPileView) {
        const std::string pile = const_cast<VNHDrawPileView*>(drawPileView)->accessibilityLabel();
        // An empty pile text is logged with the caller's own line, which tells which of the two
        // callers met it; the lane's sentence is still returned.
        if (pile.empty())
            platform::log(logLine);
        else
            out += " " + pile;
    }
    // Runs last so that the pile's text passes through the same replacements as the lane's.
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(out);
}

VNHAccessibilityHelperLaneView::VNHAccessibilityHelperLaneView(const Rect& frame) : View(frame) {
    setBackgroundColor(std::nullopt);
}

AccessibilityTraits VNHAccessibilityHelperLaneView::accessibilityTraits() const {
    return AccessibilityTrait::SummaryElement;
}

std::string VNHAccessibilityHelperLaneView::accessibilityLabel() const {
    auto track = progressView_.lock();
    // The helper is a subview of the track, so a strong pointer back would make an ownership
    // cycle. Once the track is gone the label is empty.
    if (!track) return "";
    return VNHLaneDescription(track->expeditionType(), track->isLocalPlayer(), track->opponentName(),
                              track->cardsPlayed(), track->hasBonus(), track->drawPileView().get(),
                              "FIX self.progressView.drawPileView.accessibilityLabel. Should not fail");
}

// --- The track ---

ImageRef VNHExpeditionProgressView::parchmentImageWithBonus(bool bonus, uint8_t type, bool local) {
    // Type 3, local, with bonus gives "Track_3_p_b", which then goes through
    // VNHColorblindImageName before ".png" is added. setParchment builds the same name, so change
    // the pattern in both places.
    const std::string name = platform::format("Track_%d_%s%s", int(type), local ? "p" : "o", bonus ? "_b" : "");
    return VNHTableImage(VNHColorblindImageName(name) + ".png");
}

std::shared_ptr<VNHExpeditionProgressView> VNHExpeditionProgressView::create(uint8_t type, bool local,
                                                                            const std::vector<const VNHCard*>& cards) {
    auto view = std::make_shared<VNHExpeditionProgressView>(type, local, cards);
    // Cannot move into the constructor: the helper needs shared_from_this(), which works only once
    // a shared_ptr owns the view.
    view->addAccessibilityHelper();
    return view;
}

VNHExpeditionProgressView::VNHExpeditionProgressView(uint8_t type, bool local, const std::vector<const VNHCard*>&)
    : isLocalPlayer_(local), expeditionType_(type) {
    const ImageRef parchment = parchmentImageWithBonus(false, type, local);
    const Size size = parchment ? parchment->size() : Size{56, 200};
    const double w = size.width;
    // Centres the track on its column: at the fallback width of 56, type 0 starts at 34 - 28 = 6.
    // The opponent's tracks are then nudged, by half a point (one pixel) at scale 2, otherwise by
    // a whole point for type 3 alone.
    double x = kColumnCentre[type % 5] - w / 2;
    if (!local) {
        if (Screen::mainScreen().scale() == 2.0)
            x += (type == 0 || type == 2) ? 0.5 : (type == 1 || type == 4) ? -0.5 : 0;
        else if (type == 3)
            x += 1.0;
    }
    setFrame(Rect(x, 0, w, size.height));

    // The slider bar lies on the parchment, under every mark laid on it: the
    // newest number, which it runs beside, stays readable. Its rail is drawn
    // on the side of the cards laid before, so the opponent's tracks, which
    // grow the other way, show it upside down.
    mechanicView_ = std::make_shared<ImageView>(Rect(0, 0, w, 12));
    if (auto bar = sliderBarImage(local)) mechanicView_->setImage(bar->stretchable(6, 0));
    maskedParchmentView_ = std::make_shared<View>(bounds());
    addSubview(maskedParchmentView_);
    maskedParchmentView_->addSubview(mechanicView_);
    setParchment(false);
    // Comes after both subviews are made, because it ends in adjustStateToCardsPlayed, which sets
    // the frame of mechanicView_.
    addMaskLayer();
    layer()->setShouldRasterize(true);
    layer()->setRasterizationScale(Screen::mainScreen().scale());
    setUserInteractionEnabled(false);
}

void VNHExpeditionProgressView::setParchment(bool bonus) {
    const std::string base =
        platform::format("Track_%d_%s%s", int(expeditionType_), isLocalPlayer_ ? "p" : "o", bonus ? "_b" : "");
    parchmentImageName_ = VNHColorblindImageName(base);
    // The picture goes on the view's own layer, so the mask cuts it, while the bar and the marks,
    // being subviews, lie above it.
    maskedParchmentView_->layer()->setContents(VNHTableImage(parchmentImageName_ + ".png"));
}

void VNHExpeditionProgressView::addAccessibilityHelper() {
    if (helperAdded_) return;
    helperAdded_ = true;
    const Rect b = bounds();
    // Covers the lower half for the local player and the upper half for the opponent, so the
    // helpers of two tracks sharing a column do not overlap. accessibilityFrame splits the track
    // the same way; keep the two in step.
    auto lane = std::make_shared<VNHAccessibilityHelperLaneView>(
        Rect(0, isLocalPlayer_ ? b.height() / 2 : 0, b.width(), b.height() / 2));
    lane->setProgressView(std::static_pointer_cast<VNHExpeditionProgressView>(shared_from_this()));
    addSubview(lane);
}

void VNHExpeditionProgressView::addMaskLayer() {
    const ImageRef maskImage = VNHTableImage(isLocalPlayer_ ? "parch_mask_track_3_p.png" : "parch_mask_track_3_o.png");
    const ImageRef lights = VNHTableImage("parch_highlights_track_3_o.png");
    maskLayer_ = Layer::layer();
    highlightsLayer_ = Layer::layer();
    const Size ms = maskImage ? maskImage->size() : Size{70, 224};
    const Size hs = lights ? lights->size() : Size{60, 26};
    maskLayer_->setContents(maskImage);
    if (maskImage) maskLayer_->setContentsScale(maskImage->scale());
    maskLayer_->setBounds(Rect(0, 0, ms.width, ms.height));
    // Anchor points are fractions of the layer, so dividing by the size pins the anchor to the
    // point (35, 212) of the mask picture whatever its size. Rotation, scaling and position all
    // work about that point.
    maskLayer_->setAnchorPoint(Point{35 / ms.width, 212 / ms.height});
    highlightsLayer_->setContents(lights);
    highlightsLayer_->setBounds(Rect(0, 0, hs.width, hs.height));
    highlightsLayer_->setAnchorPoint(Point{30 / hs.width, 19.5 / hs.height});
    setClipsToBounds(true);
    Transform3D t = Transform3D::identity();
    // Half a turn makes the mask extend down from its anchor instead of up, since local parchment
    // lies between its torn edge and the foot of the track.
    if (isLocalPlayer_) t = t.rotated(M_PI, 0, 0, 1);
    const bool mirrored = (!isLocalPlayer_ && expeditionType_ <= 1) || (isLocalPlayer_ && expeditionType_ >= 3);
    if (mirrored) t = t.rotated(M_PI, 0, 1, 0);
    maskLayer_->setTransform(t);
    highlightsLayer_->setTransform(t);
    // Kept without scale, so that adjustStateToCardsPlayed can start from it each time and its
    // scales do not pile up from card to card.
    maskBaseTransform_ = t;
    maskedParchmentView_->layer()->setMask(maskLayer_);
    maskLayer_->setPosition(Point{bounds().midX() + (expeditionType_ - 2.0) * 0.5,
                                  isLocalPlayer_ ? bounds().minY() : bounds().maxY()});
    maskedParchmentView_->layer()->addSublayer(highlightsLayer_);
    adjustStateToCardsPlayed();
}

double VNHExpeditionProgressView::adjustedLabelPositionForProgress(double p) {
    if (p <= 0) return p;
    // Low progress is spread out: 2 is put at 4 and 7 at 9. The middle stretch is slightly
    // compressed, with 27 staying at 27, and the last one stretches again so that 47 gives 46 and
    // 54 gives 54.
    if (p <= 7) return p == 2 ? 4 : p * 8 / 7 + 1;
    if (p < 47) return (p - 7) * 0.95 + 8;
    return (p - 47) * 8 / 7 + 46;
}

Point VNHExpeditionProgressView::centerForCurrentLabelInverted(int side) const {
    const double p = double(VNHExpeditionStack::expeditionProgressForCards(cardsPlayed_));
    // 54 is the sum of the numbers 2 to 10. For a local track of type 0, progress 27 gives a =
    // 0.5, hence x = 50 before scaling and y = 195 - 89 = 106.
    const double a = adjustedLabelPositionForProgress(p) / 54;
    const Span xs = kLabelX[side ? 1 : 0][isLocalPlayer_ ? 0 : 1][expeditionType_ % 5];
    double x = lerp(xs.from, xs.to, a);
    if (!cardsPlayed_.empty() && cardsPlayed_.back()->cardValue() == 10)
        x += side == 0 ? (isLocalPlayer_ ? -2 : 2) : (isLocalPlayer_ ? 3 : -3);
    return Point{x * widthScale(), labelYForPosition(a)};
}

double VNHExpeditionProgressView::widthScale() const { return bounds().width() / kDesignWidth; }

double VNHExpeditionProgressView::labelYForPosition(double f) const {
    const Span ys = isLocalPlayer_ ? kLocalLabelY : kOpponentLabelY;
    // Heights are not multiplied by widthScale(): only places across the track shrink with its
    // width.
    return lerp(ys.from, ys.to, f);
}

Rect VNHExpeditionProgressView::unrolledRect() const {
    // The torn edge lies about 9.5 points beyond the newest number's centre.
    const Rect b = bounds();
    const double edge = centerForCurrentLabelInverted(0).y + (isLocalPlayer_ ? -10 : 10);
    // With no cards on a 200-point local track the label sits at 195 and the edge at 185, leaving
    // a strip 15 high; at full progress the edge is at 7. The max keeps the height from going
    // negative.
    if (isLocalPlayer_) return Rect(b.minX(), edge, b.width(), std::max(0.0, b.maxY() - edge));
    return Rect(b.minX(), b.minY(), b.width(), std::max(0.0, edge - b.minY()));
}

double VNHExpeditionProgressView::maskXPositionForProgress(double t) const {
    // s measures the place down the column, 0 at the head and 1 at the foot, for both owners, so
    // one formula bends the path the same way from either end.
    const double s = isLocalPlayer_ ? 1 - t : t;
    const double k = widthScale();
    switch (expeditionType_) {
        case 0: return (38 - 10 * s) * k;
        case 1: return (isLocalPlayer_ ? 32 - 3 * s : 33 - 3 * s) * k;
        // Already in the view's own points, so unlike the other cases it is not scaled by k.
        case 2: return maskedParchmentView_->bounds().midX();
        case 3: return (isLocalPlayer_ ? 30 + s : 29 + 2 * s) * k;
        default: return (27 + 9 * s) * k;
    }
}

Rect VNHExpeditionProgressView::mechanicViewFrameForProgress(double f) const {
    // The two tables are the same spans reversed, because the owners travel the column in opposite
    // directions: type 0 has 8 at the head and -2 at the foot in both. A change to one needs the
    // matching change in the other.
    static const Span kLocalX[5] = {{-2, 8}, {-2, 4}, {0, 2}, {2, 0}, {6, 0}};
    static const Span kOpponentX[5] = {{8, -2}, {4, -2}, {2, 0}, {0, 2}, {0, 6}};
    const Span xs = (isLocalPlayer_ ? kLocalX : kOpponentX)[expeditionType_ % 5];
    const double k = widthScale();
    // The bar keeps to the newest number: from 5 points above it to 1 below
    // on the local side, 10 to 11 points above it on the opponent's.
    const double label = labelYForPosition(f);
    // Halfway up a type 0 track, f = 0.5 gives x = 3, y = 106 - 5 + 3 = 104 and width 58.5; x and
    // width are then scaled, while the height stays 12.
    if (isLocalPlayer_) return Rect(lerp(xs.from, xs.to, f) * k, label - 5 + 6 * f, lerp(60, 57, f) * k, 12);
    return Rect(lerp(xs.from, xs.to, f) * k, label - 10 - f, lerp(57, 60, f) * k, 12);
}

void VNHExpeditionProgressView::adjustStateToCardsPlayed() {
    const double p = double(VNHExpeditionStack::expeditionProgressForCards(cardsPlayed_));
    const double t = p / 54;
    const double s = isLocalPlayer_ ? 1 - t : t;
    // The mask is largest near the foot: a local track goes from 0.99 with no progress to 0.94
    // when full, the opponent's the other way.
    const Transform3D scaled = maskBaseTransform_.concat(Transform3D::makeScale(0.94 + 0.05 * s, 0.94 + 0.05 * s, 1));
    maskLayer_->setTransform(scaled);
    highlightsLayer_->setTransform(scaled);
    const Point label = centerForCurrentLabelInverted(0);
    const Point position{maskXPositionForProgress(t), label.y + (isLocalPlayer_ ? -7 : 7)};
    maskLayer_->setPosition(position);
    highlightsLayer_->setPosition(position);
    // The bar takes the adjusted position, as the label does, so the two move together; the mask's
    // x and scale above use the plain share p / 54.
    mechanicView_->setFrame(mechanicViewFrameForProgress(adjustedLabelPositionForProgress(p) / 54));
}

std::vector<ViewRef> VNHExpeditionProgressView::addViewsForCard(const VNHCard* card, bool addsBonus) {
    std::vector<ViewRef> added;
    if (!card) {
        platform::log("Warning - no card");
        return added;
    }
    ViewRef number, line, bonus;
    {
        ScopedTransaction transaction;
        // Placing new marks must not set off implicit layer animations. The transaction ends with
        // this block, so the alpha changes after it are not covered by the setting.
        Transaction::setDisableActions(true);
        // A line beside the previous number card.
        if (!cardsPlayed_.empty() && !cardsPlayed_.back()->isBet()) {
            const auto& previous = reversionDictionary_[cardsPlayed_.back()->identifier()];
            if (!previous.empty()) {
                // A number card's record begins with its number view, so front() is that number.
                // Bets leave an empty record and get no line.
                const ViewRef& previousNumber = previous.front();
                line = std::make_shared<ImageView>(
                    VNHTableImage(platform::format("parch_line_%d.png", int(expeditionType_))));
                std::vector<int> numbers;
                // Runs before the new card is appended, so it counts the earlier numbers, the
                // previous one included. Bets are skipped: after two bets and a 4, the size is 1.
                for (const VNHCard* c : cardsPlayed_)
                    if (!c->isBet()) numbers.push_back(c->cardValue());
                double d = 0;
                if (numbers.size() == 1) {
                    static const double byValue[11] = {0, 0, 6, 5, 5, 5, 4, 4, 3, 3, 0};
                    // d pulls the line back from its usual place 5 points beyond the number. After
                    // a lone 4 it is 5, putting the line level with the number; after 3 and 6 it
                    // is 3, leaving 2 points. The value is the table index, so it may not exceed
                    // 10.
                    d = byValue[numbers[0]];
                } else if (numbers.size() == 2) {
                    static const double bySecond[11] = {0, 0, 0, 5, 4, 4, 3, 3, 0, 0, 0};
                    d = bySecond[numbers[1]];
                } else if (numbers.size() == 3) {
                    d = numbers[2] == 4 ? 2 : 0;
                }
                const Point c = previousNumber->center();
                line->setCenter(isLocalPlayer_ ? Point{c.x - 23, c.y - 5 + d} : Point{c.x + 23, c.y + 5 - d});
                line->setAlpha(0);
                DWK_adjustOriginToPixelGrid(*line);
                ViewRef anchor;  // the previous card's +20, which the line goes below
                for (const ViewRef& v : previous)
                    if (v->tag() == 20) anchor = v;
                if (anchor)
                    maskedParchmentView_->insertSubviewBelow(line, anchor.get());
                else
                    maskedParchmentView_->insertSubviewAbove(line, previousNumber.get());
                viewsToDiscardOnReset_.insert(line);
            }
        }
        // Must come before the label positions below, which are worked out with the new card
        // included. The list stores raw pointers, so the cards have to outlive their stay in the
        // track.
        cardsPlayed_.push_back(card);
        if (!card->isBet()) {
            number = std::make_shared<ImageView>(VNHTableImage(
                platform::format("parch_numbers_%d_%d.png", int(expeditionType_), int(card->cardValue()))));
            number->setCenter(centerForCurrentLabelInverted(0));
            number->setAlpha(0);
            DWK_adjustOriginToPixelGrid(*number);
            maskedParchmentView_->addSubview(number);
            viewsToDiscardOnReset_.insert(number);
        }
        if (addsBonus) {
            bonus = std::make_shared<ImageView>(
                VNHTableImage(platform::format("parch_numbers_%d_+20.png", int(expeditionType_))));
            bonus->setTag(20);
            const Point side0 = centerForCurrentLabelInverted(0), side1 = centerForCurrentLabelInverted(1);
            const double k = isLocalPlayer_ ? 5.2 : 4.9;
            // A weighted mix that lies close to the far side: on a 62-point local track of type 2,
            // x values 50 and 10 give (50 + 52) / 6 = 17. The floor keeps the centre on a whole
            // point.
            bonus->setCenter(Point{std::floor((side0.x + k * side1.x) / 6), side0.y});
            bonus->setAlpha(0);
            DWK_adjustOriginToPixelGrid(*bonus);
            maskedParchmentView_->insertSubviewAbove(bonus, mechanicView_.get());  // below every other mark
            viewsToDiscardOnReset_.insert(bonus);
            setParchment(true);
            hasBonus_ = true;
        }
    }
    // The card's record: number, the previous number's line, +20, cut at the
    // first one missing.
    for (const ViewRef& v : {number, line, bonus}) {
        if (!v) break;
        added.push_back(v);
    }
    for (const ViewRef& v : {number, line, bonus})
        if (v) v->setAlpha(1);
    // Stored under the identifier for removePlayedCard, which reads a record of three views as the
    // sign that this card brought the bonus.
    reversionDictionary_[card->identifier()] = added;
    return added;
}

void VNHExpeditionProgressView::addPlayedCards(const std::vector<const VNHCard*>& cards) {
    // Index 7 is the eighth card. The index counts within this list, not within cardsPlayed_, so
    // the list has to begin with the lane's first card.
    for (size_t i = 0; i < cards.size(); ++i) addViewsForCard(cards[i], i == 7);
    adjustStateToCardsPlayed();
}

void VNHExpeditionProgressView::addPlayedCard(const VNHCard* card, bool addsBonus) {
    addViewsForCard(card, addsBonus);
    adjustStateToCardsPlayed();
}

void VNHExpeditionProgressView::removeBonusIfNeeded() {
    if (!hasBonus_) return;
    setParchment(false);
    hasBonus_ = false;
}

void VNHExpeditionProgressView::removePlayedCard(const VNHCard* card) {
    if (card) {
        auto it = reversionDictionary_.find(card->identifier());
        if (it != reversionDictionary_.end()) {
            // Number, line and +20 together mean the bonus came with this card, so the plain
            // parchment returns along with the removal of its marks.
            if (it->second.size() == 3) removeBonusIfNeeded();
            for (const ViewRef& v : it->second) {
                viewsToDiscardOnReset_.erase(v);
                v->removeFromSuperview();
            }
            reversionDictionary_.erase(it);
        }
        // Found by pointer, whereas the record above is found by identifier, so pass the same card
        // object that was added. Numbers of the remaining cards are not laid out again.
        auto pos = std::find(cardsPlayed_.begin(), cardsPlayed_.end(), card);
        if (pos != cardsPlayed_.end()) cardsPlayed_.erase(pos);
    }
    adjustStateToCardsPlayed();
}

std::vector<ViewRef> VNHExpeditionProgressView::marksOfCard(const VNHCard* card) const {
    if (!card) return {};
    // find, unlike the index operator, adds no empty record for an unknown card. The caller gets a
    // copy and can keep it after the card is removed.
    const auto it = reversionDictionary_.find(card->identifier());
    return it == reversionDictionary_.end() ? std::vector<ViewRef>{} : it->second;
}

void VNHExpeditionProgressView::resetToInitialState() {
    removeBonusIfNeeded();
    cardsPlayed_.clear();
    // Goes through the set, not the records, because a record may be cut short while the set holds
    // each mark that was laid. Mask and bar are not moved here; addPlayedCards does that even for
    // an empty list.
    for (const ViewRef& v : viewsToDiscardOnReset_) v->removeFromSuperview();
    viewsToDiscardOnReset_.clear();
    reversionDictionary_.clear();
}

std::string VNHExpeditionProgressView::accessibilityLabel() const {
    const std::string text =
        VNHLaneDescription(expeditionType_, isLocalPlayer_, opponentName_, cardsPlayed_, hasBonus_, drawPileView_.get(),
                           "FIX self.drawPileView.accessibilityLabel. Should not fail");
    // Reading the label also refreshes traits and hint, so they follow the draw pile's enabled
    // state at each query. That is why a const method casts its constness away.
    auto* self = const_cast<VNHExpeditionProgressView*>(this);
    if (drawPileView_ && drawPileView_->enabled()) {
        setAccessibilityTraits(*self, AccessibilityTrait::Button);
        setAccessibilityHint(*self, localized("ACCESS_DRAWS_CARD_FROM_DRAW_PILE"));
    } else {
        setAccessibilityTraits(*self, AccessibilityTrait::StaticText);
        setAccessibilityHint(*self, std::string());
    }
    setAccessibilityLabel(*maskedParchmentView_, text);
    return text;
}

Rect VNHExpeditionProgressView::accessibilityFrame() const {
    const Rect f = frame();
    const Rect half(f.minX(), isLocalPlayer_ ? f.minY() + f.height() / 2 : f.minY(), f.width(), f.height() / 2);
    auto parent = superview();
    // frame() is in the parent's coordinates, so the parent does the conversion. Without a parent
    // the half is returned as it is, for a local track 200 points high the part from 100 to 200.
    return parent ? parent->convertRect(half, nullptr) : half;
}
