// What the two Korvel personas see of a position, and the rules they share.
// The base persona reads its position through this class too: its colour
// rating is the one the Korvels build on.
//
// Both Korvels follow the base persona's three phases (colour desirability,
// move rating, choice and emoticon) with weights of their own, and share the
// base persona's quantities (n, p, half, PIS, pressure, ...), the per-colour
// counts of the hand, a few rating parts and most of the emoticon rules. They
// live here once so that the two personas cannot drift apart where they are
// meant to agree.
//
// Made on the calculation's own thread for one decision; reads the game
// state and changes nothing in it. Every chance is drawn from random() at
// the point where its rule is applied and only when its other conditions hold.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerBehaviour.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHGameState.h"

class VNHKorvelPosition {
public:
    using Cards = std::vector<const VNHCard*>;

    // The counts of one colour of the seat's hand that phase A is made of.
    struct ColourCounts {
        int64_t count = 0;      // hand cards of the colour
        int64_t sum = 0;        // their values
        int64_t low = 10;       // the lowest value (a bet 0); 10 without cards
        int64_t bets = 0;       // bet cards among them
        int64_t second = 10;    // 0 with two bets or more, else the lowest value above low
        int64_t oppBets = 0;    // bets on the opponent's expedition of the colour
        int64_t betsAvail = 1;  // 4 − oppBets when low is 0, else 1
        int64_t potential = 0;  // (max(low, 2) + … + 10) − 20 − the opponent's cards from low up
        int64_t k = 60;         // cards needed, highest first, to pass zero (60: never)
    };

    // The emoticon context of the chosen move: the last move L (absent at the
    // first move: a move of nobody, with no cards, emoticon 0 and score 0),
    // the seat O that made it and the scores before and after the move.
    struct Reply {
        const VNHGameMove* last = nullptr;
        const VNHGamePlayer* other = nullptr;
        uint8_t lastEmoticon = 0;
        int64_t otherScore = 0;
        int64_t lastDifference = 0;  // L's playerTotalScoreDifference
        int64_t lastTotal = 0;       // L's updatedPlayerTotalScore
        int64_t myScore = 0;
        int64_t before = 0;  // the played expedition's value before the move (0 for a discard)
        int64_t after = 0;   // ... and with the played card
        int64_t newScore = 0;
        size_t playedStackSize = 0;  // cards on the played expedition before the move
        bool keepEmoticon = false;   // R20 and R21 protect their emoticon from R25
    };

    explicit VNHKorvelPosition(const VNHComputerPlayerPossibleMoves& moves);

    // False when the game has no two seats; nothing else may be asked then.
    bool isValid() const { return me != nullptr; }

    const VNHComputerPlayerPossibleMoves& moves;
    const VNHGameState* game = nullptr;
    const VNHGamePlayer* me = nullptr;
    const VNHGamePlayer* opp = nullptr;
    const VNHGameMove* lastMove = nullptr;
    int64_t n = 0;      // cards in the draw pile
    double p = 0;       // (44 − n) / 43
    int64_t half = 0;   // n / 2, whole
    Cards playable;     // allPlayableCards
    int64_t pis = 0;    // playable cards in opened colours
    bool pressure = false;
    int64_t discardTotal = 0;
    bool anyDiscard = false;
    int64_t openedCount = 0;  // colours me has opened

    bool opened(uint8_t colour) const { return moves.expeditionStarted(colour, *me); }
    bool oppOpened(uint8_t colour) const { return moves.expeditionStarted(colour, *opp); }
    bool canPlay(const VNHGamePlayer& seat, const VNHCard* card) const { return game->gamePlayer(seat, card); }
    int64_t mult(uint8_t colour) const { return moves.multiplicatorOfExpedition(colour, *me); }
    const VNHCard* discardTop(uint8_t colour) const;
    // Playable cards whose colour me has opened or is the given one (cnt of P2).
    int64_t playableCountOpenedOr(uint8_t colour) const;
    // The sum of the values of me's hand cards of a colour.
    int64_t handSum(uint8_t colour) const;
    // handSum plus the values of the colour's discard pile.
    int64_t handAndDiscardSum(uint8_t colour) const;
    // Whether the card lies in the opponent's hand or in the draw pile.
    bool isHidden(const VNHCard* card) const;

    ColourCounts colourCounts(uint8_t colour) const;
    // Rules A2 to A11 of the base persona, in order, on a desirability d.
    double applyBaseColourRules(double d, const ColourCounts& counts) const;

    // Phase B parts shared with the base persona, for a card x played onto an
    // opened colour: before = the expedition's value; withGap = its value
    // with x's gap cards (bets stripped) added.
    struct OpenedPlay {
        int64_t before = 0;
        int64_t withGap = 0;
        bool gapEmpty = false;
        int64_t withCard = 0;  // the expedition's value with x laid
    };
    OpenedPlay openedPlay(const VNHCard* x) const;
    // The base persona's P9 applies (n ≤ 2, except n = 2 under pressure with a discard pile holding a card).
    bool lastDrawsRuleApplies() const { return n <= 2 && !(n == 2 && pressure && anyDiscard); }
    // KT3's g: what z adds to the value of me's expedition of its colour
    // followed by me's playable hand cards of that colour.
    int64_t gainOfTaking(const VNHCard* z) const;

    // --- Phase C ---
    Reply reply(const VNHGameMove& chosen) const;
    // R11: the opponent discarded the card just below me's top card of its colour.
    void ruleOpponentDiscardedNeededCard(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                                         std::vector<std::string>& reasons) const;
    // R13: opening a colour in which the opponent has bets or many points.
    void ruleOpeningBesideOpponent(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                                   std::vector<std::string>& reasons) const;
    // R15: the opponent laid a third bet.
    void ruleThreeBets(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                       std::vector<std::string>& reasons) const;
    // R17: the opponent overtook me and this move does not take the lead back.
    void ruleOvertaken(VNHGameMove& move, const Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                       std::vector<std::string>& reasons) const;
    // R19 to R23: zero passed, bonuses, a random wink.
    void ruleBonusesAndRandomWink(VNHGameMove& move, Reply& reply, const VNHComputerPlayerBehaviour& behaviour,
                                  std::vector<std::string>& reasons) const;
    // R25: no emoticon when one of the seat's own last three moves carried one.
    void ruleRestraint(VNHGameMove& move, const Reply& reply) const;
    // R26's reason text.
    static std::string lastMoveReason(int64_t diff, uint8_t emoticon);
};

// One chance in k: random() modulo k is 0.
bool VNHKorvelOneChanceIn(long k);
// Sets the emoticon and tells the behaviour's debugging hook why.
void VNHKorvelSetEmoticon(VNHGameMove& move, uint8_t emoticon, const std::string& reason,
                          const VNHComputerPlayerBehaviour& behaviour, std::vector<std::string>& reasons);
