// One game between two seats: the seats with their hands and expeditions, the
// draw pile, the five discard piles, the play log, and what online games and
// rematch chains need. It is dealt from a 32-bit seed, so every device that
// knows the seed deals the same deck, and changed only by applying moves.
//
// Threads: main thread. Computer players read it from a background queue while
// the turn loop waits for their move, and change nothing in it. The deal uses
// the process-wide generator under dealLock().
//
// Sources: VNHGameState.cpp (data and set-up), VNHGameState+Rules.cpp (rules
// and moves), VNHGameState+Texts.cpp (debug texts and emoticon texts),
// VNHGameState+Progress.cpp (spoken history, score chart, share texts).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/VNHCard.h"
#include "model/VNHGameMove.h"
#include "model/VNHGamePlayer.h"
#include "platform/base/NumberFormatter.h"
#include "platform/base/Value.h"

class VNHGameMatch;
// Held for the layers above the model (the store, the statistics record);
// the model only keeps them.
class VNHPersistentGame;
class VNHGameStateSerializationPlayerStats;

enum VNHGameType : uint8_t {
    GameTypeLocal = 0,         // against a computer player on the device
    GameTypeOnline = 1,        // a Game Center match with a known opponent
    GameTypeOnlineRandom = 2,  // the opponent is still the auto-match placeholder
};

enum VNHRematchState : uint8_t {
    RematchStateRunning = 0,       // being played
    RematchStateDecision = 1,      // over; the players decide on a rematch
    RematchStateOpponentLeft = 2,  // the opponent left the match
    RematchStateClosed = 3,        // finished, left, removed or replaced by its rematch
};

enum VNHTutorialType : uint8_t {
    TutorialTypeNone = 0,
    TutorialTypeRead = 1,    // written hints
    TutorialTypeListen = 2,  // spoken hints
};

inline constexpr int VNHHandSize = 8;

class VNHGameState : public std::enable_shared_from_this<VNHGameState> {
public:
    using Pile = std::vector<const VNHCard*>;  // the last element is the top

    // A new lower-case UUID, rematch 0, running, local; no seats and no piles
    // until a set-up runs.
    VNHGameState();
    VNHGameState(const VNHGameState&) = delete;
    VNHGameState& operator=(const VNHGameState&) = delete;

    // --- Fields ---
    uint8_t startingPlayerIndex() const { return startingPlayerIndex_; }
    void setStartingPlayerIndex(uint8_t value) { startingPlayerIndex_ = value; }
    uint8_t firstMatchStartingPlayerIndex() const { return firstMatchStartingPlayerIndex_; }
    void setFirstMatchStartingPlayerIndex(uint8_t value) { firstMatchStartingPlayerIndex_ = value; }
    uint8_t rematchState() const { return rematchState_; }
    void setRematchState(uint8_t value) { rematchState_ = value; }
    uint8_t gameType() const { return gameType_; }
    void setGameType(uint8_t value) { gameType_ = value; }
    bool isOnlineGame() const { return (gameType_ & 3) != 0; }
    uint8_t tutorialType() const { return tutorialType_; }
    // A type other than 0 first starts an empty tutorial state; 0 keeps it.
    void setTutorialType(uint8_t value);
    uint16_t rematchID() const { return rematchID_; }
    void setRematchID(uint16_t value) { rematchID_ = value; }
    uint32_t mersenneSeed() const { return mersenneSeed_; }
    void setMersenneSeed(uint32_t value) { mersenneSeed_ = value; }
    int64_t myPlayerIndex() const { return myPlayerIndex_; }
    void setMyPlayerIndex(int64_t value) { myPlayerIndex_ = value; }

