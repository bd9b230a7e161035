// What the end-of-game sheet shows, decided from the game's state and its
// stored result alone: the footer, the heading, the crown and the avatar
// frames. Kept apart from the views so that every combination can be checked
// as one table. Any thread (pure).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The footer forms of the sheet.
enum class VNHGameEndFooterForm {
    None,             // no footer
    RematchQuestion,  // "play again?" with yes and no
    Surrender,        // the surrender question of a running game
    Status,           // one OK button with a status text (a closed game)
    OpponentLeft,     // one OK button: the opponent has left
    Waiting,          // waiting for the opponent's decision: OK and quit
};

// The side that leads: the crown stands over it (in its avatar's frame once
// the game is over, the sheet's own crown otherwise).
enum VNHGameEndLeadSide : int { VNHGameEndLeadNone = -1, VNHGameEndLeadOpponent = 0, VNHGameEndLeadTie = 1, VNHGameEndLeadMe = 2 };

struct VNHGameEndSheetFacts {
    int64_t cardsLeft = 0;             // in the draw pile
    uint8_t rematchState = 0;          // 0 running, 1 decision, 2 opponent left, 3 closed
    bool wantsRematch = false;         // the local seat asked for a rematch
    std::optional<int16_t> resultType;  // the stored result's gameResultType, when there is a result
    std::optional<int16_t> outcome;     // the stored result's outcome, when there is a result
    int64_t myScore = 0, opponentScore = 0;
    int32_t quitOutcome = 3;           // what quitting now would mean for the local player
};

struct VNHGameEndSheetDecision {
    // The container shown first: 0 none, 1 rematch, 2 surrender.
    int firstFooterKind = 0;
    VNHGameEndFooterForm footer = VNHGameEndFooterForm::None;
    // The status text's key ("" for an empty text) and whether it is a format
    // taking the opponent's name.
    std::string statusKey;
    bool statusNamesOpponent = false;
    // The surrender footer's button and the question beside it, by what
    // quitting now would mean: give up, claim the win, or leave.
    std::string surrenderTitleKey;
    std::string surrenderQuestionKey;
    std::string headingKey;
    double crownAlpha = 0.4;
    int myFrame = 0, opponentFrame = 0;  // 0 marble, 1/2 gold, 3 gold with crown
    int leadSide = VNHGameEndLeadNone;
};

VNHGameEndSheetDecision VNHGameEndSheetDecide(const VNHGameEndSheetFacts& facts);
