// Reads arbitrary bytes as a match record: into a new state, and into a state
// that already holds a game (the rematch case). A record that reads is written
// again and read back: the copy must be the same game, and one more round must
// give the same bytes (the first rewrite normalises what a hostile record may
// say twice or in odd order). The sanitizers watch every read.
//
// Whole games with both players' statistics run to several KiB, so the target
// sets its own length limit and lets the length grow quickly (unless the run
// names -max_len or -len_control itself).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "model/VNHGameStateSerializationPlayerStats.h"
#include "model/VNHPlayerRecordStats.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "support/FuzzDefaults.h"

namespace {

class NoMoves : public VNHGameFlowControllerParticipant {
public:
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController&) override {}
    void gameFlowController(VNHGameFlowController&, const VNHGameMove&) override {}
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override {}
    void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override {}
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {}
};

// Fixed records: the reader's lookups, flags and adoption run, and nothing a
// record says changes them (so every input behaves the same on every run).
class Record : public VNHPlayerRecord, public VNHPlayerRecordStats {
public:
    Record(std::string id, bool me, bool computer)
        : id_(std::move(id)), me_(me), behaviour_(computer ? std::make_shared<NoMoves>() : nullptr) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return id_; }
    bool isMe() const override { return me_; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override { return behaviour_; }
    std::string twitterUserName() const override { return me_ ? "" : "@" + id_; }
    VNHPlayerStatsValues ensuredPlayerStats() override { return {}; }
    VNHPairingStatsValues pairingStatsAgainstPlayerID(const std::string&) override { return {}; }
    void handleGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats) override {
        adopted += stats.totalGames();
    }
    uint64_t adopted = 0;

private:
    std::string id_;
    bool me_;
    std::shared_ptr<VNHGameFlowControllerParticipant> behaviour_;
};

class Directory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        if (id == "L1") return me_;
        if (id == "AI:1") return persona_;
        if (id == "P") return person_;
        return nullptr;
    }
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string&) override { return random_; }

private:
    std::shared_ptr<Record> me_ = std::make_shared<Record>("L1", true, false);
    std::shared_ptr<Record> persona_ = std::make_shared<Record>("AI:1", false, true);
    std::shared_ptr<Record> person_ = std::make_shared<Record>("P", false, false);
    std::shared_ptr<Record> random_ = std::make_shared<Record>("G:RANDOM", false, false);
};

void setUpOnce() {
    static const bool done = [] {
        // Adoptions run inline on the main thread instead of piling up as posted blocks.
        platform::RunLoop::main().adoptCurrentThread();
        VNHGameServices::shared().setPlayerDirectory(std::make_shared<Directory>());
        return true;
    }();
    (void)done;
}

Bytes movesOf(const VNHGameState& game) {
    Bytes all;
    for (const auto& move : game.playLog()) {
        const Bytes b = move.binaryRepresentation();
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

bool sameGame(const VNHGameState& a, const VNHGameState& b) {
    if (a.UUID() != b.UUID() || a.rematchID() != b.rematchID() || a.mersenneSeed() != b.mersenneSeed() ||
        a.startingPlayerIndex() != b.startingPlayerIndex() || a.tutorialType() != b.tutorialType() ||
        a.drawPile() != b.drawPile() || a.expeditionDrawPiles() != b.expeditionDrawPiles() || movesOf(a) != movesOf(b) ||
        a.gamePlayers().size() != b.gamePlayers().size()) {
        return false;
    }
    for (size_t i = 0; i < a.gamePlayers().size(); ++i) {
        if (a.gamePlayers()[i]->handCards() != b.gamePlayers()[i]->handCards()) return false;
        if (a.gamePlayers()[i]->player() != b.gamePlayers()[i]->player()) return false;
    }
    return a.currentPlayer() && b.currentPlayer() && a.currentPlayer()->playerIndex() == b.currentPlayer()->playerIndex();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=16384", "-len_control=10"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    setUpOnce();
    platform::LogCapture log;  // every refused move logs a line
    // A buffer of exactly the input's size, so that any read past it is caught.
    const std::vector<uint8_t> input(bytes, bytes + size);

    if (auto read = VNHGameState::initWithBinaryRepresentation(input)) {
        if (!read->currentPlayer() || read->gamePlayers().size() != 2) __builtin_trap();
        if (auto first = read->binaryRepresentation()) {
            auto copy = VNHGameState::initWithBinaryRepresentation(*first);
            if (!copy || !sameGame(*copy, *read)) __builtin_trap();
            auto second = copy->binaryRepresentation();
            auto again = second ? VNHGameState::initWithBinaryRepresentation(*second) : nullptr;
            if (!again || again->binaryRepresentation() != second) __builtin_trap();
        }
        read->neatGameLogDescription();
        read->dictionaryRepresentation();
    }

    auto existing = std::make_shared<VNHGameState>();
    existing->basicSetupWithSeed(7);
    existing->setupForStartOfRound();
    existing->setupWithBinaryRepresentation(input);
    VNHGameState::dictionaryRepresentationFromMatchData(input);
    return 0;
}
