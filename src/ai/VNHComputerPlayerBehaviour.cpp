// The participant side of a computer player: the hand-off of a move between
// the main thread and the background queue.
#include "ai/VNHComputerPlayerBehaviour.h"

#include "model/VNHGameFlowController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace {

const char* const kWaitingForPlayerMove = "-[VNHComputerPlayerBehaviour gameFlowControllerIsWaitingForPlayerMove:]";

}  // namespace

void VNHComputerPlayerBehaviour::DEBUG_logEmoteForMove(const VNHGameMove& /*move*/, const std::string& /*reason*/,
                                                       std::vector<std::string>& /*toReasons*/) const {}

std::string VNHComputerPlayerBehaviour::behaviourClassName() const { return "VNHComputerPlayerBehaviour"; }

void VNHComputerPlayerBehaviour::gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) {
    // Both stay alive until the move is delivered, even when the screen that
    // drove the game has gone meanwhile. The flow controller travels on to
    // the main thread and is let go there, inside the delivering block's body:
    // its last owner may be this task, and the turn loop's objects are
    // released on the main thread, never while the run loop tidies up.
    std::shared_ptr<const VNHComputerPlayerBehaviour> self = shared_from_this();
    std::shared_ptr<VNHGameFlowController> flow = controller.shared_from_this();
    platform::dispatch::asyncGlobal([self, flow]() mutable {
        std::optional<VNHGameMove> move = self->calculateMoveForCurrentPlayerInGameFlowController(*flow);
        if (!move) {
            // Only a seat without cards has no move; the turn loop then waits.
            platform::logf("%s no move for %@", kWaitingForPlayerMove, self->behaviourClassName());
            platform::dispatchAsyncMain([flow = std::move(flow)]() mutable { auto released = std::move(flow); });
            return;
        }
        if (!move->isDrawCardFromDiscardPile() && move->cardDrawn()) {
            const auto& seat = move->gamePlayer();
            platform::logf("AI %@ had knowledge!", seat ? seat->playerName() : std::string("(null)"));
        }
        platform::dispatchAsyncMain([flow = std::move(flow), move = std::move(*move)]() mutable {
            auto controller = std::move(flow);
            controller->applyGameMove(std::move(move));
        });
    });
}
