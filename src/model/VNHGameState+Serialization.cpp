// The match record: the one byte form of a game, its writer and its reader,
// the local player's statistics snapshot, and the debug forms of a state.
//
// The reader takes bytes from other devices and from files, so every length
// is checked against what is there and a malformed record is refused or read
// without harm, never read past. It may run on a computer player's background
// queue (a private copy of the game): it touches only the state it fills, the
// locked services and the locked deal, and hands the adoption of statistics to
// the main thread.

#include <cmath>
#include <limits>

#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHGameMatch.h"
#include "model/VNHGameState.h"
#include "model/VNHGameStateSerializationPlayerStats.h"
#include "model/VNHPlayerRecordStats.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"

namespace {

const char* const kBinaryRepresentation = "-[VNHGameState binaryRepresentation]";
const char* const kBinaryMetaDataRepresentation = "-[VNHGameState binaryMetaDataRepresentation]";
const char* const kInitWithBinaryRepresentation = "-[VNHGameState initWithBinaryRepresentation:]";
const char* const kHandleSerializedMetaData = "-[VNHGameState handleSerializedMetaData:error:]";

// The largest payload a chunk's 16-bit length can announce (the length counts the tag).
constexpr size_t kMaxChunkPayload = 65534;

// The meta block: UUID 16, rematch id 2, seed 4, first starter, rematch state,
// game type, tutorial type.
constexpr size_t kMetaUUIDLength = 16;
constexpr size_t kMetaMinimumLength = 25;  // everything up to the game type
constexpr size_t kMetaLength = 26;

constexpr uint8_t kMoveLength = 4;
constexpr uint8_t kLegacyMoveLength = 3;

// Runs the reader's steps against an error slot, whether or not the caller
// passed one, and answers whether one was set.
class ErrorSlot {
public:
    explicit ErrorSlot(std::optional<platform::Error>* error) : slot_(error ? error : &local_) {}
    void raise(long code) { *slot_ = platform::Error(VNHGameState::kGameStateSerializationErrorDomain, code); }
    bool isSet() const { return slot_->has_value(); }
    void clear() { slot_->reset(); }
    std::optional<platform::Error>* pointer() { return slot_; }

private:
    std::optional<platform::Error> local_;
    std::optional<platform::Error>* slot_;
};

uint16_t readUInt16(ByteView bytes, size_t offset) { return uint16_t(bytes[offset] << 8 | bytes[offset + 1]); }

uint32_t readUInt32(ByteView bytes, size_t offset) {
    return uint32_t(bytes[offset]) << 24 | uint32_t(bytes[offset + 1]) << 16 | uint32_t(bytes[offset + 2]) << 8 |
           uint32_t(bytes[offset + 3]);
}

// skill 0..1 as thousandths, halves away from zero; out-of-range values saturate.
int16_t fixedPointSkill(double skill) {
    const double scaled = skill * 1000.0;
    if (!std::isfinite(scaled)) return 0;
    if (scaled >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
    if (scaled <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
    return int16_t(std::lround(scaled));
}

}  // namespace

// --- Writing ---

Bytes VNHGameState::binaryMetaDataRepresentation() const {
    Bytes meta;
    meta.reserve(kMetaLength);
    // Identifiers are UUIDs; anything else is written as zeros so that the
    // fields behind keep their offsets.
    const std::optional<Bytes> uuid = UUIDData(UUID_);
    if (uuid && uuid->size() == kMetaUUIDLength) {
        meta.insert(meta.end(), uuid->begin(), uuid->end());
    } else {
        meta.insert(meta.end(), kMetaUUIDLength, 0);
    }
    DWK_appendInt16Host(meta, int16_t(rematchID_));
    DWK_appendInt32Host(meta, int32_t(mersenneSeed_));
    meta.push_back(firstMatchStartingPlayerIndex_);
    meta.push_back(rematchState_);
    meta.push_back(gameType_);
    meta.push_back(tutorialType_);
    if (tutorialType_ != TutorialTypeNone) {
        std::optional<std::string> json;
        {
            // The tutorial may note its progress on the main thread meanwhile.
            std::lock_guard<std::mutex> lock(tutorialStateMutex_);
            json = DWK_JSONStringWithCollection(tutorialState_);
        }
        if (!json) {
            // Only JSON values belong in the tutorial state; one that cannot be
            // written travels as an empty state.
            platform::logf("%s error writing the tutorial state %@", kBinaryMetaDataRepresentation, tutorialState());
            json = "{}";
        }
        DWK_appendUInt16LengthPrefixedChunk(meta, ByteView(reinterpret_cast<const uint8_t*>(json->data()), json->size()),
                                            MatchRecordTagTutorialState);
    }
    return meta;
}

Bytes VNHGameState::binaryGamePlayersRepresentation() const {
    Bytes players;
    for (const auto& seat : gamePlayers_) {
        DWK_appendUInt16LengthPrefixedChunk(players, seat->binaryRepresentation(), MatchRecordTagGamePlayer);
    }
    return players;
}

Bytes VNHGameState::binaryPlayLogRepresentation() const {
    Bytes log;
    log.reserve(1 + playLog_.size() * kMoveLength);
    log.push_back(kMoveLength);
    for (const VNHGameMove& move : playLog_) {
        const Bytes bytes = move.binaryRepresentation();
        log.insert(log.end(), bytes.begin(), bytes.end());
    }
    return log;
}

Bytes VNHGameState::binaryStatsRepresentation() const {
    Bytes stats;
    for (const auto& [playerID, snapshot] : statSerializationsByPlayerID_) {
        if (snapshot) DWK_appendUInt16LengthPrefixedChunk(stats, snapshot->binaryRepresentation(), MatchRecordTagPlayerStats);
    }
    return stats;
}

std::optional<Bytes> VNHGameState::binaryRepresentation(std::optional<platform::Error>* error) const {
    Bytes game;
    DWK_appendUInt16LengthPrefixedChunk(game, binaryMetaDataRepresentation(), MatchRecordTagMeta);
    DWK_appendUInt16LengthPrefixedChunk(game, binaryGamePlayersRepresentation(), MatchRecordTagPlayers);
    DWK_appendUInt16LengthPrefixedChunk(game, binaryPlayLogRepresentation(), MatchRecordTagPlayLog);

    Bytes version;
    DWK_appendUInt16LengthPrefixedChunk(version, game, MatchRecordTagGame);
    const Bytes stats = binaryStatsRepresentation();
    if (!stats.empty()) DWK_appendUInt16LengthPrefixedChunk(version, stats, MatchRecordTagStats);

    // The whole record is one chunk: a longer content would wrap its length
    // (and the inner ones), and a reader would see another game. Every inner
    // chunk is shorter than the outer one, so this one test covers them all.
    if (version.size() > kMaxChunkPayload) {
        const platform::Error tooLarge(kGameStateSerializationErrorDomain, GameStateSerializationErrorRecordTooLarge);
        platform::logf("%s error:%@ (%lu bytes, %lu moves)", kBinaryRepresentation, tooLarge.description(),
                       (unsigned long)version.size(), (unsigned long)playLog_.size());
        if (error) *error = tooLarge;
        return std::nullopt;
    }
    if (error) error->reset();
    return DWK_dataByAddingUInt16LengthPrefixAndByteTag(version, MatchRecordTagVersion);
}

// --- Reading ---

std::shared_ptr<VNHGameState> VNHGameState::initWithBinaryRepresentation(ByteView record) {
    auto state = std::make_shared<VNHGameState>();
    std::optional<platform::Error> error;
    if (!state->setupWithBinaryRepresentation(record, &error)) {
        platform::logf("%s failed to setup with binary (%lu bytes) error:%@", kInitWithBinaryRepresentation,
                       (unsigned long)record.size(), error ? error->description() : std::string("(null)"));
        return nullptr;
    }
    return state;
}

bool VNHGameState::setupWithBinaryRepresentation(ByteView record, std::optional<platform::Error>* error) {
    ErrorSlot slot(error);
    slot.clear();
    bool sawGame = false;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(record, [&](uint64_t, ByteView version, uint8_t tag, bool& stop) {
        // Tag 0 is read like 1; a higher version is somebody else's format.
        if (tag > MatchRecordTagVersion) {
            slot.raise(GameStateSerializationErrorUnknownVersion);
            stop = true;
            return;
        }
        DWK_enumerateUInt16LengthPrefixedByteTaggedData(version, [&](uint64_t, ByteView payload, uint8_t innerTag,
                                                                     bool& innerStop) {
            if (innerTag == MatchRecordTagGame) {
                sawGame = true;
                if (!setupWithBinaryGameRepresentation(payload, slot.pointer())) innerStop = true;
            } else if (innerTag == MatchRecordTagStats) {
                handleBinaryStatsRepresentations(payload, slot.pointer());
            }
        });
        // After a failure the state keeps what was read up to it.
        if (slot.isSet()) stop = true;
    });
    // A record without a game would leave a state without seats or deal.
    if (!slot.isSet() && !sawGame) slot.raise(GameStateSerializationErrorMetaDataTooShort);
    return !slot.isSet();
}

bool VNHGameState::setupWithBinaryGameRepresentation(ByteView payload, std::optional<platform::Error>* error) {
    ErrorSlot slot(error);
    // The seats exist and the deck is dealt only once a meta block was read:
    // players or moves before it have nothing to land on.
    bool sawMeta = false;
    bool answer = true;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(payload, [&](uint64_t, ByteView chunk, uint8_t tag, bool& stop) {
        switch (tag) {
            case MatchRecordTagMeta:
                answer = handleSerializedMetaData(chunk, slot.pointer());
                sawMeta = sawMeta || answer;
                break;
            case MatchRecordTagPlayers:
            case MatchRecordTagPlayLog:
            case MatchRecordTagLegacyPlayLog:
                if (!sawMeta) {
                    slot.raise(GameStateSerializationErrorMetaDataTooShort);
                    answer = false;
                } else if (tag == MatchRecordTagPlayers) {
                    answer = handleSerializedGamePlayers(chunk, slot.pointer());
                } else if (tag == MatchRecordTagLegacyPlayLog) {
                    answer = handleSerializedPlayLog(chunk, slot.pointer());
                } else if (!chunk.empty()) {
                    answer = handleSerializedPlayLog(chunk.subspan(1), chunk[0], slot.pointer());
                }
                // A play log without its move-length byte holds no moves.
                break;
            default:
                break;
        }
        if (!answer) stop = true;
    });
    if (answer && !sawMeta) {
        slot.raise(GameStateSerializationErrorMetaDataTooShort);
        answer = false;
    }
    return answer;
}

bool VNHGameState::handleSerializedMetaData(ByteView payload, std::optional<platform::Error>* error) {
    ErrorSlot slot(error);
    if (payload.size() < kMetaMinimumLength) {
        slot.raise(GameStateSerializationErrorMetaDataTooShort);
        return false;
    }
    const Bytes uuidBytes(payload.begin(), payload.begin() + kMetaUUIDLength);
    if (const std::string* uuid = stringWithUUIDData(uuidBytes)) UUID_ = *uuid;
    // An online game is known by its match, whatever the record says.
    if (match_) {
        const std::string matchUUID = match_->matchUUID();
        if (!matchUUID.empty() && matchUUID != UUID_) UUID_ = matchUUID;
    }
    // The set-up needs the rematch id and the first starter to choose the starting seat.
    rematchID_ = readUInt16(payload, 16);
    mersenneSeed_ = readUInt32(payload, 18);
    firstMatchStartingPlayerIndex_ = payload[22];
    rematchState_ = payload[23];
    gameType_ = payload[24];
    basicSetupWithSeed(mersenneSeed_);
    setupForStartOfRound();

    // A 25-byte block (older records) leaves the tutorial type as it was.
    if (payload.size() >= kMetaLength) setTutorialType(payload[25]);
    if (tutorialType_ != TutorialTypeNone && payload.size() > kMetaLength) {
        DWK_enumerateUInt16LengthPrefixedByteTaggedData(
            payload.subspan(kMetaLength), [&](uint64_t, ByteView chunk, uint8_t tag, bool& stop) {
                if (tag != MatchRecordTagTutorialState) return;
                stop = true;
                std::optional<platform::Value> state = DWK_JSONObjectValue(std::string(chunk.begin(), chunk.end()));
                // The tutorial stores values by key: only a dictionary can be its state.
                if (state && state->isDictionary()) {
                    setTutorialState(std::move(*state));
                } else {
                    platform::logf("%s error reading the tutorial state", kHandleSerializedMetaData);
                }
            });
    }
    return true;
}

bool VNHGameState::handleSerializedGamePlayers(ByteView payload, std::optional<platform::Error>* error) {
    ErrorSlot slot(error);
    bool answer = true;
    // Chunks are counted whatever their tag; a game-player chunk's count is its seat.
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(payload, [&](uint64_t index, ByteView chunk, uint8_t tag, bool& stop) {
        if (tag != MatchRecordTagGamePlayer) return;
        if (index >= 2) {
            slot.raise(GameStateSerializationErrorTooManyPlayers);
            answer = false;
            stop = true;
            return;
        }
        if (index >= gamePlayers_.size()) return;  // not dealt yet: nothing to read into
        if (!gamePlayers_[index]->updateWithBinaryRepresentation(chunk, slot.pointer())) stop = true;
    });
    validateMyPlayerIndex();
    return answer;
}

bool VNHGameState::handleSerializedPlayLog(ByteView payload, std::optional<platform::Error>* error) {
    return handleSerializedPlayLog(payload, kLegacyMoveLength, error);
}

bool VNHGameState::handleSerializedPlayLog(ByteView moves, uint8_t moveLength, std::optional<platform::Error>*) {
    // Moves are numbered by their place in the log and validated by number, so
    // once one is refused every later one is refused too: the game then stands
    // after the last move that fitted.
    VNHGameMove::enumeratePlayMovesFromData(moves, *this, moveLength,
                                            [this](VNHGameMove& move, bool&) { applyGameMove(move, true); });
    return true;
}

bool VNHGameState::handleBinaryStatsRepresentations(ByteView payload, std::optional<platform::Error>*) {
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(payload, [this](uint64_t, ByteView chunk, uint8_t tag, bool&) {
        if (tag != MatchRecordTagPlayerStats) return;
        auto snapshot = std::make_shared<VNHGameStateSerializationPlayerStats>();
        // A snapshot read only in part is kept when it names its player.
        snapshot->handleSerializedPlayerStats(chunk);
        if (!snapshot->playerID().empty()) statSerializationsByPlayerID_[snapshot->playerID()] = std::move(snapshot);
    });

    // The opponent's own snapshot is adopted while the game runs; a finished
    // game carries statistics that are already counted.
    if (rematchState_ != RematchStateRunning) return true;
    const auto opponent = opponentGamePlayer();
    if (!opponent || !opponent->player()) return true;
    const auto it = statSerializationsByPlayerID_.find(opponent->player()->playerID());
    if (it == statSerializationsByPlayerID_.end() || !it->second) return true;
    auto adopter = std::dynamic_pointer_cast<VNHPlayerRecordStats>(opponent->player());
    if (!adopter) return true;
    // Player records belong to the main thread; a copy read on a computer
    // player's queue hands its adoption over.
    const VNHGameStateSerializationPlayerStats snapshot = *it->second;
    platform::performOnMainOrPost([adopter, snapshot] { adopter->handleGameStateStatSerialization(snapshot); });
    return true;
}

void VNHGameState::validateMyPlayerIndex() {
    _internalSetMyPlayerIndex(gamePlayers_.size() > 1 && gamePlayers_[1]->isMe() ? 1 : 0);
}

void VNHGameState::_internalSetMyPlayerIndex(int64_t index) {
    myPlayerIndex_ = index;
    for (size_t i = 0; i < gamePlayers_.size(); ++i) gamePlayers_[i]->setIsLocal(int64_t(i) == index);
}

// --- The local player's snapshot ---

void VNHGameState::updateMySerializedPlayerStats() {
    const auto me = myGamePlayer();
    if (!me) return;
    auto snapshot = std::make_shared<VNHGameStateSerializationPlayerStats>();
    snapshot->setPlayerID(me->playerID());
    const auto opponent = opponentGamePlayer();
    snapshot->setOpponentPlayerID(opponent ? opponent->playerID() : std::string());
    // A seat without statistics (no record, or one that keeps none) sends zeros.
    if (auto source = std::dynamic_pointer_cast<VNHPlayerRecordStats>(me->player())) {
        const VNHPlayerStatsValues own = source->ensuredPlayerStats();
        snapshot->setTotalScore(own.totalScore);
        snapshot->setTotalWin(own.totalWin);
        snapshot->setTotalTie(own.totalTie);
        snapshot->setTotalLoss(own.totalLoss);
        snapshot->setCurrentSkillFixedPoint(fixedPointSkill(own.currentSkill));
        snapshot->setSkillChangeHistory(own.skillChangeHistory);
        const VNHPairingStatsValues pairing = source->pairingStatsAgainstPlayerID(snapshot->opponentPlayerID());
        snapshot->setPairingTotalLocalScore(pairing.totalLocalScore);
        snapshot->setPairingTotalOpponentScore(pairing.totalOpponentScore);
        snapshot->setPairingTotalWin(pairing.totalWin);
        snapshot->setPairingTotalTie(pairing.totalTie);
        snapshot->setPairingTotalLoss(pairing.totalLoss);
    }
    statSerializationsByPlayerID_[snapshot->playerID()] = std::move(snapshot);
}

// --- Debug forms ---

platform::Value VNHGameState::playLogDictionaryRepresentation() const {
    platform::Array moves;
    moves.reserve(playLog_.size());
    for (const VNHGameMove& move : playLog_) moves.push_back(move.dictionaryRepresentation());
    return platform::Value(std::move(moves));
}

platform::Value VNHGameState::playerDictionaryRepresentation() const {
    platform::Array players;
    for (const auto& seat : gamePlayers_) players.emplace_back(seat->playerID());
    return platform::Value(std::move(players));
}

platform::Value VNHGameState::dictionaryRepresentation() const {
    platform::Dictionary dictionary;
    dictionary["seed"] = platform::Value(mersenneSeed_);
    dictionary["playlog"] = playLogDictionaryRepresentation();
    dictionary["players"] = playerDictionaryRepresentation();
    dictionary["startplayer"] = platform::Value(unsigned(startingPlayerIndex_));
    return platform::Value(std::move(dictionary));
}

std::optional<platform::Value> VNHGameState::dictionaryRepresentationFromMatchData(ByteView data) {
    if (data.empty() || data[0] != 0xFF) return std::nullopt;
    return DWK_JSONObjectValue(std::string(data.begin() + 1, data.end()));
}
