/*
 * Shows the move log of one bug report and lets a stepper pick how many moves to take back. The
 * chosen count lives in the report: configureStepper clamps it and sets the stepper from it,
 * stepperValueChanged stores each new value there, and update redraws the labels and the log from
 * it. The report's file stays as it was until dismissViewControllerAction writes it.
 */
#include "screens/VNHAIBugReportDetailViewController.h"

#include <algorithm>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/ui/Color.h"
#include "platform/ui/Label.h"
#include "platform/ui/Stepper.h"
#include "platform/ui/TextView.h"

using namespace platform::ui;

void VNHAIBugReportDetailViewController::setBugReport(std::shared_ptr<VNHAIBugReport> report) {
    bugReport_ = std::move(report);
    // Before the view is loaded the report is only stored; viewDidLoad then runs the same two
    // steps.
    if (isViewLoaded()) {
        configureStepper();
        update();
    }
}

void VNHAIBugReportDetailViewController::loadView() {
    auto view = std::make_shared<View>(Rect(0, 0, 320, 480));
    view->setBackgroundColor(Color::white(0.95));
    logView_ = std::make_shared<TextView>(Rect(10, 100, 300, 370));
    logView_->setEditable(false);
    nextMoveLabel_ = std::make_shared<Label>(Rect(10, 60, 300, 30));
    countLabel_ = std::make_shared<Label>(Rect(10, 20, 60, 30));
    stepper_ = std::make_shared<Stepper>(Rect(200, 20, 94, 29));
    // Held weakly because the controller owns the stepper and the stepper keeps this closure; a
    // strong reference would keep both alive for good.
    std::weak_ptr<VNHAIBugReportDetailViewController> weak =
        std::static_pointer_cast<VNHAIBugReportDetailViewController>(shared_from_this());
    stepper_->addTarget(this, [weak](Control&, const Event*) { if (auto self = weak.lock()) self->stepperValueChanged(); },
                        ControlEvent::ValueChanged);
    for (ViewRef v : {ViewRef(logView_), ViewRef(nextMoveLabel_), ViewRef(countLabel_), ViewRef(stepper_)})
        view->addSubview(v);
    setView(view);
}

void VNHAIBugReportDetailViewController::viewDidLoad() {
    configureStepper();
    update();
}

void VNHAIBugReportDetailViewController::configureStepper() {
    if (!bugReport_ || !stepper_) return;
    auto state = bugReport_->gameState();
    const size_t moves = state ? state->playLog().size() : 0;
    // The stepper stays within the log, and so does a stored count from outside.
    stepper_->setMinimumValue(0);
    // Signed arithmetic, since size_t would wrap for fewer than two moves: a log of 10 gives a
    // maximum of 8, a log of 1 or 0 gives 0.
    stepper_->setMaximumValue(double(std::max<int64_t>(0, int64_t(moves) - 2)));
    bugReport_->movesToRewind = bugReport_->clampedMovesToRewind(moves);
    stepper_->setValue(bugReport_->movesToRewind);
}

void VNHAIBugReportDetailViewController::stepperValueChanged() {
    if (!bugReport_) return;
    bugReport_->movesToRewind = int32_t(stepper_->value());
    update();
}

std::optional<size_t> VNHAIBugReportDetailViewController::nextMoveIndex(const VNHGameState& state, int32_t movesToRewind) {
    const auto& log = state.playLog();
    // With 10 moves and 3 to take back, i is 6. The result is 6 when that move's seat is an AI,
    // otherwise 5.
    const int64_t i = int64_t(log.size()) - int64_t(movesToRewind) - 1;
    if (i < 0 || i >= int64_t(log.size())) return std::nullopt;
    const auto& seat = log[size_t(i)].gamePlayer();
    if (seat && seat->isAI()) return size_t(i);
    // Move 0 has no earlier move to fall back on.
    if (i == 0) return std::nullopt;
    return size_t(i - 1);
}

void VNHAIBugReportDetailViewController::update() {
    if (!bugReport_ || !logView_) return;
    auto state = bugReport_->gameState();
    logView_->setText(state ? state->neatGameLogDescription() : "");
    countLabel_->setText(std::to_string(bugReport_->movesToRewind));
    const auto index = state ? nextMoveIndex(*state, bugReport_->movesToRewind) : std::nullopt;
    nextMoveLabel_->setText(index ? state->playLog()[*index].neatLogDescription() : "");
}

bool VNHAIBugReportDetailViewController::dismissViewControllerAction() {
    bool written = false;
    if (bugReport_) {
        written = platform::writeFileAtomically(bugReport_->path, bugReport_->binaryRepresentation());
        if (!written)
            platform::logf("%s failed to write to file %@", "-[VNHAIBugReportDetailViewController dismissViewControllerAction]",
                           bugReport_->path);
    }
    // The screen closes even after a failed write; the return value carries the outcome.
    dismissViewControllerAnimated(true);
    return written;
}