    const Pile& drawPile() const { return drawPile_; }
    Pile& drawPile() { return drawPile_; }
    // The seats; a seat's position equals its playerIndex.
    const std::vector<std::shared_ptr<VNHGamePlayer>>& gamePlayers() const { return gamePlayers_; }
    std::vector<std::shared_ptr<VNHGamePlayer>>& gamePlayers() { return gamePlayers_; }
    // The discard piles by colour.
    const std::array<Pile, VNHExpeditionTypeCount>& expeditionDrawPiles() const { return expeditionDrawPiles_; }
    std::array<Pile, VNHExpeditionTypeCount>& expeditionDrawPiles() { return expeditionDrawPiles_; }
    const std::shared_ptr<VNHGamePlayer>& currentPlayer() const { return currentPlayer_; }
    void setCurrentPlayer(std::shared_ptr<VNHGamePlayer> seat) { currentPlayer_ = std::move(seat); }
    // The applied moves; the move at position i has the number i + 1.
    const std::vector<VNHGameMove>& playLog() const { return playLog_; }
    const std::shared_ptr<VNHGameMatch>& match() const { return match_; }
    void setMatch(std::shared_ptr<VNHGameMatch> match) { match_ = std::move(match); }
    const std::string& UUID() const { return UUID_; }
    void setUUID(std::string value) { UUID_ = std::move(value); }
    const std::shared_ptr<VNHPersistentGame>& persistentGame() const { return persistentGame_; }
    void setPersistentGame(std::shared_ptr<VNHPersistentGame> game) { persistentGame_ = std::move(game); }
    // The tutorial's progress values (JSON-representable; they travel as JSON).
    // The tutorial notes its progress on the main thread while a computer player
    // may be copying the game through its record: every access shares one
    // lock, and readers get a copy.
    platform::Value tutorialState() const;
    void setTutorialState(platform::Value state);
    void setTutorialStateObject(const platform::Value& object, const std::string& key);
    platform::Value tutorialStateObjectForKey(const std::string& key) const;
    std::map<std::string, std::shared_ptr<VNHGameStateSerializationPlayerStats>>& gameStateStatSerializationsByPlayerID() {
        return statSerializationsByPlayerID_;
    }
    const std::optional<platform::Date>& dateToStore() const { return dateToStore_; }
    void setDateToStore(std::optional<platform::Date> date) { dateToStore_ = date; }

    // The seat at myPlayerIndex and the other one (nullptr before set-up).
    std::shared_ptr<VNHGamePlayer> myGamePlayer() const;
    std::shared_ptr<VNHGamePlayer> opponentGamePlayer() const;
    // The game is over when the draw pile is empty.
    bool roundFinished() const { return drawPile_.empty(); }

    // --- Set-up ---
    // A seed from the process's random(), then basicSetupWithSeed and setupForStartOfRound.
    void setupRandomGame();
    // Stores the seed, creates the two seats when there are none and chooses the
    // starting seat: by the seed's first draw in a first game, alternating along
    // a rematch chain.
    void basicSetupWithSeed(uint32_t seed);
    // Deals the round from the stored seed: empty log and piles, shuffled draw
    // pile, eight cards to each seat (seat 0 first, whoever starts).
    void setupForStartOfRound();
    // Moves the top of the draw pile into the seat's hand; nothing when the pile is empty.
    void drawCardForGamePlayer(VNHGamePlayer& gamePlayer);
    // The class-wide lock under which every deal seeds and draws the shared generator.
    static std::mutex& dealLock();

