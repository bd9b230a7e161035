// Writes the seed corpora of the record fuzzers from real games: match records
// of a fresh, a running, a finished and a tutorial game (with player records,
// flags and statistics snapshots), the same game in the two older play-log
// forms, and a few player statistics records.
//
//   make_record_seeds <match-record dir> <stats-record dir>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "model/VNHGameStateSerializationPlayerStats.h"

namespace {

// Only the ids matter to a record; they are the ones the fuzzer's directory knows.
class Record : public VNHPlayerRecord {
public:
    Record(std::string id, bool me) : id_(std::move(id)), me_(me) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return id_; }
    bool isMe() const override { return me_; }
    std::string twitterUserName() const override { return me_ ? "" : "@" + id_; }

private:
    std::string id_;
    bool me_;
};

void write(const std::string& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::printf("%s/%s: %zu bytes\n", dir.c_str(), name.c_str(), bytes.size());
}

// A game dealt from the seed. Its identifier is made from the seed and the
// rematch id, not drawn, so that the seeds come out the same at every run.
std::shared_ptr<VNHGameState> dealt(uint32_t seed, uint16_t rematchID = 0) {
    auto game = std::make_shared<VNHGameState>();
    char uuid[37];
    std::snprintf(uuid, sizeof uuid, "5eed5eed-%04x-4000-8000-0000%08x", unsigned(rematchID), unsigned(seed));
    game->setUUID(uuid);
    game->setRematchID(rematchID);
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    return game;
}

// Random moves the rules allow: a hand card played when its expedition takes
// it, else discarded; drawn from the draw pile or now and then from another
// colour's discard pile.
void play(VNHGameState& game, int moves, std::mt19937& rng) {
    for (int i = 0; (moves < 0 || i < moves) && !game.roundFinished(); ++i) {
        const auto seat = game.currentPlayer();
        const VNHCard* card = seat->handCards()[rng() % seat->handCards().size()];
        std::optional<VNHGameMove> move;
        if (rng() % 2) move = game.proposedMoveForPlayCard(card, seat);
        if (!move) move = game.proposedMoveForDiscardCard(card, seat);
        const auto type = uint8_t(rng() % VNHExpeditionTypeCount);
        const auto& pile = game.expeditionDrawPiles()[type];
        if (rng() % 3 == 0 && !pile.empty() && (move->isPlayMove() || card->expeditionType() != type)) {
            move->setCardDrawn(pile.back());
            move->setIsDrawCardFromDiscardPile(true);
        }
        game.addCardDrawnToMoveIfNecessary(*move);
        move->setEmoticonType(uint8_t(rng() % 10));
        game.applyGameMove(*move, true);
    }
}

