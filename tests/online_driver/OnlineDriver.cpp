// A test driver, not part of the app: one player of an online game in a
// process of its own. It signs in as the named player in the app's home
// ($VNH_HOME, as the app finds it), takes the app's own online path (the shared manager installed as the
// app does at start-up, the game store, the turn loop with its polling and
// turn events) and lets a computer behaviour choose that player's moves as
// its turns arrive. With --invite it starts the match by inviting the given
// player, with --auto-match by asking the service for any opponent (it opens
// a match or takes the open seat of one); otherwise it plays the first match
// it is given.
//
// Lines on standard output, for the test that starts it:
//   signed-in <player id>
//   match <match uuid>
//   moves <n>             the game it plays now holds n moves (said as it changes)
//   their-turn <n>        the service has it the opponent's turn, the game
//                         holding n moves, and nothing of this side is on its
//                         way (said once for each n)
//   message <text>        a turn message written by the opponent
//   opened <seed>         the turn loop took up the game, dealt from that seed
//   begins <me|them>      who makes the first move of the game opened
//   opponent <name>       the name the open game shows for the opponent (said
//                         as it changes)
//   holding               (--hold-first-move) this side's first move waits
//   new-round <seed>      the turn loop's game became another one (a rematch,
//                         or the match's game replacing this device's copy)
//   stored <key> <value>  the finished game as the store holds it, read back
//                         from disk after the game: seed, moves, log, outcome,
//                         type, local, opponent
//   deciding              (--decline-rematch-on-request) the game has ended
//   wish-came             (--decline-rematch-on-request) the opponent's wish
//                         for a rematch is here, and with it the turn
//   declining <in-turn|out-of-turn>  (--decline-rematch-on-request) the no
//                         goes out, with the turn in this side's hands or not
//   done <finished|opponent-left|quit|wished|played|declined>  said once
//                         nothing of the game is on its way and the app owes
//                         the service no way out of the match
// It exits 0 when the game ended and was read back, 2 on a usage error, 3 on
// time-out (--timeout, seconds of real time; a safety net only).
//
// --quit-after N: leaves the game (as the game screen's quit does) once the
// game holds N moves and it is this player's turn.
// --rematches N: asks for a rematch at the end of each game until the game
// with rematch id N has ended; the stored lines then describe each game, the
// keys of rematch id R > 0 ending in "@R".
// --hold-deal: with --invite, waits for a line "deal" on standard input after
// the match is made and before this side deals its game and sends it.
// --refresh-on-invite: refreshes the matches as soon as an invitation comes
// (what the player's pull on the game list does).
// --rewrite-own-move N: once the game holds N moves, the last of them this
// player's own and its turn answered, replaces this player's copy of that move
// by another legal one, in the open game and in the store, as a copy would
// hold it that lost the service's answer; prints "rewrote <position>".
// --speak-when-ahead: whenever the match brings the opponent's move before
// the store has it, opens the game as the game list does and prints what the
// screen reader says of its last move: "spoken <text>".
// --stop-after-wish: asks for a rematch at the end of the game and finishes
// once this player's wish is in the match and the turn the opponent's;
// prints whether the game list then shows the game as this player's turn:
// "wish-listed yes|no".
// --quit-on-request: leaves the game (in turn or out of it) when a line
// "quit" arrives on standard input.
// --decline-rematch-on-request: at the end of the game says "deciding" and,
// when a line "decline" arrives on standard input, answers the rematch
// question with no (what the result sheet's No does); done "declined".
// --opener-begins: with --auto-match, a side that opens the match deals a game
// in which it makes the first move.
// --hold-first-move: when this side's first move is due, says "holding" and
// waits for a line "move" on standard input before it makes it; the run loop
// stands still meanwhile, so the game and its match object stay as they are.
// --hold-last-draw: whenever this side's move is due with one card left in the
// draw pile, says "holding last" and waits for a line "move" on standard input
// before it makes it (the run loop stands still meanwhile), so that the test
// decides when the move that may end the game comes.
// --until-moves N: stops once the game holds N moves, making none beyond, and
// nothing of this side is on its way; the stored lines then give seed, moves
// and log only.
// --hold-find-match: with --invite or --auto-match, says "holding find" once
// signed in, a look at its matches and friends answered and all settled, and
// waits for a line "find" on standard input before it asks the service for
// the match (the test may freeze the service meanwhile).
// Asked and given up on, the driver exits 1 ("invitation failed").
// --until-withdrawn: looks for no match; once signed in and a refresh of its
// matches is through, which withdraws the match requests it gave up on at
// an earlier run, says "done withdrawn" when none is left to withdraw, and
// exits 0 without a stored game.
// --way-out-trouble not-through|late: the app's way out of the match (a quit,
// a decline, the end of the match) and the removal of the match from the
// player's list meet trouble: the first of each kind does not go through for
// now (as when the service could not be reached or answered 503), or every
// answer of those kinds comes 3 seconds late, the removal with it. The app
// owes the service that way out until it has gone through; "done" waits.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "ai/VNHComputerPlayerPossibleMoves.h"
#include "model/VNHCard.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "online/FirstSeatBegins.h"
#include "online/VNHAppDelegateServices.h"
#include "online/VNHGameCenterManager.h"
#include "online/VNHGameKitMatch.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/AppHome.h"
#include "platform/base/CryptoLifetime.h"
#include "platform/base/Files.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/Achievement.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/store/FetchedResultsController.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameResult.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"