    // --- Rules (VNHGameState+Rules.cpp) ---
    // The seat after the current one, cyclically.
    std::shared_ptr<VNHGamePlayer> nonCurrentPlayer() const;
    void switchCurrentPlayer();
    // The seat's expedition of the card's colour takes the card by the play rule.
    bool gamePlayer(const VNHGamePlayer& gamePlayer, const VNHCard* canPlayCard) const;
    // Proposals for the current seat; nothing for another seat, a missing card,
    // or (play) a card the expedition does not take. The proposer fills in the
    // drawn card (or leaves a draw from the draw pile to
    // addCardDrawnToMoveIfNecessary), the discard-pile flag and the emoticon.
    std::optional<VNHGameMove> proposedMoveForPlayCard(const VNHCard* card, const std::shared_ptr<VNHGamePlayer>& gamePlayer) const;
    std::optional<VNHGameMove> proposedMoveForDiscardCard(const VNHCard* card, const std::shared_ptr<VNHGamePlayer>& gamePlayer) const;
    // A move without drawn card names the top of the draw pile (none when empty).
    void addCardDrawnToMoveIfNecessary(VNHGameMove& move) const;
    // Checks the move against the game before it; logs the first failure.
    bool isValidMove(const VNHGameMove& move) const;
    // Validates and applies the move to the current seat, appends it (with the
    // values the rules fill in) to the play log and switches the seat. Unless
    // internalOnly, then hands the game on (see VNHGameStateHandOffs). False,
    // with nothing changed, for an invalid move.
    bool applyGameMove(const VNHGameMove& move, bool internalOnly);
    bool applyGameMove(const VNHGameMove& move) { return applyGameMove(move, false); }
    // Takes the last move back: cards return to the piles they came from and to
    // the hand (at its end), and the move's seat is to move again.
    void undoLastGameMove();
    // Where another copy of this game parts from it: the position of the first
    // move that differs over the shorter of the two play logs; nullopt when one
    // log only runs ahead of the other. Copies dealt from different seeds are
    // different games whatever their moves.
    std::optional<size_t> firstMoveDifferingFrom(const VNHGameState& other) const;
    // The other copy was dealt from another seed or took another move somewhere.
    bool isOtherGameThan(const VNHGameState& other) const {
        return mersenneSeed_ != other.mersenneSeed_ || firstMoveDifferingFrom(other).has_value();
    }
    // A match's record holds another copy of this game under its name (the
    // same rematch) that is another game: the match's game wins over this one.
    bool isOtherGameUnderItsName(const VNHGameState& recorded) const {
        return recorded.rematchID() == rematchID() && isOtherGameThan(recorded);
    }
    // How often this state was replaced by another copy of its game (the
    // match's game taking over this device's): whoever shows the state lays
    // it out anew when the count moves.
    uint32_t replacementCount() const { return replacementCount_; }
    void noteReplaced() { ++replacementCount_; }
    // The two halves of applying a hand card to the current seat.
    void playCard(const VNHCard* card);
    void discardCard(const VNHCard* card);

    // --- Hand-offs after a move (through VNHGameServices) ---
    void recordGameResult();
    void performGameCenterMove();
    void storeIntoPersistentGame();

    // --- Match record (VNHGameState+Serialization.cpp) ---
    // The one byte form of a game: its identity, seed and set-up choices, both
    // seats' records, the play log and the statistics snapshots. Hands and
    // piles are never stored: a reader deals again from the seed and replays
    // the moves. It is the Game Center match data, a stored game's content, a
    // bug report's game, and how a computer player copies a state: writing and
    // reading run on any thread, as long as nobody changes the written state
    // meanwhile (the turn loop waits while a computer player thinks).
    //
    //   1 version: 17 game [1 meta (26 bytes, then 7 tutorial JSON), 2 players
    //   (33 per seat), 8 play log (move length, moves)], then 18 statistics (49 each)
    enum VNHMatchRecordTag : uint8_t {
        MatchRecordTagVersion = 1,
        MatchRecordTagGame = 17,
        MatchRecordTagStats = 18,
        MatchRecordTagMeta = 1,
        MatchRecordTagPlayers = 2,
        MatchRecordTagPlayLog = 8,
        MatchRecordTagLegacyPlayLog = 5,  // read only: 3-byte moves, no length byte
        MatchRecordTagTutorialState = 7,
        MatchRecordTagGamePlayer = 33,
        MatchRecordTagPlayerStats = 49,
    };
    static constexpr const char* kGameStateSerializationErrorDomain = "GameStateSerialization";
    enum VNHGameStateSerializationError : long {
        GameStateSerializationErrorUnknownVersion = 1,  // a top-level tag of 2 or more
        GameStateSerializationErrorTooManyPlayers = 2,  // a third game-player chunk
        // The meta block is 24 bytes or shorter, or missing where the deal is
        // needed: no meta chunk at all, or a players or play-log chunk before it.
        GameStateSerializationErrorMetaDataTooShort = 3,
        // Writing: the content does not fit the record's 16-bit length.
        GameStateSerializationErrorRecordTooLarge = 4,
    };

