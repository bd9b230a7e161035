/*
 * Asks the player whether to leave a game and reports the answer as a bool. The quit outcome
 * decides everything: whether a question appears at all, and which set of texts it uses. Showing
 * the alert is built on the asking function and adds one thing, closing the game on a yes.
 */
#include "screens/VNHGameState+QuitAlert.h"

#include "foundation/DWKNSStringAdditions.h"
#include "foundation_ui/DWKAlert.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "players/VNHPlayerIDs.h"

void VNHGameState_showAlertForQuittingGameState(const std::shared_ptr<VNHGameState>& gameState,
                                                std::function<void(bool didQuit)> completion) {
    // The closure holds the game by shared pointer, so it is still there when the answer arrives.
    VNHGameState_askWhetherToQuitGameState(gameState, [gameState, completion = std::move(completion)](bool quits) {
        // The dereference relies on the function below: a null game is answered with false there,
        // so a yes implies a game. The game is closed before the completion runs, which therefore
        // finds it already left.
        if (quits) VNHGameState_transitionToRematchStateFinishedByLeaving(*gameState);
        if (completion) completion(quits);
    });
}

void VNHGameState_askWhetherToQuitGameState(const std::shared_ptr<VNHGameState>& gameState,
                                            std::function<void(bool quits)> completion) {
    // A null game counts as nothing to quit.
    const VNHQuitOutcome outcome = gameState ? VNHGameState_quitOutcomeIfLocalPlayerWillQuit(*gameState) : QuitOutcomeNone;
    if (outcome == QuitOutcomeNone) {
        if (completion) completion(false);
        return;
    }
    // The prefix gets TITLE or MESSAGE appended below, so a win looks up
    // GAME_STATE_QUIT_DIALOG_LOCALWIN_TITLE and GAME_STATE_QUIT_DIALOG_LOCALWIN_MESSAGE.
    const std::string base = std::string("GAME_STATE_QUIT_DIALOG_") +
                             (outcome == QuitOutcomeLocalLose  ? "LOCALLOSE_"
                              : outcome == QuitOutcomeLocalWin ? "LOCALWIN_"
                                                               : "NEUTRAL_");
    const auto& bundle = platform::Bundle::main();
    auto opponent = gameState->opponentGamePlayer();
    // Until someone joins an online game its seat holds the auto-match
    // placeholder, whose name ("Auto-Match") cannot stand for a person in a sentence.
    const bool noOpponentYet = outcome == QuitOutcomeNeutral && opponent && opponent->player() &&
                               opponent->player()->playerID() == VNHPlayerIDRandomOnlineOpponent;
    // The placeholder case has a text of its own and skips formatting; otherwise the opponent's
    // name is filled in, or an empty string without an opponent.
    const std::string message =
        noOpponentYet ? bundle.localizedString("GAME_STATE_QUIT_DIALOG_NEUTRAL_NO_OPPONENT_MESSAGE")
                      : DWK_capitalizedSentence(platform::format(bundle.localizedString(base + "MESSAGE"),
                                                                 opponent ? opponent->playerName() : std::string()));
    auto alert = std::make_shared<DWKAlert>(bundle.localizedString(base + "TITLE"), message,
                                            bundle.localizedString("CANCEL"),
                                            std::vector<std::string>{VNHGameState_quitButtonTitle(outcome)});
    alert->showAlertWithCompletionBlock([completion = std::move(completion)](long buttonIndex) {
        // Index 0 is taken as Cancel, so the single quit button reports true.
        if (completion) completion(buttonIndex != 0);
    });
}

// An outcome other than a loss or win gets the neutral title.
std::string VNHGameState_quitButtonTitle(VNHQuitOutcome outcome) {
    const auto& bundle = platform::Bundle::main();
    switch (outcome) {
        case QuitOutcomeLocalLose: return bundle.localizedString("GAME_STATE_QUIT_DIALOG_LOCALLOSE_BUTTONTITLE");
        case QuitOutcomeLocalWin: return bundle.localizedString("GAME_STATE_QUIT_DIALOG_LOCALWIN_BUTTONTITLE");
        default: return bundle.localizedString("GAME_STATE_QUIT_DIALOG_NEUTRAL_BUTTONTITLE");
    }
}