namespace {

using platform::gamekit::GameKitSession;
using platform::gamekit::TurnBasedMatch;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Options {
    std::string service, name, invite, behaviour = "AI:1";
    double timeout = 240.0;
    long quitAfter = -1;
    long rematches = 0;
    bool holdDeal = false;
    bool refreshOnInvite = false;
    long rewriteOwnMove = -1;
    bool speakWhenAhead = false;
    bool stopAfterWish = false;
    bool quitOnRequest = false;
    bool declineRematchOnRequest = false;
    bool autoMatch = false;
    bool openerBegins = false;
    bool holdFirstMove = false;
    bool holdLastDraw = false;
    long untilMoves = -1;
    bool holdFindMatch = false;
    bool untilWithdrawn = false;
    std::string wayOutTrouble;
};

const char* const kUsage =
    "usage: online_driver --service FILE|URL --name NAME [--invite PLAYERID] [--behaviour AI:ID]\n"
    "                     [--quit-after MOVES] [--rematches N] [--quit-on-request] [--timeout SECONDS]\n"
    "                     [--decline-rematch-on-request]\n"
    "                     [--hold-deal] [--refresh-on-invite] [--rewrite-own-move N] [--speak-when-ahead]\n"
    "                     [--stop-after-wish] [--auto-match] [--opener-begins] [--hold-first-move]\n"
    "                     [--hold-last-draw] [--until-moves N] [--hold-find-match] [--until-withdrawn]\n"
    "                     [--way-out-trouble not-through|late]\n";

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hold-deal") o.holdDeal = true;
        else if (a == "--refresh-on-invite") o.refreshOnInvite = true;
        else if (a == "--speak-when-ahead") o.speakWhenAhead = true;
        else if (a == "--stop-after-wish") o.stopAfterWish = true;
        else if (a == "--quit-on-request") o.quitOnRequest = true;
        else if (a == "--decline-rematch-on-request") o.declineRematchOnRequest = true;
        else if (a == "--auto-match") o.autoMatch = true;
        else if (a == "--opener-begins") o.openerBegins = true;
        else if (a == "--hold-first-move") o.holdFirstMove = true;
        else if (a == "--hold-last-draw") o.holdLastDraw = true;
        else if (a == "--hold-find-match") o.holdFindMatch = true;
        else if (a == "--until-withdrawn") o.untilWithdrawn = true;
        if (a == "--hold-deal" || a == "--refresh-on-invite" || a == "--speak-when-ahead" || a == "--stop-after-wish" ||
            a == "--quit-on-request" || a == "--decline-rematch-on-request" || a == "--auto-match" ||
            a == "--opener-begins" || a == "--hold-first-move" || a == "--hold-last-draw" || a == "--hold-find-match" ||
            a == "--until-withdrawn")
            continue;
        if (i + 1 >= argc) return std::nullopt;
        const std::string v = argv[++i];
        if (a == "--service") o.service = v;
        else if (a == "--name") o.name = v;
        else if (a == "--invite") o.invite = v;
        else if (a == "--behaviour") o.behaviour = v;
        else if (a == "--timeout") o.timeout = std::atof(v.c_str());
        else if (a == "--quit-after") o.quitAfter = std::atol(v.c_str());
        else if (a == "--rematches") o.rematches = std::atol(v.c_str());
        else if (a == "--rewrite-own-move") o.rewriteOwnMove = std::atol(v.c_str());
        else if (a == "--until-moves") o.untilMoves = std::atol(v.c_str());
        else if (a == "--way-out-trouble" && (v == "not-through" || v == "late")) o.wayOutTrouble = v;
        else return std::nullopt;
    }
    if (o.service.empty() || o.name.empty() || (o.autoMatch && !o.invite.empty())) return std::nullopt;
    return o;
}

