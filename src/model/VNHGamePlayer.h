// One seat of a game: the hand, the five expeditions, the score history and
// the flags that travel with the seat in the match record, linked to the
// player record of the person or computer persona who sits there.
//
// The operations on hands and expeditions apply no rule: the game state tests
// first. Threads: like its game.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DWKNSDataAdditions.h"
#include "model/VNHExpeditionStack.h"
#include "model/VNHPlayerRecord.h"
#include "platform/base/Error.h"

class VNHGameFlowControllerParticipant;

// Bits of the flags chunk of the game-player record.
enum VNHGamePlayerFlags : uint8_t {
    GamePlayerFlagWantsRematch = 0x01,
    GamePlayerFlagHasSeenResults = 0x02,
    GamePlayerFlagDidAcceptInvitation = 0x04,
};

// Tags of the game-player record.
enum VNHGamePlayerRecordTag : uint8_t {
    GamePlayerRecordTagPlayerID = 1,
    GamePlayerRecordTagLocalization = 2,
    GamePlayerRecordTagFlags = 3,
    GamePlayerRecordTagTwitterUserName = 4,
};

// The player id of a seat without a player record: the offline local player.
inline constexpr const char* VNHLocalOfflinePlayerID = "ME:1";

class VNHGamePlayer {
public:
    // Flags NO, an empty round, and the app's first preferred localization.
    VNHGamePlayer();

    bool isLocal() const { return isLocal_; }
    void setIsLocal(bool value) { isLocal_ = value; }
    // A computer seat always wants a rematch.
    bool wantsRematch() const { return isAI() || wantsRematch_; }
    void setWantsRematch(bool value) { wantsRematch_ = value; }
    bool hasSeenResults() const { return hasSeenResults_; }
    void setHasSeenResults(bool value) { hasSeenResults_ = value; }
    bool didAcceptInvitation() const { return didAcceptInvitation_; }
    void setDidAcceptInvitation(bool value) { didAcceptInvitation_ = value; }

    const std::array<VNHExpeditionStack, VNHExpeditionTypeCount>& expeditions() const { return expeditions_; }
    // Types outside 0..4 are a caller's error; they are clamped to red rather
    // than reading outside the five stacks.
    VNHExpeditionStack& expeditionStackForExpeditionType(uint8_t expeditionType);
    const VNHExpeditionStack& expeditionStackForExpeditionType(uint8_t expeditionType) const;

    // The hand; a received card is appended at the end.
    const std::vector<const VNHCard*>& handCards() const { return handCards_; }
    bool hasHandCard(const VNHCard* card) const;
    // Total score at the start of the round (0), then after each own move.
    const std::vector<int64_t>& scoreHistory() const { return scoreHistory_; }
    std::vector<int64_t>& scoreHistory() { return scoreHistory_; }
    int64_t playerIndex() const { return playerIndex_; }
    void setPlayerIndex(int64_t value) { playerIndex_ = value; }
    const std::string& preferredLocalization() const { return preferredLocalization_; }
    void setPreferredLocalization(std::string value) { preferredLocalization_ = std::move(value); }
    const std::shared_ptr<VNHPlayerRecord>& player() const { return player_; }
    void setPlayer(std::shared_ptr<VNHPlayerRecord> player) { player_ = std::move(player); }
    // The hand as dealt.
    const std::vector<const VNHCard*>& startHand() const { return startHand_; }
    void setStartHand(std::vector<const VNHCard*> cards) { startHand_ = std::move(cards); }

    // The record's id, else "ME:1".
    std::string playerID() const;
    // The record's name, else the localized "LOCAL_PLAYER_NAME".
    std::string playerName() const;
    bool isMe() const { return player_ && player_->isMe(); }
    bool isAI() const { return computerPlayerBehaviour() != nullptr; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const;
    // Sum of the five expedition values.
    int64_t currentScore() const;

    // Score history [0], empty hand, five new empty expeditions; flags, record,
    // locale and index stay.
    void prepareForNextRound();
    void receiveHandCard(const VNHCard* card);
    // Lays the card on the expedition of its colour, then takes it from the hand.
    void playHandCard(const VNHCard* card);
    // Takes the card from the hand (the game state lays it on its discard pile).
    void discardHandCard(const VNHCard* card);

    // The game-player record: chunks 1 player id, 2 localization, 3 flags, and
    // 4 Twitter user name when the record has one.
    Bytes binaryRepresentation() const;
    // Reads a game-player record into the seat; unknown tags are skipped and a
    // truncated record ends the walk. Always answers true and never sets error.
    bool updateWithBinaryRepresentation(ByteView record, std::optional<platform::Error>* error = nullptr);

    // "12 points" / "1 Punkt": the counted text of base "POINTS".
    static std::string localizedPointsStringForInteger(int64_t points);
    std::string localizedCurrentPointsString() const { return localizedPointsStringForInteger(currentScore()); }

    // Debug texts.
    std::string description() const;
    std::string neatLogDescription() const;
    std::string currentStackValuesString() const;
    std::string startHandString() const;

private:
    bool isLocal_ = false;
    bool wantsRematch_ = false;
    bool hasSeenResults_ = false;
    bool didAcceptInvitation_ = false;
    std::array<VNHExpeditionStack, VNHExpeditionTypeCount> expeditions_;
    std::vector<const VNHCard*> handCards_;
    std::vector<int64_t> scoreHistory_;
    int64_t playerIndex_ = 0;
    std::string preferredLocalization_;
    std::shared_ptr<VNHPlayerRecord> player_;
    std::vector<const VNHCard*> startHand_;
};
