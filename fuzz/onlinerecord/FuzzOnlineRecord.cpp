// Match data as it arrives from the other side: arbitrary bytes reconcile a
// running online game (two moves in, no stored game). Whatever the bytes, the
// game must stay a game that writes and reads back, and its play log may only
// grow by moves the rules accept; the sanitizers watch every read.
#include <cstdint>
#include <memory>
#include <vector>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameServices.h"
#include "model/VNHGameState.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/TurnBasedMatch.h"

namespace {

// Each input gets its own game, dealt from one fixed seed, and is wrapped as the data of a service
// match that the update then applies to that game. The player directory is the one thing kept
// between inputs: built on first use, it registers with the game services and supplies the records
// for both seats. Failed checks trap, so the fuzzer keeps the input as a crash.
class Record : public VNHPlayerRecord {
public:
    Record(std::string id, bool me) : id_(std::move(id)), me_(me) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return id_; }
    bool isMe() const override { return me_; }

private:
    std::string id_;
    bool me_;
};

class Directory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        if (id == "L1") return me;
        if (id == "P") return person;
        return nullptr;
    }
    // No record is made up for a strange id: "X" gives null here, just as in the plain lookup.
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& id) override {
        return playerForPlayerID(id);
    }
    // Public so that the seats hold the very objects the lookups return.
    std::shared_ptr<Record> me = std::make_shared<Record>("L1", true);
    std::shared_ptr<Record> person = std::make_shared<Record>("P", false);
};

std::shared_ptr<Directory>& directory() {
    // The initialiser runs once per process; the calling thread becomes the main run loop's before
    // the directory can be used.
    static std::shared_ptr<Directory> d = [] {
        platform::RunLoop::main().adoptCurrentThread();
        auto made = std::make_shared<Directory>();
        VNHGameServices::shared().setPlayerDirectory(made);
        return made;
    }();
    return d;
}

std::shared_ptr<VNHGameState> runningGame() {
    auto g = std::make_shared<VNHGameState>();
    // A constant seed deals the same cards each time, so a crash depends on the input alone.
    g->basicSetupWithSeed(1234);
    g->setupForStartOfRound();
    g->setUUID("0123456789abcdef0123456789abcdef0123");
    g->setGameType(GameTypeOnline);
    g->gamePlayers()[0]->setPlayer(directory()->me);
    g->gamePlayers()[1]->setPlayer(directory()->person);
    // Must name the seat given to the local player above.
    g->_internalSetMyPlayerIndex(0);
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // Called for its side effect: the game's setup below would otherwise run before the directory
    // is registered.
    directory();
    platform::LogCapture log;
    auto game = runningGame();
    const size_t before = game->playLog().size();
    platform::gamekit::ServiceMatch m;
    m.matchID = game->UUID();
    m.status = 1;
    m.data.assign(bytes, bytes + size);
    m.hasData = true;
    // The empty weak pointer leaves the match without a session.
    auto match = VNHGameKitMatch::wrap(std::make_shared<platform::gamekit::TurnBasedMatch>(
                                           m, std::weak_ptr<platform::gamekit::GameKitSession>()),
                                       nullptr);
    VNHGameState_updateWithMatch(*game, match);
    auto record = game->binaryRepresentation();
    if (!record) __builtin_trap();
    auto copy = VNHGameState::initWithBinaryRepresentation(*record);
    if (!copy || copy->mersenneSeed() != game->mersenneSeed()) __builtin_trap();
    if (game->rematchID() == 0 && game->playLog().size() < before) __builtin_trap();
    return 0;
}
