/*
 * Plays a game between two seated records by answering applied moves and new rounds with
 * continueGame(). The factory deals and seats first, then ties this controller and the flow
 * controller together; playGame() gives the first push. The end of a round does not continue the
 * game: it runs the completion block and then, when asked, logs the game and tests its binary
 * record.
 */
#include "ai/VNHHeadlessGameController.h"

#include "platform/base/Log.h"

namespace {

const char* const kGameRoundDidEnd = "-[VNHHeadlessGameController gameFlowControllerGameRoundDidEnd:]";
const char* const kSameDescription = "--> description was the same! awesomeness <---";

}  // namespace

std::shared_ptr<VNHHeadlessGameController> VNHHeadlessGameController::headlessGameControllerForPlayer(
    std::shared_ptr<VNHPlayerRecord> player, std::shared_ptr<VNHPlayerRecord> againstPlayer) {
    return make(std::move(player), std::move(againstPlayer), std::nullopt);
}

std::shared_ptr<VNHHeadlessGameController> VNHHeadlessGameController::headlessGameControllerForPlayer(
    std::shared_ptr<VNHPlayerRecord> player, std::shared_ptr<VNHPlayerRecord> againstPlayer, uint32_t seed) {
    return make(std::move(player), std::move(againstPlayer), seed);
}

std::shared_ptr<VNHHeadlessGameController> VNHHeadlessGameController::make(
    std::shared_ptr<VNHPlayerRecord> player, std::shared_ptr<VNHPlayerRecord> againstPlayer,
    std::optional<uint32_t> seed) {
    // Must be owned by a shared_ptr: the round-end callback calls shared_from_this(), which throws
    // on an object that has no such owner.
    auto controller = std::make_shared<VNHHeadlessGameController>();
    auto game = std::make_shared<VNHGameState>();
    // The presence of the optional decides, not its value, so 0 is a seed like any other.
    if (seed) {
        game->basicSetupWithSeed(*seed);
        game->setupForStartOfRound();
    } else {
        game->setupRandomGame();
    }
    if (auto opponent = game->opponentGamePlayer()) opponent->setPlayer(std::move(againstPlayer));
    if (auto mine = game->myGamePlayer()) {
        mine->setIsLocal(false);
        mine->setPlayer(std::move(player));
    }
    auto flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(std::move(game));
    flow->setLocalParticipant(controller);
    controller->gameFlowController_ = std::move(flow);
    return controller;
}

void VNHHeadlessGameController::playGame() {
    if (gameFlowController_) gameFlowController_->continueGame();
}

void VNHHeadlessGameController::gameFlowController(VNHGameFlowController& controller, const VNHGameMove& /*move*/) {
    const auto& game = controller.gameState();
    // With a limit of 200, the game is closed at the first applied move that finds 200 or more
    // entries in the log. A round that has already finished is not marked closed, and
    // continueGame() follows either way.
    if (game && moveLimit_ > 0 && game->playLog().size() >= moveLimit_ && !game->roundFinished()) {
        game->setRematchState(RematchStateClosed);
    }
    controller.continueGame();
}

void VNHHeadlessGameController::gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) {
    controller.continueGame();
}

VNHHeadlessGameController::RoundTrip VNHHeadlessGameController::roundTrip(const VNHGameState& gameState) {
    RoundTrip trip;
    trip.originalDescription = gameState.neatGameLogDescription();
    std::shared_ptr<VNHGameState> loaded;
    if (auto record = gameState.binaryRepresentation()) loaded = VNHGameState::initWithBinaryRepresentation(*record);
    trip.loadedDescription = loaded ? loaded->neatGameLogDescription() : std::string("(null)");
    // A failed load never counts as the same, even if the original text itself read "(null)".
    trip.same = loaded && trip.loadedDescription == trip.originalDescription;
    return trip;
}

void VNHHeadlessGameController::gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) {
    // The completion block may let go of this controller.
    auto keepAlive = shared_from_this();
    if (didFinishGameCompletionBlock_) {
        // Called through a copy, so the block may replace the member while it runs. Clearing the
        // member afterwards keeps it from running again and releases what it captured, such as a
        // reference to this controller.
        CompletionBlock block = didFinishGameCompletionBlock_;
        block(*this);
        didFinishGameCompletionBlock_ = nullptr;
    }
    // Tested after the block, which can therefore still switch printing on or off.
    // roundTripWasSame() does not yet show this round's check while the block runs.
    if (!shouldPrintGameLog_ || !controller.gameState()) return;
    const RoundTrip trip = roundTrip(*controller.gameState());
    roundTripWasSame_ = trip.same;
    platform::logf("%s \n%@", kGameRoundDidEnd, trip.originalDescription);
    platform::logf("%s loadedGameState: %@", kGameRoundDidEnd, trip.same ? std::string(kSameDescription) : trip.loadedDescription);
}