    // The record of the current state; nothing (error 4, logged) when it would
    // not fit one chunk of at most 65,534 payload bytes.
    std::optional<Bytes> binaryRepresentation(std::optional<platform::Error>* error = nullptr) const;
    // The same bytes, under the name used where the record goes to Game Center.
    std::optional<Bytes> matchDataForCurrentState() const { return binaryRepresentation(); }
    // The payloads of the meta, players, play-log and statistics chunks.
    Bytes binaryMetaDataRepresentation() const;
    Bytes binaryGamePlayersRepresentation() const;
    Bytes binaryPlayLogRepresentation() const;
    Bytes binaryStatsRepresentation() const;

    // A new state read from a record; nullptr, logged, when reading fails.
    static std::shared_ptr<VNHGameState> initWithBinaryRepresentation(ByteView record);
    // Reads a record into this state: deals from its seed and replays its moves
    // internally (no result, turn or store); moves that fail validation are
    // skipped. False with error set on the failures above; what was read up to
    // a failure stays. Never reads outside the record.
    bool setupWithBinaryRepresentation(ByteView record, std::optional<platform::Error>* error = nullptr);
    // The readers of the game chunk and of each inner chunk.
    bool setupWithBinaryGameRepresentation(ByteView payload, std::optional<platform::Error>* error = nullptr);
    bool handleSerializedMetaData(ByteView payload, std::optional<platform::Error>* error = nullptr);
    bool handleSerializedGamePlayers(ByteView payload, std::optional<platform::Error>* error = nullptr);
    // The legacy play log: 3-byte moves without emoticon and without length byte.
    bool handleSerializedPlayLog(ByteView payload, std::optional<platform::Error>* error = nullptr);
    bool handleSerializedPlayLog(ByteView moves, uint8_t moveLength, std::optional<platform::Error>* error = nullptr);
    // Keeps each snapshot that has a player id; the opponent's record adopts its
    // own while the game is running.
    bool handleBinaryStatsRepresentations(ByteView payload, std::optional<platform::Error>* error = nullptr);
    // myPlayerIndex := 1 when seat 1's player is the device's own user, else 0.
    void validateMyPlayerIndex();
    // Stores the index and makes that seat the only local one.
    void _internalSetMyPlayerIndex(int64_t index);
    // Fills the local player's snapshot from his statistics and his totals
    // against the opponent (main thread).
    void updateMySerializedPlayerStats();

    // Debug forms: "seed", "playlog", "players", "startplayer"; no reader accepts them.
    platform::Value dictionaryRepresentation() const;
    platform::Value playLogDictionaryRepresentation() const;
    platform::Value playerDictionaryRepresentation() const;
    // The JSON after a leading 0xFF byte; nothing for any other data.
    static std::optional<platform::Value> dictionaryRepresentationFromMatchData(ByteView data);

    // --- Texts (VNHGameState+Texts.cpp) ---
    // The multi-line debug log of the game used in failure logs and bug reports.
    std::string neatGameLogDescription() const;
    // The name of the emoticon's bundle image, "Emoticon_00".."Emoticon_09": a
    // name rather than an image, so that the model needs no UI kit; the
    // screens load it.
    static std::string imageForGameStateMoveEmoticon(uint8_t emoticon);
    // The localized "Emoticon01".."Emoticon09"; nothing for None.
    static std::optional<std::string> emojiStringForGameStateMoveEmoticon(uint8_t emoticon);
    // Three characters per emoticon, "%02ud" for any other value.
    static std::string debugStringForGameStateMoveEmoticon(uint8_t emoticon);

