// A report's move log, with a stepper choosing how many moves to take back
// and the move that is then next; leaving the screen writes the report back
// to its file. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/ViewController.h"
#include "screens/VNHAIBugReport.h"

namespace platform::ui {
class Label;
class Stepper;
class TextView;
}  // namespace platform::ui

class VNHAIBugReportDetailViewController : public platform::ui::ViewController {
public:
    const char* className() const override { return "VNHAIBugReportDetailViewController"; }

    const std::shared_ptr<VNHAIBugReport>& bugReport() const { return bugReport_; }
    void setBugReport(std::shared_ptr<VNHAIBugReport> report);

    const std::shared_ptr<platform::ui::Label>& O_nextMoveLabel() const { return nextMoveLabel_; }
    const std::shared_ptr<platform::ui::Label>& O_rewindMovesCountLabel() const { return countLabel_; }
    const std::shared_ptr<platform::ui::TextView>& O_moveLogTextView() const { return logView_; }
    const std::shared_ptr<platform::ui::Stepper>& O_rewindMoveStepper() const { return stepper_; }

    void loadView() override;
    void viewDidLoad() override;
    void stepperValueChanged();
    void update();
    // Writes the report back to its file (a failure is only logged), then closes.
    bool dismissViewControllerAction();

    // The play-log index of the move shown as next: with n moves and m to take
    // back, n − m − 1, or the move before it when that one is no computer
    // seat's; nothing when the log is too short for either.
    static std::optional<size_t> nextMoveIndex(const VNHGameState& state, int32_t movesToRewind);

private:
    void configureStepper();
    std::shared_ptr<VNHAIBugReport> bugReport_;
    std::shared_ptr<platform::ui::Label> nextMoveLabel_;
    std::shared_ptr<platform::ui::Label> countLabel_;
    std::shared_ptr<platform::ui::TextView> logView_;
    std::shared_ptr<platform::ui::Stepper> stepper_;
};
