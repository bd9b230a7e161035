// VNHGameProgressStatisticsView: the end-of-game sheet's score graph. It
// reveals the course of the score difference from left to right, point by
// point, while a label rides along the curve with the local player's lead and
// the emoticons sent with the moves pop up beside it. A tap makes the rest of
// the graph appear at once.
//
// Each graph keeps its own step routine, so two graphs on screen draw side by
// side without taking over each other's steps.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/base/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHGameState;

class VNHGameProgressStatisticsView : public platform::ui::View {
public:
    static std::shared_ptr<VNHGameProgressStatisticsView> gameProgressStatisticsView(const platform::ui::Rect& frame);
    explicit VNHGameProgressStatisticsView(const platform::ui::Rect& frame);
    const char* className() const override { return "VNHGameProgressStatisticsView"; }

    void setGameState(const VNHGameState& gameState);
    // The two labels are the sheet's; the graph does not touch them.
    void animateWithOpponentScoreLabel(const std::shared_ptr<platform::ui::Label>& opponentScoreLabel,
                                       const std::shared_ptr<platform::ui::Label>& myScoreLabel,
                                       std::function<void(bool finished)> completion);
    // The remaining points are drawn without duration.
    void skipAnimation() { shouldSkipAnimation_ = true; }

    // Time per point for a graph of n points.
    static double durationPerPoint(size_t pointCount);

    bool shouldSkipAnimation() const { return shouldSkipAnimation_; }
    const platform::Value& gameStateGraphicMetaData() const { return metaData_; }
    const std::shared_ptr<platform::ui::ImageView>& statisticsGraphicImageView() const { return graphView_; }
    const std::shared_ptr<platform::ui::Label>& scoreDiffLabel() const { return scoreDiffLabel_; }
    // The emoticon markers added so far, in order.
    const std::vector<std::shared_ptr<platform::ui::ImageView>>& markers() const { return markers_; }
    // Points drawn so far.
    size_t stepsTaken() const { return stepIndex_; }

private:
    void build();
    std::weak_ptr<VNHGameProgressStatisticsView> weakSelf() {
        return std::static_pointer_cast<VNHGameProgressStatisticsView>(shared_from_this());
    }
    void step(bool previousFinished);
    void showPoint(const platform::Value& point);
    // The riding label's frame when it stands on the point.
    platform::ui::Rect scoreDiffLabelFrameAt(platform::ui::Point p) const;

    bool shouldSkipAnimation_ = false;
    std::shared_ptr<platform::ui::ImageView> zeroLineView_, graphView_;
    std::shared_ptr<platform::ui::Label> scoreDiffLabel_;
    platform::Value metaData_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> markers_;
    // The running drawing: its points, the step counter, the time per point,
    // the graph's frame when it started and the caller's completion.
    std::vector<platform::Value> points_;
    size_t stepIndex_ = 0;
    double stepDuration_ = 0.2;
    platform::ui::Rect graphFrame_;
    platform::ui::Rect finalLabelFrame_;
    std::function<void(bool)> completion_;
};