    // --- Progress, sharing and spoken texts (VNHGameState+Progress.cpp) ---
    // Read the game and change nothing in it.
    // The shared formatter of points: decimal, no fraction digits, grouping.
    static const platform::NumberFormatter& pointsNumberFormatter();
    // The spoken history of the game: the title, then the moves worth telling
    // (those with an emoticon, the last one, and those with which the lead
    // changes sides; the first move only with an emoticon or as the last),
    // each with who leads by how much.
    std::string localizedGameProgressString() const;
    // One point of the score chart: the start, then one per move.
    struct ProgressPoint {
        int64_t scoreDiff = 0;  // the opponent's total minus the local player's
        bool isMe = false;      // made by the device's own seat
        uint8_t emoticonType = 0;
        int64_t myScore = 0;
        int64_t opponentScore = 0;
        double x = 0, y = 0;  // where the point is drawn
    };
    struct ProgressChart {
        std::vector<ProgressPoint> points;
        double range = 22;  // the largest lead drawn (at least 20) plus 2
        double step = 0;    // horizontal distance of two points
        double midY = 0;    // the zero line
    };
    // The chart of the score difference in a rectangle: the line starts at
    // (2, middle); the opponent's lead lies below the middle, the local
    // player's above (the vertical axis points down).
    ProgressChart gameProgressChartWithRect(double x, double y, double width, double height) const;
    // {"pointsArray": [{"scoreDiff", "isMe", "emoticonType", "myScore",
    // "opponentScore", "dataPoint": {"x", "y"}}...]}, the chart's meta data.
    static platform::Value gameProgressMetaData(const ProgressChart& chart);
    // The share texts: for Twitter, and for every other service.
    std::string tweetText() const;
    std::string facebookText() const;
    // The share text chosen by how far the game has gone and how it stands
    // (lead seen from the local player), naming the opponent.
    static std::string initialSharingTextAgainstPlayer(const VNHPlayerRecord* player, int64_t cardsLeft,
                                                       int64_t currentScoreDifference, bool isTwitter);
    // Share-sheet activity type → text (see DWKUIActivityAdditions.h).
    std::map<std::string, std::string> textActivityItem() const;
    // The spoken size of the draw pile.
    static std::string localizedDescriptionForRemainingCardCount(int64_t count);
    // The spoken score of both seats.
    std::string localizedTotalScoreString() const;

private:
    std::weak_ptr<VNHGameState> weakSelf() const;

    uint8_t startingPlayerIndex_ = 0;
    uint8_t firstMatchStartingPlayerIndex_ = 0;
    uint8_t rematchState_ = RematchStateRunning;
    uint8_t gameType_ = GameTypeLocal;
    uint8_t tutorialType_ = TutorialTypeNone;
    uint16_t rematchID_ = 0;
    uint32_t mersenneSeed_ = 0;
    uint32_t replacementCount_ = 0;
    int64_t myPlayerIndex_ = 0;
    Pile drawPile_;
    std::vector<std::shared_ptr<VNHGamePlayer>> gamePlayers_;
    std::array<Pile, VNHExpeditionTypeCount> expeditionDrawPiles_;
    std::shared_ptr<VNHGamePlayer> currentPlayer_;
    std::vector<VNHGameMove> playLog_;
    std::shared_ptr<VNHGameMatch> match_;
    std::string UUID_;
    std::shared_ptr<VNHPersistentGame> persistentGame_;
    mutable std::mutex tutorialStateMutex_;
    platform::Value tutorialState_;
    std::map<std::string, std::shared_ptr<VNHGameStateSerializationPlayerStats>> statSerializationsByPlayerID_;
    std::optional<platform::Date> dateToStore_;
};
