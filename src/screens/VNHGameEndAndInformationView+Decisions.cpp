/*
 * Turns the plain facts of a game into what the end sheet shows: footer, texts, frames, crown and
 * leading side. The footer is settled first and the rematch state can override it; the frames then
 * follow from the scores or from an early result. Nothing outside the returned decision is
 * changed.
 */
#include "screens/VNHGameEndAndInformationView+Decisions.h"

namespace {

// The loser's frame keeps its default, and a tie gives both sides frame 1 whatever winnerFrame
// says. At 12 to 9 with winnerFrame 3, myFrame becomes 3.
void byScores(const VNHGameEndSheetFacts& f, VNHGameEndSheetDecision& d, int winnerFrame) {
    if (f.myScore > f.opponentScore) {
        d.myFrame = winnerFrame;
        d.leadSide = VNHGameEndLeadMe;
    } else if (f.myScore < f.opponentScore) {
        d.opponentFrame = winnerFrame;
        d.leadSide = VNHGameEndLeadOpponent;
    } else {
        d.myFrame = d.opponentFrame = 1;
        d.leadSide = VNHGameEndLeadTie;
    }
}

}  // namespace

VNHGameEndSheetDecision VNHGameEndSheetDecide(const VNHGameEndSheetFacts& f) {
    VNHGameEndSheetDecision d;
    const int R = f.rematchState;
    // firstFooterKind keeps this first choice even when the footer is replaced below: with no
    // cards left and state 2 it stays 1 while the footer becomes OpponentLeft.
    if (f.cardsLeft == 0 && R != 3)
        d.firstFooterKind = 1;
    else if (f.cardsLeft > 0 && R == 0)
        d.firstFooterKind = 2;
    d.footer = d.firstFooterKind == 1   ? VNHGameEndFooterForm::RematchQuestion
               : d.firstFooterKind == 2 ? VNHGameEndFooterForm::Surrender
                                        : VNHGameEndFooterForm::None;

    switch (f.quitOutcome) {
    case 0:
        d.surrenderTitleKey = "GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE";
        d.surrenderQuestionKey = "GAME_END_SURRENDER";
        break;
    case 2:
        d.surrenderTitleKey = "GAME_STATE_QUIT_DIALOG_LOCALWIN_BUTTONTITLE";
        d.surrenderQuestionKey = "GAME_END_CLAIM_WIN_QUESTION";
        break;
    default:
        d.surrenderTitleKey = "GAME_END_RESIGN_EARLY_BUTTON_TITLE";
        d.surrenderQuestionKey = "GAME_END_LEAVE_QUESTION";
        break;
    }

    if (R == 3) {
        d.footer = VNHGameEndFooterForm::Status;
        const int G = f.resultType.value_or(0);
        if (G == 2) {
            d.statusKey = "GAME_END_OPPONENT_WITHDREW";
            d.statusNamesOpponent = true;
        } else if (G == 1) {
            d.statusKey = "GAME_END_PLAYER_LOCAL_WITHDREW";
        }
    } else if (R == 2) {
        d.footer = VNHGameEndFooterForm::OpponentLeft;
    } else if (f.wantsRematch) {
        d.footer = VNHGameEndFooterForm::Waiting;
    }

    if (f.cardsLeft == 0) {
        d.headingKey = "GAME_END_HEADER_RESULT";
        byScores(f, d, 3);
        // The winner's frame carries its crown; only a tie wears the sheet's,
        // over both.
        d.crownAlpha = d.leadSide == VNHGameEndLeadTie ? 1.0 : 0.0;
        return d;
    }
    d.headingKey = "GAME_END_HEADER_INFO";
    d.crownAlpha = 0.4;
    // Without a result the current scores decide: at 4 to 7 the opponent gets frame 2 and the
    // lead. With outcome 2 the same scores give both to the local player.
    if (!f.outcome) {
        byScores(f, d, 2);
        return d;
    }
    // A result of a game with cards left ended early: it decides over the scores.
    switch (*f.outcome) {
    case 2: d.myFrame = 2; d.leadSide = VNHGameEndLeadMe; break;
    case 0: d.opponentFrame = 2; d.leadSide = VNHGameEndLeadOpponent; break;
    case 1: d.myFrame = d.opponentFrame = 1; d.leadSide = VNHGameEndLeadTie; break;
    case -1: d.crownAlpha = 0; d.leadSide = VNHGameEndLeadNone; break;
    default: d.leadSide = *f.outcome; break;  // no lead side: the crown stays where it is
    }
    return d;
}