std::string cardName(const VNHCard* card) { return card ? card->identifier() : std::string("-"); }

// The moves in a form both sides write alike: seat, card played or
// discarded, card drawn.
std::string movesLog(const VNHGameState& state) {
    std::string out;
    for (const auto& move : state.playLog()) {
        if (!out.empty()) out += ',';
        out += std::to_string(move.gamePlayer() ? move.gamePlayer()->playerIndex() : -1);
        out += move.isPlayMove() ? "p" : "d";
        out += cardName(move.handcard()) + "/" + cardName(move.cardDrawn());
    }
    return out;
}

// The app delegate's part as the driver plays it: invitations may start a
// refresh, and each moment nothing is on its way any more is handed on.
class DriverAppServices : public VNHAppDelegateServices {
public:
    std::function<void()> invited, idle;
    void handleInviteFromGameCenter(const std::vector<std::string>&) override {
        if (invited) invited();
    }
    void networkActivityIndicatorDidChange(bool visible) override {
        // After the completion that ended the activity has run.
        if (!visible && idle) platform::RunLoop::main().post([idle = idle] { idle(); });
    }
};

class Driver : public VNHGameFlowControllerParticipant, public std::enable_shared_from_this<Driver> {
public:
    explicit Driver(Options options) : options_(std::move(options)) {}

    int run() {
        auto& loop = platform::RunLoop::main();
        GameKitSession::Configuration c;
        c.service = options_.service;
        c.playerName = options_.name;
        c.secretFile = platform::appHomeDirectory() + "/player.secret";
        session_ = GameKitSession::make(c);
        GameKitSession::setShared(session_);
        troubleTheWaysOut();
        behaviour_ = VNHComputerPlayerBehaviourRegistry::shared().makeBehaviourForPlayerID(options_.behaviour);
        if (!behaviour_) {
            std::fprintf(stderr, "online_driver: no behaviour %s\n", options_.behaviour.c_str());
            return 2;
        }
        auto services = std::make_shared<DriverAppServices>();
        std::weak_ptr<Driver> weakSelf = shared_from_this();
        services->invited = [weakSelf] {
            auto self = weakSelf.lock();
            if (self && self->options_.refreshOnInvite) self->manager_->refreshTurnBasedMatchesWithCompletionHandler();
        };
        services->idle = [weakSelf] {
            if (auto self = weakSelf.lock()) self->nothingOnItsWay();
        };
        VNHAppDelegateServices::setShared(services);
        manager_ = VNHGameCenterManager::installSharedManagerIntoApp();
        const double deadline = loop.now() + options_.timeout;
        auto left = [&] { return std::max(0.0, deadline - loop.now()); };

        if (!loop.runUntil([&] { return manager_->isLocalPlayerAuthenticated(); }, left())) return timedOut("sign-in");
        say("signed-in " + manager_->localPlayerID());

        int token = 0;
        platform::NotificationCenter::defaultCenter().addObserver(
            &token, VNHGameCenterManagerDidUpdateCachedMatchNotification, nullptr,
            [this](const platform::Notification& n) { cachedMatchDidUpdate(n); });
        // The embedded service is looked at once a second; a game of some
        // hundred turns is quicker when its events are looked for more often.
        // (A service process pushes its events over a long poll instead.)
        const bool lookForEvents = !session_->connection().pushesByLongPoll();
        auto pump = loop.scheduleTimer(0.02, true, [this, lookForEvents](platform::Timer&) {
            if (lookForEvents && !outcome_) session_->checkForEvents();
            attachTurnLoopIfReady();
            sayMoves();
            sayOpponent();
            sayWhenTheTurnIsTheirs();
            if (options_.untilMoves >= 0 && flow_ && !outcome_ &&
                long(flow_->gameState()->playLog().size()) >= options_.untilMoves)
                outcome_ = "played";
            if (options_.quitOnRequest || options_.declineRematchOnRequest) quitIfAsked();
            if (options_.declineRematchOnRequest) sayWhenTheWishCame();
        });

        if (options_.untilWithdrawn) {
            // The refresh's first call withdraws what an earlier run gave up on.
            const std::string withdrawals = platform::appHomeDirectory() + "/player.secret.withdrawals";
            bool refreshed = false;
            manager_->refreshTurnBasedMatchesWithCompletionHandler([&refreshed](bool) { refreshed = true; });
            if (!loop.runUntil([&] { return refreshed && !platform::fileExists(withdrawals); }, left()))
                return timedOut("withdrawal");
            pump->invalidate();
            platform::NotificationCenter::defaultCenter().removeObserver(&token);
            say("done withdrawn");
            session_->shutdown();
            return 0;
        }
        if ((!options_.invite.empty() || options_.autoMatch) && !findMatch()) return timedOut("invitation");
        if (!loop.runUntil([&] { return outcome_ && isSettled(); }, left())) return timedOut("game");
        pump->invalidate();
        platform::NotificationCenter::defaultCenter().removeObserver(&token);
        VNHGameManager::gameManager()->saveChanges();
        const bool read = reportStoredGame();
        if (!reportServiceAchievements(left())) return timedOut("achievements");
        say("done " + *outcome_);
        flow_.reset();
        session_->shutdown();
        return read ? 0 : 1;
    }