Bytes chunk(uint8_t tag, const Bytes& payload) { return DWK_dataByAddingUInt16LengthPrefixAndByteTag(payload, tag); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The game's record with its play log in an older form.
Bytes withPlayLog(const VNHGameState& game, uint8_t tag, bool lengthByte, size_t moveLength) {
    Bytes log;
    if (lengthByte) log.push_back(uint8_t(moveLength));
    for (const auto& move : game.playLog()) {
        const Bytes b = move.binaryRepresentation();
        log.insert(log.end(), b.begin(), b.begin() + std::ptrdiff_t(moveLength));
    }
    const Bytes gameChunk = chunk(VNHGameState::MatchRecordTagGame,
                                  concat({chunk(VNHGameState::MatchRecordTagMeta, game.binaryMetaDataRepresentation()),
                                          chunk(VNHGameState::MatchRecordTagPlayers, game.binaryGamePlayersRepresentation()),
                                          chunk(tag, log)}));
    return chunk(VNHGameState::MatchRecordTagVersion, gameChunk);
}

std::shared_ptr<VNHGameStateSerializationPlayerStats> snapshot(const std::string& id, const std::string& opponent, int n) {
    auto s = std::make_shared<VNHGameStateSerializationPlayerStats>();
    s->setPlayerID(id);
    s->setOpponentPlayerID(opponent);
    s->setTotalScore(1000 * n - 77);
    s->setTotalWin(3 * n);
    s->setTotalTie(n);
    s->setTotalLoss(2 * n);
    s->setCurrentSkillFixedPoint(int16_t(400 + n));
    s->setSkillChangeHistory(int16_t(0x2DB));
    s->setPairingTotalLocalScore(50 * n);
    s->setPairingTotalOpponentScore(-20 * n);
    s->setPairingTotalWin(n);
    s->setPairingTotalTie(1);
    s->setPairingTotalLoss(2);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <match-record dir> <stats-record dir>\n", argv[0]);
        return 2;
    }
    const std::string matchDir = argv[1];
    const std::string statsDir = argv[2];
    // The players' records carry the language; the caller's locale must not.
    platform::Bundle::main().setPreferredLocalizations({"en"});
    std::mt19937 rng(1);
    auto me = std::make_shared<Record>("L1", true);
    auto persona = std::make_shared<Record>("AI:1", false);
    auto person = std::make_shared<Record>("P", false);

    auto fresh = dealt(87487277);
    write(matchDir, "fresh-game", fresh->binaryRepresentation().value());

    auto running = dealt(4242);
    running->gamePlayers()[0]->setPlayer(person);
    running->gamePlayers()[1]->setPlayer(me);
    running->_internalSetMyPlayerIndex(1);
    running->setGameType(GameTypeOnline);
    running->gamePlayers()[0]->setDidAcceptInvitation(true);
    play(*running, 14, rng);
    running->gameStateStatSerializationsByPlayerID()["P"] = snapshot("P", "L1", 4);
    running->gameStateStatSerializationsByPlayerID()["L1"] = snapshot("L1", "P", 9);
    write(matchDir, "running-online-game", running->binaryRepresentation().value());

    auto finished = dealt(99, 3);
    finished->gamePlayers()[0]->setPlayer(me);
    finished->gamePlayers()[1]->setPlayer(persona);
    finished->setRematchState(RematchStateDecision);
    finished->gamePlayers()[0]->setWantsRematch(true);
    finished->gamePlayers()[0]->setHasSeenResults(true);
    play(*finished, -1, rng);
    write(matchDir, "finished-rematch", finished->binaryRepresentation().value());
    write(matchDir, "legacy-play-log", withPlayLog(*finished, VNHGameState::MatchRecordTagLegacyPlayLog, false, 3));
    write(matchDir, "three-byte-moves", withPlayLog(*finished, VNHGameState::MatchRecordTagPlayLog, true, 3));

    auto tutorial = dealt(87487277);
    tutorial->gamePlayers()[1]->setPlayer(persona);
    tutorial->setTutorialType(TutorialTypeRead);
    tutorial->setTutorialStateObject(platform::Value(3), "step");
    tutorial->setTutorialStateObject(platform::Array{"intro", true, 0.5}, "seen");
    play(*tutorial, 5, rng);
    write(matchDir, "tutorial", tutorial->binaryRepresentation().value());

    // A whole online game to its end, with both players' statistics: the
    // longest record a match carries.
    auto whole = dealt(31337, 2);
    whole->gamePlayers()[0]->setPlayer(me);
    whole->gamePlayers()[1]->setPlayer(person);
    whole->setGameType(GameTypeOnline);
    whole->gamePlayers()[1]->setDidAcceptInvitation(true);
    play(*whole, -1, rng);
    whole->gameStateStatSerializationsByPlayerID()["P"] = snapshot("P", "L1", 40);
    whole->gameStateStatSerializationsByPlayerID()["L1"] = snapshot("L1", "P", 90);
    write(matchDir, "whole-online-game-with-stats", whole->binaryRepresentation().value());

    write(statsDir, "full", snapshot("L1", "P", 7)->binaryRepresentation());
    auto anonymous = snapshot("", "", 2);
    write(statsDir, "no-ids", anonymous->binaryRepresentation());
    auto negative = snapshot("AI:1", "G:RANDOM", -5);
    negative->setCurrentSkillFixedPoint(-1);
    write(statsDir, "negative", negative->binaryRepresentation());
    write(statsDir, "unknown-tag", concat({chunk(9, {1, 2, 3}), snapshot("P", "L1", 1)->binaryRepresentation()}));
    return 0;
}
