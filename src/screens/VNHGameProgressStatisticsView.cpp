#include "screens/VNHGameProgressStatisticsView.h"

#include <algorithm>
#include <cmath>

#include "foundation_ui/DWKUIFontAdditions.h"
#include "model/VNHGameState.h"
#include "platform/base/Format.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Image.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Transaction.h"
#include "players/VNHGameState+ProgressImage.h"

using namespace platform::ui;

namespace {

const Color kStatisticsInk{0.44, 0.14, 0.04, 1.0};
// Half an emoticon marker; the riding label's longest text ("+100") and half a marker.
constexpr double kFirstPointRoom = 12;
constexpr double kLastPointRoom = 28;

std::string signedText(int64_t value) { return platform::format("%+ld", long(value)); }

void withoutActions(const std::function<void()>& block) {
    ScopedTransaction transaction;
    Transaction::setDisableActions(true);
    block();
}

}  // namespace

std::shared_ptr<VNHGameProgressStatisticsView> VNHGameProgressStatisticsView::gameProgressStatisticsView(const Rect& frame) {
    auto view = std::make_shared<VNHGameProgressStatisticsView>(frame);
    view->build();
    return view;
}

VNHGameProgressStatisticsView::VNHGameProgressStatisticsView(const Rect& frame) : View(frame) {}

void VNHGameProgressStatisticsView::build() {
    setBackgroundColor(std::nullopt);
    setOpaque(false);
    const Rect b = bounds();
    // Room on the left for the emoticons of the first moves, and on the right
    // for the label riding on the last point and the last move's emoticon,
    // which would otherwise be cut at the edges.
    const double graphWidth = std::max(0.0, b.width() - kFirstPointRoom - kLastPointRoom);
    zeroLineView_ = std::make_shared<ImageView>(Rect(kFirstPointRoom, std::floor(b.midY()), graphWidth, 1));
    zeroLineView_->setBackgroundColor(Color{0.44, 0.21, 0.04, 0.5});
    addSubview(zeroLineView_);
    graphView_ = std::make_shared<ImageView>(Rect(kFirstPointRoom, 0, graphWidth, b.height()));
    // The picture is not scaled and hangs from the left edge: a narrower view shows less of the graph.
    graphView_->setContentMode(ContentMode::Left);
    addSubview(graphView_);
    scoreDiffLabel_ = std::make_shared<Label>(Rect(0, 0, 40, 16));
    scoreDiffLabel_->setFont(gameFontOfSize(12));
    scoreDiffLabel_->setTextColor(kStatisticsInk);
    scoreDiffLabel_->setBackgroundColor(std::nullopt);
    setIsAccessibilityElement(*scoreDiffLabel_, false);
    addSubview(scoreDiffLabel_);
    std::weak_ptr<VNHGameProgressStatisticsView> weak = weakSelf();
    auto tap = std::make_shared<TapGestureRecognizer>();
    tap->addTarget(this, [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->skipAnimation();
    });
    addGestureRecognizer(tap);
}

double VNHGameProgressStatisticsView::durationPerPoint(size_t n) {
    if (n == 0) return 0.2;
    return std::min(std::max(2.0 / double(n), 0.05), 0.2);
}

void VNHGameProgressStatisticsView::setGameState(const VNHGameState& gameState) {
    setNeedsDisplay();
    platform::Value meta;
    auto image = VNHGameState_gameProgressImageWithRect(gameState, graphView_->bounds(), &meta);
    metaData_ = meta;
    graphView_->setImage(image);
    graphView_->setClipsToBounds(true);
    graphView_->setHidden(true);
    const auto me = gameState.myGamePlayer();
    const auto opponent = gameState.opponentGamePlayer();
    scoreDiffLabel_->setText(signedText((me ? me->currentScore() : 0) - (opponent ? opponent->currentScore() : 0)));
    scoreDiffLabel_->setHidden(true);
    scoreDiffLabel_->layer()->setAnchorPoint({0, 0.5});
}

void VNHGameProgressStatisticsView::animateWithOpponentScoreLabel(const std::shared_ptr<Label>&, const std::shared_ptr<Label>&,
                                                                  std::function<void(bool finished)> completion) {
    graphFrame_ = graphView_->frame();
    const Rect f = graphFrame_;
    withoutActions([&] {
        graphView_->setHidden(false);
        graphView_->setFrame(Rect(f.origin.x, f.origin.y, 0, f.size.height));
        scoreDiffLabel_->setCenter({f.origin.x, graphView_->frame().midY()});
        scoreDiffLabel_->setHidden(false);
        scoreDiffLabel_->setText("0");
    });
    points_.clear();
    if (const auto* array = metaData_["pointsArray"].asArray()) points_.assign(array->begin(), array->end());
    stepDuration_ = durationPerPoint(points_.size());
    // Where the label comes to rest: the emoticons keep clear of it.
    finalLabelFrame_ = Rect();
    if (!points_.empty()) {
        const platform::Value& last = points_.back()["dataPoint"];
        finalLabelFrame_ = scoreDiffLabelFrameAt(
            convertPointFromView(Point{last["x"].doubleValue(), last["y"].doubleValue()}, graphView_.get()));
    }
    stepIndex_ = 0;
    completion_ = std::move(completion);
    step(true);
}