    // --- VNHGameFlowControllerParticipant ---
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override {
        // Chosen in the next pass, as a behaviour hands its move back later;
        // a repeated ask for the same position is answered once.
        const size_t moves = controller.gameState()->playLog().size();
        if (askedAt_ && *askedAt_ == moves) return;
        askedAt_ = moves;
        std::weak_ptr<VNHGameFlowController> weak = controller.shared_from_this();
        std::weak_ptr<Driver> self = shared_from_this();
        platform::RunLoop::main().post([weak, self, moves] {
            auto flow = weak.lock();
            auto driver = self.lock();
            if (!flow || !driver) return;
            auto state = flow->gameState();
            if (!state || state->roundFinished() || state->playLog().size() != moves) return;
            auto current = state->currentPlayer();
            if (!current || !current->isLocal()) return;
            if (driver->options_.untilMoves >= 0 && long(moves) >= driver->options_.untilMoves) return;
            if (driver->options_.quitAfter >= 0 && long(moves) >= driver->options_.quitAfter) {
                driver->quit(*flow);
                return;
            }
            if (driver->options_.holdFirstMove && !driver->heldFirstMove_) {
                driver->heldFirstMove_ = true;
                say("holding");
                if (!waitForLine("move")) std::exit(1);
            }
            if (driver->options_.holdLastDraw && state->drawPile().size() == 1) {
                say("holding last");
                if (!waitForLine("move")) std::exit(1);
            }
            if (auto move = driver->behaviour_->calculateMoveForCurrentPlayerInGameFlowController(*flow))
                flow->applyGameMove(*move);
        });
    }
    void gameFlowController(VNHGameFlowController& controller, const VNHGameMove&) override { controller.continueGame(); }
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) override {
        const long rematchID = long(controller.gameState()->rematchID());
        if (options_.declineRematchOnRequest) {
            if (!saidDeciding_) say("deciding");
            saidDeciding_ = true;
            return;
        }
        if (rematchID < options_.rematches || options_.stopAfterWish) {
            // What the end view's rematch button does, once per game.
            if (wantedRematchFor_ != rematchID) {
                wantedRematchFor_ = rematchID;
                controller.indicateRematchWanted();
            }
            return;
        }
        if (!outcome_) outcome_ = "finished";
    }
    void gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) override {
        // The game is another one now: its positions are asked anew.
        askedAt_.reset();
        say("new-round " + std::to_string(controller.gameState()->mersenneSeed()));
        controller.continueGame();
    }
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {
        if (!outcome_) outcome_ = "opponent-left";
    }

