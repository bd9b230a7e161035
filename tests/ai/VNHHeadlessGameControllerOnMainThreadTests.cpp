// Headless games with the global queue's work run on the main thread (as the
// arena plays them): the same participant path, the same moves as with the
// workers, every calculation on the main thread and none inside the request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ai/AiTestSupport.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "ai/VNHHeadlessGameController.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

namespace {

// The base persona, noting where and when it calculates.
class WatchedBehaviour : public VNHComputerPlayerBehaviour {
public:
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override {
        inRequest_ = true;
        VNHComputerPlayerBehaviour::gameFlowControllerIsWaitingForPlayerMove(controller);
        inRequest_ = false;
    }
    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override {
        ++calculations;
        if (std::this_thread::get_id() != mainThread_) ++offMainThread;
        if (inRequest_) ++insideRequest;
        return VNHComputerPlayerBehaviour::calculateMoveForCurrentPlayerInGameFlowController(controller);
    }

    mutable std::atomic<int> calculations{0}, offMainThread{0}, insideRequest{0};

private:
    std::thread::id mainThread_ = std::this_thread::get_id();
    std::atomic<bool> inRequest_{false};
};

class HeadlessOnMainThreadTest : public testsupport::VirtualClockTest {
protected:
    std::string playedMoves(const std::shared_ptr<VNHPlayerRecord>& first,
                            const std::shared_ptr<VNHPlayerRecord>& second, uint32_t seed, bool onMainThread) {
        auto controller = VNHHeadlessGameController::headlessGameControllerForPlayer(first, second, seed);
        bool finished = false;
        controller->setDidFinishGameCompletionBlock([&](VNHHeadlessGameController&) { finished = true; });
        platform::srandom(seed);
        if (onMainThread) {
            platform::dispatch::GlobalQueueOnMainThread scope;
            controller->playGame();
            // No other thread takes part: draining the main queue plays the game out.
            loop().drain();
        } else {
            controller->playGame();
            loop().runUntil([&] { return finished; }, 20.0);
        }
        EXPECT_TRUE(finished) << "seed " << seed;
        std::string text;
        for (const auto& move : controller->gameFlowController()->gameState()->playLog()) {
            for (uint8_t byte : move.binaryRepresentation()) text += std::to_string(byte) + ",";
        }
        return text;
    }

    aitest::ScopedComputerPlayers players;
};

TEST_F(HeadlessOnMainThreadTest, PlaysTheSameMovesAsWithTheWorkersEachCalculationOnTheMainThreadAfterItsRequest) {
    auto watched = std::make_shared<WatchedBehaviour>();
    auto record = std::make_shared<VNHComputerPlayerRecord>("AI:1", "Watched", watched);
    for (uint32_t seed : {3u, 17u}) {
        SCOPED_TRACE(seed);
        const std::string withWorkers = playedMoves(record, players.record("AI:L1"), seed, false);
        EXPECT_GT(watched->offMainThread, 0);
        const int before = watched->calculations;
        // With the workers a calculation may well start before its request returns.
        watched->offMainThread = 0;
        watched->insideRequest = 0;
        const std::string onMainThread = playedMoves(record, players.record("AI:L1"), seed, true);
        EXPECT_EQ(onMainThread, withWorkers);
        EXPECT_GT(watched->calculations, before);
        EXPECT_EQ(watched->offMainThread, 0);
        EXPECT_EQ(watched->insideRequest, 0);
    }
}

}  // namespace