void VNHGameProgressStatisticsView::step(bool previousFinished) {
    if (stepIndex_ >= points_.size()) {
        // The answer is read when the queued call runs: a skip in between turns it into NO.
        std::weak_ptr<VNHGameProgressStatisticsView> weak = weakSelf();
        auto completion = completion_;
        platform::dispatchAsyncMain([weak, completion] {
            auto self = weak.lock();
            if (completion) completion(self ? !self->shouldSkipAnimation_ : true);
        });
        shouldSkipAnimation_ = false;
        return;
    }
    if (!previousFinished) shouldSkipAnimation_ = true;
    const platform::Value point = points_[stepIndex_++];
    std::weak_ptr<VNHGameProgressStatisticsView> weak = weakSelf();
    const double duration = shouldSkipAnimation_ ? 0.0 : stepDuration_;
    View::animateWithDuration(duration, 0.0, ViewAnimationOption::CurveLinear, [weak, point] {
        if (auto self = weak.lock()) self->showPoint(point);
    });
    // The next point follows when this one has been drawn; a graph that has
    // left the window meanwhile draws the rest without duration.
    auto next = [weak] {
        if (auto self = weak.lock()) self->step(self->window() != nullptr);
    };
    if (duration > 0)
        platform::dispatchAfterMain(duration, next);
    else
        platform::dispatchAsyncMain(next);
}

void VNHGameProgressStatisticsView::showPoint(const platform::Value& point) {
    const Rect f = graphFrame_;
    const platform::Value& dataPoint = point["dataPoint"];
    const Point inGraph{dataPoint["x"].doubleValue(), dataPoint["y"].doubleValue()};
    graphView_->setFrame(Rect(f.origin.x, f.origin.y, inGraph.x, f.size.height));
    const Point p = convertPointFromView(inGraph, graphView_.get());
    const int64_t scoreDiff = point["scoreDiff"].integerValue();
    const Rect labelFrame = scoreDiffLabelFrameAt(p);
    scoreDiffLabel_->setCenter({p.x, labelFrame.midY()});
    scoreDiffLabel_->setText(signedText(-scoreDiff));
    const uint8_t emoticon = uint8_t(point["emoticonType"].integerValue() & 0xFF);
    if (emoticon == 0) return;
    std::shared_ptr<ImageView> marker;
    withoutActions([&] {
        marker = std::make_shared<ImageView>(Image::named(VNHGameState::imageForGameStateMoveEmoticon(emoticon)));
        marker->setTransform(AffineTransform::makeScale(0.75, 0.75));
        const double zeroY = f.midY();
        // A curve close to the top or bottom edge would push its emoticon
        // partly out of the view, which the sheet cuts off: it stays whole.
        const double height = marker->bounds().height() * 0.75;
        if (point["isMe"].boolValue()) {
            // The local player's emoticons stand above the curve, and never below the zero line.
            marker->layer()->setAnchorPoint({0.5, 1});
            marker->setCenter({p.x, std::max(height, scoreDiff >= 1 ? zeroY - 2 : p.y - 2)});
        } else {
            marker->layer()->setAnchorPoint({0.5, 0});
            marker->setCenter({p.x, std::min(bounds().height() - height, scoreDiff < 0 ? zeroY + 2 : p.y + 2)});
        }
    });
    // Emoticons of moves close together would cover each other, and those of
    // the last moves the label: each stands clear of the others and of the
    // label, at its own place or else at the nearest free one a marker's
    // height further from the zero line (on its sender's side) or a marker's
    // width aside. One that finds no room inside the graph is left out.
    const bool mine = point["isMe"].boolValue();
    const Point home = marker->center();
    const double stepX = marker->frame().width() + 1, stepY = marker->frame().height() + 1;
    std::vector<Point> places;
    for (int out = 0; out <= 6; ++out)
        for (int aside = -3; aside <= 3; ++aside)
            places.push_back({home.x + aside * stepX, home.y + (mine ? -out : out) * stepY});
    std::stable_sort(places.begin(), places.end(), [&](const Point& a, const Point& b) {
        return std::hypot(a.x - home.x, a.y - home.y) < std::hypot(b.x - home.x, b.y - home.y);
    });
    const Rect inside = bounds().insetBy(-0.01, -0.01);
    bool clear = false;
    for (const Point& place : places) {
        withoutActions([&] { marker->setCenter(place); });
        const Rect at = marker->frame();
        if (!inside.contains(at)) continue;
        const bool taken = finalLabelFrame_.insetBy(-1, -1).intersects(at) ||
                           std::any_of(markers_.begin(), markers_.end(),
                                       [&](const auto& other) { return other->frame().insetBy(-1, -1).intersects(at); });
        if (!taken) {
            clear = true;
            break;
        }
    }
    if (!clear) return;
    withoutActions([&] {
        marker->setAlpha(0);
        addSubview(marker);
    });
    marker->setAlpha(1);
    markers_.push_back(marker);
}

Rect VNHGameProgressStatisticsView::scoreDiffLabelFrameAt(Point p) const {
    // Near the top or bottom edge the label stays whole inside the view; it
    // hangs from its left middle.
    const Rect b = scoreDiffLabel_->bounds();
    const double half = b.height() / 2;
    const double y = std::clamp(p.y, half, std::max(half, bounds().height() - half));
    return Rect(p.x, y - half, b.width(), b.height());
}
