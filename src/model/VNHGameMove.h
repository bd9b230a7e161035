// One turn: the seat plays a hand card onto its expedition or discards it,
// then draws a card from the draw pile or a discard pile, and may send an
// emoticon. A small value: proposals, the play log and the computer players
// pass moves by value. In the match record a move is four bytes (three in old
// records, without the emoticon).
//
// Threads: like its game (main thread; computer players build their own moves
// on a background queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/DWKNSDataAdditions.h"
#include "platform/base/Value.h"

class VNHCard;
class VNHGamePlayer;
class VNHGameState;

// The emoticon sent with a move (one byte in the record).
enum VNHGameStateMoveEmoticon : uint8_t {
    VNHGameStateMoveEmoticonNone = 0,
    VNHGameStateMoveEmoticonSmile = 1,
    VNHGameStateMoveEmoticonCry = 2,
    VNHGameStateMoveEmoticonTongue = 3,
    VNHGameStateMoveEmoticonAngry = 4,
    VNHGameStateMoveEmoticonSurprised = 5,
    VNHGameStateMoveEmoticonWink = 6,
    VNHGameStateMoveEmoticonSad = 7,
    VNHGameStateMoveEmoticonPause = 8,
    VNHGameStateMoveEmoticonHeart = 9,
};

// Bits of a move's first byte; the seat index stands in bits 4 to 7.
enum VNHGameMoveFlags : uint8_t {
    GameMoveFlagPlay = 0x01,
    GameMoveFlagDrawFromDiscardPile = 0x02,
};

class VNHGameMove {
public:
    // Decodes a play log: every complete move of moveLength bytes (4, or 3 for
    // the legacy form without emoticon; longer moves have their extra bytes
    // ignored), numbered from 1 and bound to gameState's seats. A seat index
    // the game has no seat for decodes to a move without seat, and a card code
    // that names no card to no card: the rules refuse such moves. Nothing is
    // read past the end of data. A move length below 3 yields no moves.
    static void enumeratePlayMovesFromData(ByteView data, VNHGameState& gameState, uint8_t moveLength,
                                           const std::function<void(VNHGameMove& move, bool& stop)>& block);

    bool isDrawCardFromDiscardPile() const { return isDrawCardFromDiscardPile_; }
    void setIsDrawCardFromDiscardPile(bool value) { isDrawCardFromDiscardPile_ = value; }
    uint8_t emoticonType() const { return emoticonType_; }
    void setEmoticonType(uint8_t value) { emoticonType_ = value; }
    const VNHCard* cardPlayed() const { return cardPlayed_; }
    void setCardPlayed(const VNHCard* card) { cardPlayed_ = card; }
    const VNHCard* cardDiscarded() const { return cardDiscarded_; }
    void setCardDiscarded(const VNHCard* card) { cardDiscarded_ = card; }
    const std::shared_ptr<VNHGamePlayer>& gamePlayer() const { return gamePlayer_; }
    void setGamePlayer(std::shared_ptr<VNHGamePlayer> seat) { gamePlayer_ = std::move(seat); }
    const VNHCard* cardDrawn() const { return cardDrawn_; }
    void setCardDrawn(const VNHCard* card) { cardDrawn_ = card; }
    int64_t moveNumber() const { return moveNumber_; }
    void setMoveNumber(int64_t value) { moveNumber_ = value; }
    int64_t updatedExpeditionValue() const { return updatedExpeditionValue_; }
    void setUpdatedExpeditionValue(int64_t value) { updatedExpeditionValue_ = value; }
    // The game the move belongs to; the move does not keep it alive.
    std::shared_ptr<VNHGameState> gameState() const { return gameState_.lock(); }
    void setGameState(std::weak_ptr<VNHGameState> state) { gameState_ = std::move(state); }
    int64_t updatedPlayerTotalScore() const { return updatedPlayerTotalScore_; }
    void setUpdatedPlayerTotalScore(int64_t value) { updatedPlayerTotalScore_ = value; }
    int64_t playerTotalScoreDifference() const { return playerTotalScoreDifference_; }
    void setPlayerTotalScoreDifference(int64_t value) { playerTotalScoreDifference_ = value; }
    int64_t remainingDrawPileCountBeforeMove() const { return remainingDrawPileCountBeforeMove_; }
    void setRemainingDrawPileCountBeforeMove(int64_t value) { remainingDrawPileCountBeforeMove_ = value; }

    bool isPlayMove() const { return cardPlayed_ != nullptr; }
    // The played card, else the discarded one.
    const VNHCard* handcard() const { return cardPlayed_ ? cardPlayed_ : cardDiscarded_; }

    // The four bytes: seat index << 4 | flags, hand card code, drawn card code
    // (0 while unknown), emoticon.
    Bytes binaryRepresentation() const;
    // Equal when both encode to the same four bytes.
    bool operator==(const VNHGameMove& other) const { return binaryRepresentation() == other.binaryRepresentation(); }

    // Debug forms: "mn", "dw", "p", and "py" + "ev" for a play or "di" for a discard.
    platform::Value dictionaryRepresentation() const;
    std::string description() const;
    std::string neatLogDescription() const;

    // What VoiceOver says for the move, as one sentence: who moved, the
    // emoticon, the card laid or discarded, and where the new card came from.
    // The local seat is spoken to ("You smile, play the red 5 and draw a card
    // from the draw pile."), through the keys with the suffix "_YOU"; the
    // opponent is named. A draw from the draw pile names no card: nobody else
    // may know it.
    std::string accessibilityDescription() const;
    // One entry of the game's spoken history: the turn's number, then the same
    // sentence, which tells a card taken from a discard pile but not a draw from
    // the draw pile.
    std::string localizedGameProgressDescription() const;

private:
    std::string spokenSentence(bool namesDrawFromDrawPile) const;

    bool isDrawCardFromDiscardPile_ = false;
    uint8_t emoticonType_ = VNHGameStateMoveEmoticonNone;
    const VNHCard* cardPlayed_ = nullptr;
    const VNHCard* cardDiscarded_ = nullptr;
    std::shared_ptr<VNHGamePlayer> gamePlayer_;
    const VNHCard* cardDrawn_ = nullptr;
    int64_t moveNumber_ = 0;
    int64_t updatedExpeditionValue_ = 0;
    std::weak_ptr<VNHGameState> gameState_;
    int64_t updatedPlayerTotalScore_ = 0;
    int64_t playerTotalScoreDifference_ = 0;
    int64_t remainingDrawPileCountBeforeMove_ = 0;
};
