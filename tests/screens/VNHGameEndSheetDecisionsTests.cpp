// What the end-of-game sheet decides from the game's state and its stored
// result: footer, heading, crown and frames, as one table.
#include <gtest/gtest.h>

#include "screens/VNHGameEndAndInformationView+Decisions.h"

namespace {

using F = VNHGameEndFooterForm;

// One row of the table: the facts handed to VNHGameEndSheetDecide and each field expected back.
// Rows are filled by position, so a new field or a changed order here means editing every row.
struct Case {
    const char* name;
    // An empty {} for the outcome is not the same as 0. With 12 to -5 and {}, the scores decide
    // and the lead is 2, whereas a stored 0 with cards left gives lead 0, even at 35 to -8.
    VNHGameEndSheetFacts facts;
    // Rematch state 3 gives Status and state 2 gives OpponentLeft, even when a rematch was asked
    // for. In state 1 a wish for a rematch gives Waiting. Without it, the cards decide: none left
    // gives RematchQuestion, some left gives None. State 0 with cards left gives Surrender.
    F footer;
    // 2 goes with the Surrender footer, 1 with no cards left unless the state is closed, and 0
    // with the rest.
    int firstKind;
    const char* statusKey;
    // Depends on the cards alone: the result heading at 0 cards left, the info heading otherwise,
    // even for a closed game.
    const char* heading;
    // 0.4 while cards are left, 1.0 for a played out tie and 0.0 for a played out win or loss. A
    // stored outcome of -1 also gives 0.0, though 25 cards are left.
    double crown;
    // Lead is 2 for the local side, 0 for the opponent and 1 for level; a stored outcome outside
    // that range passes through, as 7 does, and frames neither side. The leader's frame is 3 when
    // played out and 2 with cards left. At 5 to 9 with outcome 2, 20 cards left give lead 2 and
    // frames 2 and 0, but no cards left give lead 0 and frames 0 and 3.
    int myFrame, opponentFrame, lead;
};

// facts: cardsLeft, rematchState, wantsRematch, resultType, outcome, my score, opponent score, quit outcome
const Case kDecisionCases[] = {
    // Played out, the rematch question unless the local seat already asked.
    {"won, decision pending", {0, 1, false, 0, 2, 40, 12, 3}, F::RematchQuestion, 1, "", "GAME_END_HEADER_RESULT", 0.0, 3, 0, 2},
    {"lost, decision pending", {0, 1, false, 0, 0, -5, 30, 3}, F::RematchQuestion, 1, "", "GAME_END_HEADER_RESULT", 0.0, 0, 3, 0},
    {"tie, played out", {0, 1, false, 0, 1, 20, 20, 3}, F::RematchQuestion, 1, "", "GAME_END_HEADER_RESULT", 1.0, 1, 1, 1},
    {"asked for a rematch: waiting", {0, 1, true, 0, 2, 40, 12, 3}, F::Waiting, 1, "", "GAME_END_HEADER_RESULT", 0.0, 3, 0, 2},
    {"played out, no result yet", {0, 0, false, {}, {}, 10, 3, 3}, F::RematchQuestion, 1, "", "GAME_END_HEADER_RESULT", 0.0, 3, 0, 2},
    // Closed: always the OK footer, its text from how the game ended.
    {"closed, played out", {0, 3, false, 0, 2, 40, 12, 3}, F::Status, 0, "", "GAME_END_HEADER_RESULT", 0.0, 3, 0, 2},
    {"closed, opponent left with cards left", {20, 3, false, 2, 2, 5, 9, 3}, F::Status, 0, "GAME_END_OPPONENT_WITHDREW",
     "GAME_END_HEADER_INFO", 0.4, 2, 0, 2},
    {"closed, opponent left, played out", {0, 3, false, 2, 2, 5, 9, 3}, F::Status, 0, "GAME_END_OPPONENT_WITHDREW",
     "GAME_END_HEADER_RESULT", 0.0, 0, 3, 0},
    {"closed, I left (surrendered)", {20, 3, false, 1, 0, 35, -8, 3}, F::Status, 0, "GAME_END_PLAYER_LOCAL_WITHDREW",
     "GAME_END_HEADER_INFO", 0.4, 0, 2, 0},
    {"closed, no result counts as played out", {20, 3, false, {}, {}, 5, 9, 3}, F::Status, 0, "", "GAME_END_HEADER_INFO", 0.4,
     0, 2, 0},
    // Running games.
    {"running, surrender offered", {30, 0, false, {}, {}, -5, 12, 0}, F::Surrender, 2, "", "GAME_END_HEADER_INFO", 0.4, 0, 2, 0},
    {"running, I lead", {30, 0, false, {}, {}, 12, -5, 0}, F::Surrender, 2, "", "GAME_END_HEADER_INFO", 0.4, 2, 0, 2},
    {"running, level", {30, 0, false, {}, {}, 0, 0, 0}, F::Surrender, 2, "", "GAME_END_HEADER_INFO", 0.4, 1, 1, 1},
    {"cards left in decision: no footer", {30, 1, false, {}, {}, 0, 0, 3}, F::None, 0, "", "GAME_END_HEADER_INFO", 0.4, 1, 1, 1},
    {"cards left in decision, asked: waiting", {30, 1, true, {}, {}, 0, 0, 3}, F::Waiting, 0, "", "GAME_END_HEADER_INFO", 0.4, 1,
     1, 1},
    {"opponent left: its footer", {30, 2, true, {}, {}, 0, 0, 3}, F::OpponentLeft, 0, "", "GAME_END_HEADER_INFO", 0.4, 1, 1, 1},
    {"played out, opponent left", {0, 2, false, 0, 2, 9, 3, 3}, F::OpponentLeft, 1, "", "GAME_END_HEADER_RESULT", 0.0, 3, 0, 2},
    // A result with cards left decides over the scores.
    {"opponent surrendered while ahead", {25, 3, false, 2, 2, -10, 30, 3}, F::Status, 0, "GAME_END_OPPONENT_WITHDREW",
     "GAME_END_HEADER_INFO", 0.4, 2, 0, 2},
    {"early tie result", {25, 3, false, 1, 1, 10, 30, 3}, F::Status, 0, "GAME_END_PLAYER_LOCAL_WITHDREW", "GAME_END_HEADER_INFO",
     0.4, 1, 1, 1},
    {"early uncounted result: no crown", {25, 3, false, 1, -1, 10, 30, 3}, F::Status, 0, "GAME_END_PLAYER_LOCAL_WITHDREW",
     "GAME_END_HEADER_INFO", 0.0, 0, 0, -1},
    {"unknown outcome value: no lead side", {25, 3, false, 1, 7, 10, 30, 3}, F::Status, 0, "GAME_END_PLAYER_LOCAL_WITHDREW",
     "GAME_END_HEADER_INFO", 0.4, 0, 0, 7},
};

TEST(GameEndSheetDecisions, FooterHeadingCrownAndFramesFollowTheStateAndTheResult) {
    for (const Case& c : kDecisionCases) {
        // All rows share the same expectations, so a failure's line number alone would not tell
        // which row broke.
        SCOPED_TRACE(c.name);
        const VNHGameEndSheetDecision d = VNHGameEndSheetDecide(c.facts);
        EXPECT_EQ(d.footer, c.footer);
        EXPECT_EQ(d.firstFooterKind, c.firstKind);
        EXPECT_EQ(d.statusKey, c.statusKey);
        // Wrapping one side in std::string compares the text; two plain char pointers would
        // compare addresses.
        EXPECT_EQ(d.statusNamesOpponent, std::string(c.statusKey) == "GAME_END_OPPONENT_WITHDREW");
        EXPECT_EQ(d.headingKey, c.heading);
        EXPECT_DOUBLE_EQ(d.crownAlpha, c.crown);
        EXPECT_EQ(d.myFrame, c.myFrame);
        EXPECT_EQ(d.opponentFrame, c.opponentFrame);
        EXPECT_EQ(d.leadSide, c.lead);
    }
}

// Outcomes 0 and 2 have wording of their own. The value 1 and those outside 0 to 2, here 3 and -1,
// share the resign title and the leave question.
TEST(GameEndSheetDecisions, TheSurrenderTitleAndQuestionFollowTheQuitOutcome) {
    const struct {
        int32_t quit;
        const char* title;
        const char* question;
    } cases[] = {{0, "GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE", "GAME_END_SURRENDER"},
                 {2, "GAME_STATE_QUIT_DIALOG_LOCALWIN_BUTTONTITLE", "GAME_END_CLAIM_WIN_QUESTION"},
                 {1, "GAME_END_RESIGN_EARLY_BUTTON_TITLE", "GAME_END_LEAVE_QUESTION"},
                 {3, "GAME_END_RESIGN_EARLY_BUTTON_TITLE", "GAME_END_LEAVE_QUESTION"},
                 {-1, "GAME_END_RESIGN_EARLY_BUTTON_TITLE", "GAME_END_LEAVE_QUESTION"}};
    for (const auto& c : cases) {
        // A fresh set of facts for each case, so nothing carries over; only the cards left and the
        // quit outcome are set, the rest keeps its defaults.
        VNHGameEndSheetFacts facts;
        facts.cardsLeft = 30;
        facts.quitOutcome = c.quit;
        const auto decision = VNHGameEndSheetDecide(facts);
        EXPECT_EQ(decision.surrenderTitleKey, c.title) << c.quit;
        EXPECT_EQ(decision.surrenderQuestionKey, c.question) << c.quit;
    }
}

}  // namespace