private:
    int timedOut(const char* what) {
        std::fprintf(stderr, "online_driver %s: timed out waiting for the %s\n", options_.name.c_str(), what);
        say("done timeout");
        return 3;
    }

    void troubleTheWaysOut() {
        using platform::gamekit::GameKitCall;
        auto& hooks = session_->testHooks();
        for (GameKitCall call : {GameKitCall::QuitInTurn, GameKitCall::QuitOutOfTurn, GameKitCall::EndMatch,
                                 GameKitCall::DeclineInvite, GameKitCall::Remove}) {
            if (options_.wayOutTrouble == "not-through")
                hooks.failNext(call, platform::gamekit::gameKitError(platform::gamekit::GameServiceErrorCommunicationsFailure,
                                                                     "the game service's storage is unavailable"));
            else if (options_.wayOutTrouble == "late")
                hooks.delayCompletions(call, 3.0);
        }
    }

    // A match against the invited player, or any opponent's (--auto-match).
    bool findMatch() {
        std::shared_ptr<TurnBasedMatch> made;
        std::optional<platform::Error> failure;
        bool answered = false;
        platform::gamekit::MatchRequest request;
        if (!options_.invite.empty()) request.playersToInvite = {options_.invite};
        if (options_.holdFindMatch) {
            // A look at the matches and one at the friends answered in full
            // first. An answer that asked to be left alone a while (503 or
            // 429 with a time to wait, as a loaded machine's storage gives)
            // leaves every call until then unsent, and friends that failed
            // to load are asked for again 30 s later: the find would go
            // unsent, or that later call would withdraw it (given up by
            // then) before the frozen service, resumed, took it.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.timeout);
            for (;;) {
                std::optional<bool> matches, friends;
                manager_->refreshTurnBasedMatchesWithCompletionHandler([&matches](bool ok) { matches = ok; });
                manager_->refreshFriendListWithCompletionHandler([&friends](bool ok) { friends = ok; });
                if (!platform::RunLoop::main().runUntil([&] { return matches && friends; }, options_.timeout))
                    return false;
                if (*matches && *friends) break;
                if (std::chrono::steady_clock::now() > giveUp) return false;
                platform::RunLoop::main().advance(0.5);
            }
            // Settled then (the sign-in's refresh, the leaderboards it
            // adopts, what it asked for), so that nothing else of this side
            // waits for the service meanwhile.
            if (!platform::RunLoop::main().runUntil(
                    [this] {
                        const bool online = VNHPlayerManager::playerManager()->myGameCenterPlayer() != nullptr;
                        return DWKGKTurnBasedMatchesRefreshRun::runsInProgress() == 0 &&
                               VNHAppDelegateServices::shared()->networkActivityCount() == 0 &&
                               manager_->localGamesScoreUpdateDone() &&
                               (!online || manager_->onlineGamesScoreUpdateDone());
                    },
                    options_.timeout))
                return false;
            // And no refresh comes later, as in an app gone to the
            // background: a call after the give-up would withdraw the request
            // at once, before the frozen service has taken it.
            manager_->applicationWillResignActiveNotification();
            say("holding find");
            if (!waitForLine("find")) return false;
        }
        TurnBasedMatch::findMatchForRequest(
            request,
            [&](std::shared_ptr<TurnBasedMatch> m, std::optional<platform::Error> error) {
                platform::dispatchAsyncMain([&, m, error] {
                    made = m;
                    failure = error;
                    answered = true;
                });
            },
            session_);
        if (!platform::RunLoop::main().runUntil([&] { return answered; }, options_.timeout)) return false;
        if (!made) {
            std::fprintf(stderr, "online_driver: invitation failed: %s\n",
                         failure ? failure->description().c_str() : "(no match)");
            std::exit(1);
        }
        uuid_ = DWK_matchUUID(*made);
        say("match " + *uuid_);
        // An inviter knows whom he invites, as the app's new-game list knows
        // its friends: the game he deals is an invitation to that player.
        if (!options_.invite.empty()) {
            VNHPlayerGameCenterServices::shared()->cachePlayerInformationForPlayerIDs({options_.invite});
            if (!platform::RunLoop::main().runUntil(
                    [&] { return VNHPlayerManager::playerManager()->playerForPlayerID(options_.invite) != nullptr; },
                    options_.timeout))
                return false;
        }
        // The run loop stands still meanwhile: nothing on this side deals.
        if (options_.holdDeal && !waitForLine("deal")) return false;
        // A side that opened the match deals it.
        if (options_.openerBegins && made->participants().front()->playerID() == manager_->localPlayerID())
            onlinetest::seedSoThatTheFirstSeatBegins();
        // The refresh hands the new match to the store, which deals the game.
        manager_->refreshTurnBasedMatchesWithCompletionHandler();
        return true;
    }

    // A line on standard input, read while the run loop stands still.
    static bool waitForLine(const std::string& expected) {
        char line[64] = {};
        return std::fgets(line, sizeof line, stdin) && std::string(line).rfind(expected, 0) == 0;
    }

    void cachedMatchDidUpdate(const platform::Notification& n) {
        auto wrapped = n.userInfo[VNHGameMatchUserInfoKey].objectAs<VNHGameMatch>();
        auto match = VNHGameKitMatch::gameKitMatch(wrapped);
        if (!match) return;
        const std::string uuid = DWK_matchUUID(*match);
        if (!uuid_) {
            uuid_ = uuid;
            say("match " + uuid);
        }
        if (uuid != *uuid_) return;
        // The opponent's text arrives with the turn that comes to this player.
        if (!wrapped->isLocalPlayerCurrentParticipant()) return;
        if (options_.speakWhenAhead) speakIfAheadOfTheStore(*wrapped);
        const std::string message = match->message();
        if (!message.empty() && message != lastMessage_) {
            lastMessage_ = message;
            say("message " + message);
        }
    }

    void attachTurnLoopIfReady() {
        if (flow_ || !uuid_) return;
        auto state = VNHGameManager::gameManager()->runningGameStateForUUID(*uuid_);
        if (!state || !state->match()) return;
        manager_->setPlayerIsInOnlineGame(true);
        flow_ = std::make_shared<VNHGameFlowController>();
        flow_->setGameState(state);
        flow_->setLocalParticipant(shared_from_this());
        say("opened " + std::to_string(state->mersenneSeed()));
        const auto first = state->gamePlayers().at(state->startingPlayerIndex());
        say(std::string("begins ") + (first && first->isMe() ? "me" : "them"));
        flow_->continueGame();
    }

    void sayOpponent() {
        auto opponent = flow_ ? flow_->gameState()->opponentGamePlayer() : nullptr;
        if (!opponent) return;
        const std::string name = opponent->playerName();
        if (name == saidOpponent_) return;
        saidOpponent_ = name;
        say("opponent " + name);
    }

    // The cache has just taken the match; the store follows in a later pass.
    void speakIfAheadOfTheStore(const VNHGameMatch& match) {
        auto games = VNHGameManager::gameManager();
        auto stored = games->persistentGameForUUID(*uuid_, match.rematchID());
        auto recorded = VNHGameState::initWithBinaryRepresentation(match.matchData());
        if (!stored || !recorded) return;
        auto before = VNHGameState::initWithBinaryRepresentation(stored->binarySerialisation());
        if (!before || before->playLog().size() >= recorded->playLog().size()) return;
        // What the game list does with the row it opens.
        auto opened = VNHGameState_initWithPersistentGame(stored);
        if (opened && !opened->playLog().empty()) say("spoken " + opened->playLog().back().accessibilityDescription());
    }

    // Each moment nothing of this side is on its way to or from the service.
    void nothingOnItsWay() {
        if (!uuid_ || outcome_) return;
        if (options_.rewriteOwnMove >= 0 && !rewritten_) rewriteOwnMoveIfDue();
        if (options_.stopAfterWish) stopIfTheWishIsOut();
    }

    void rewriteOwnMoveIfDue() {
        auto state = flow_ ? flow_->gameState() : nullptr;
        auto match = state ? state->match() : nullptr;
        if (!match || match->isLocalPlayerCurrentParticipant() || state->roundFinished()) return;
        if (long(state->playLog().size()) < options_.rewriteOwnMove) return;
        const VNHGameMove original = state->playLog().back();
        if (!original.gamePlayer() || !original.gamePlayer()->isMe()) return;
        // The service has this move: the match's record holds as many.
        auto recorded = VNHGameState::initWithBinaryRepresentation(match->matchData());
        if (!recorded || recorded->playLog().size() != state->playLog().size()) return;
        state->undoLastGameMove();
        VNHComputerPlayerPossibleMoves possible(state);
        for (const auto& candidate : possible.allPossibleMoves()) {
            VNHGameMove move = candidate.gameMove();
            if (move.handcard() == original.handcard()) continue;
            state->addCardDrawnToMoveIfNecessary(move);
            if (!state->applyGameMove(move, true)) continue;
            VNHGameState_storeIntoPersistentGame(*state);
            VNHGameManager::gameManager()->saveChanges();
            rewritten_ = true;
            say("rewrote " + std::to_string(state->playLog().size() - 1));
            return;
        }
        state->applyGameMove(original, true);
    }

    void stopIfTheWishIsOut() {
        auto games = VNHGameManager::gameManager();
        auto stored = games->persistentGameForUUID(*uuid_, 0);
        auto match = manager_->mostRecentMatchForID(*uuid_);
        if (!stored || !match || stored->rematchState() != RematchStateDecision) return;
        if (match->isLocalPlayerCurrentParticipant()) return;
        auto recorded = VNHGameState::initWithBinaryRepresentation(match->matchData());
        auto me = recorded ? recorded->myGamePlayer() : nullptr;
        if (!recorded || recorded->rematchID() != 0 || !me || !me->wantsRematch()) return;
        bool listed = false;
        for (const auto& object : games->yourTurnGamesFetchedResultsController()->fetchedObjects())
            listed = listed || object == stored;
        say(std::string("wish-listed ") + (listed ? "yes" : "no"));
        outcome_ = "wished";
    }

    void sayMoves() {
        if (!flow_) return;
        const size_t moves = flow_->gameState()->playLog().size();
        if (moves == saidMoves_) return;
        saidMoves_ = moves;
        say("moves " + std::to_string(moves));
    }

    void sayWhenTheTurnIsTheirs() {
        auto state = flow_ ? flow_->gameState() : nullptr;
        auto match = state ? state->match() : nullptr;
        if (!match || match->isLocalPlayerCurrentParticipant()) return;
        if (VNHAppDelegateServices::shared()->networkActivityCount() != 0) return;
        const size_t moves = state->playLog().size();
        if (moves == saidTheirTurnAt_) return;
        saidTheirTurnAt_ = moves;
        say("their-turn " + std::to_string(moves));
    }

    // Once, while deciding: the opponent wants a rematch and the turn is ours.
    void sayWhenTheWishCame() {
        if (!saidDeciding_ || saidWishCame_ || outcome_ || !flow_) return;
        auto state = flow_->gameState();
        auto match = state ? state->match() : nullptr;
        auto opponent = state ? state->opponentGamePlayer() : nullptr;
        if (!match || !match->isLocalPlayerCurrentParticipant() || !opponent || !opponent->wantsRematch()) return;
        saidWishCame_ = true;
        say("wish-came");
    }

    // A "quit" line on standard input leaves the game.
    void quitIfAsked() {
        if (!flow_ || outcome_) return;
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
        char c;
        while (read(0, &c, 1) == 1 && c != '\n') request_ += c;
        if (request_ == "quit" && options_.quitOnRequest) quit(*flow_);
        if (request_ == "decline" && saidDeciding_) {
            auto match = flow_->gameState()->match();
            say(std::string("declining ") +
                (match && match->isLocalPlayerCurrentParticipant() ? "in-turn" : "out-of-turn"));
            // What the result sheet's No does.
            VNHGameState_transitionToRematchStateFinished(*flow_->gameState());
            outcome_ = "declined";
        }
        request_.clear();
    }

    void quit(VNHGameFlowController& flow) {
        // What confirming the quit alert does.
        VNHGameState_transitionToRematchStateFinishedByLeaving(*flow.gameState());
        outcome_ = "quit";
    }

    // Nothing of the game is still on its way to or from the service, and the
    // app owes the service nothing for it.
    bool isSettled() const {
        if (VNHAppDelegateServices::shared()->networkActivityCount() != 0) return false;
        if (owesAWayOut()) return false;
        return *outcome_ == "played" || VNHGameManager::gameManager()->hasGameResultForUUID(*uuid_, uint16_t(finalRematchID()));
    }

    // A game the app closed is one whose match it leaves and removes from the
    // player's list; neither counts as network activity. Until the session
    // has it removed, the way out is owed: still under way (the removal is
    // sent from the completion of the way out, which a busy machine may run
    // late), or not through for now and asked again at the app's next look at
    // its matches. An app ended meanwhile would leave the match listed.
    bool owesAWayOut() const {
        auto state = flow_ ? flow_->gameState() : nullptr;
        auto game = state ? VNHGameManager::gameManager()->persistentGameForUUID(*uuid_, state->rematchID()) : nullptr;
        if (!game || game->rematchState() != RematchStateClosed) return false;
        auto match = manager_->mostRecentGameKitMatchForID(*uuid_);
        return !session_->removedMatches()->contains(match ? match->matchID() : *uuid_);
    }

    long finalRematchID() const { return *outcome_ == "finished" ? options_.rematches : 0; }

    bool reportStoredGame() {
        // A fresh store on the same files: what is on disk, not what is in memory.
        VNHGameManager::resetSharedInstance();
        auto games = VNHGameManager::gameManager();
        for (long rematchID = 0; rematchID <= finalRematchID(); ++rematchID) {
            auto game = games->persistentGameForUUID(*uuid_, uint16_t(rematchID));
            auto result = games->gameResultForUUID(*uuid_, uint16_t(rematchID));
            auto state = game ? VNHGameState::initWithBinaryRepresentation(game->binarySerialisation()) : nullptr;
            if (!state) return false;
            const std::string at = rematchID > 0 ? "@" + std::to_string(rematchID) : std::string();
            say("stored seed" + at + " " + std::to_string(state->mersenneSeed()));
            say("stored moves" + at + " " + std::to_string(state->playLog().size()));
            say("stored log" + at + " " + movesLog(*state));
            // A game stopped on the way has no result yet.
            if (*outcome_ == "played") return true;
            if (!result) return false;
            say("stored outcome" + at + " " + std::to_string(result->outcome()));
            say("stored type" + at + " " + std::to_string(result->gameResultType()));
            say("stored local" + at + " " + std::to_string(result->localScore()));
            say("stored opponent" + at + " " + std::to_string(result->opponentScore()));
            // Whether the finished game went through the achievement check.
            const auto diff = result->resultDiffDictionary();
            const bool checked = diff && diff->asDictionary() && diff->asDictionary()->count(VNHGameResultDiffAchieved);
            say("stored checked" + at + (checked ? " yes" : " no"));
        }
        return true;
    }

    // The achievements the service holds for this player with some progress.
    bool reportServiceAchievements(double timeout) {
        std::optional<size_t> count;
        platform::gamekit::Achievement::loadAchievementsWithCompletionHandler(
            [&count](std::vector<std::shared_ptr<platform::gamekit::Achievement>> achievements,
                     std::optional<platform::Error> error) {
                size_t n = 0;
                for (const auto& a : achievements)
                    if (a && a->percentComplete() > 0) ++n;
                platform::dispatchAsyncMain([&count, n, error] { count = error ? 0 : n; });
            },
            session_);
        if (!platform::RunLoop::main().runUntil([&] { return count.has_value(); }, timeout)) return false;
        say("service-achievements " + std::to_string(*count));
        // And the player's score on the online skill board.
        std::optional<size_t> scores;
        platform::gamekit::Leaderboard board({session_->localPlayer()->playerID()});
        board.setCategory("VNHOnlineCurrentSkill");
        board.setTimeScope(2);
        board.loadScoresWithCompletionHandler(
            [&scores](std::vector<std::shared_ptr<platform::gamekit::Score>> loaded, std::optional<platform::Error> error) {
                const size_t n = error ? 0 : loaded.size();
                platform::dispatchAsyncMain([&scores, n] { scores = n; });
            },
            session_);
        if (!platform::RunLoop::main().runUntil([&] { return scores.has_value(); }, timeout)) return false;
        say("service-skill-scores " + std::to_string(*scores));
        return true;
    }

    Options options_;
    std::shared_ptr<GameKitSession> session_;
    std::shared_ptr<VNHGameCenterManager> manager_;
    std::shared_ptr<VNHComputerPlayerBehaviour> behaviour_;
    std::shared_ptr<VNHGameFlowController> flow_;
    std::optional<std::string> uuid_;
    std::optional<std::string> outcome_;
    std::optional<size_t> askedAt_;
    bool rewritten_ = false;
    long wantedRematchFor_ = -1;
    std::string lastMessage_;
    size_t saidMoves_ = size_t(-1);
    size_t saidTheirTurnAt_ = size_t(-1);
    std::string saidOpponent_;
    bool heldFirstMove_ = false;
    bool saidDeciding_ = false;
    bool saidWishCame_ = false;
    std::string request_;
};

}  // namespace

// As the app does, before libssl's initialiser sets OpenSSL up.
__attribute__((used, section(".preinit_array"))) void (*const kKeepCryptoStateUntilExit)() =
    platform::keepCryptoStateUntilExit;

int main(int argc, char** argv) {
    auto options = parse(argc, argv);
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    platform::RunLoop::main().adoptCurrentThread();
    // As the app does at start: each side deals its own games.
    platform::srandomdev();
    auto driver = std::make_shared<Driver>(*options);
    const int status = driver->run();
    // Worker threads may still hold the store; leave without tearing them down.
    std::fflush(stdout);
    _exit(status);
}
