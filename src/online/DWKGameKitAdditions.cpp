#include "online/DWKGameKitAdditions.h"

#include <map>

#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"

using namespace platform::gamekit;

namespace {

std::string errorText(const std::optional<platform::Error>& error) {
    return error ? error->description() : std::string("successfully without error");
}

void removeLogging(const DWKMatchRef& match, const char* line) {
    match->removeWithCompletionHandler(
        [line](std::optional<platform::Error> error) { platform::logf(line, "-[GKTurnBasedMatch(DWKGameKitAdditions) DWK_quitAndRemove]_block", errorText(error)); });
}

}  // namespace

std::string DWK_localPlayerID(const std::shared_ptr<GameKitSession>& session) {
    if (!session) return {};
    auto player = session->localPlayer();
    if (!player || !player->isAuthenticated()) return {};
    return player->playerID();
}

bool DWK_isLocalPlayer(const TurnBasedParticipant* participant, const std::string& localPlayerID) {
    if (!participant || localPlayerID.empty()) return false;
    const std::string id = participant->playerID();
    return !id.empty() && id == localPlayerID;
}

std::string DWK_matchUUID(const TurnBasedMatch& match) {
    std::string id = match.matchID();
    if (id.size() >= 37) id = id.substr(id.size() - 36);
    return id;
}

bool DWK_isMyTurn(const TurnBasedMatch& match, const std::string& localPlayerID) {
    auto current = match.currentParticipant();
    return current && DWK_isLocalPlayer(current.get(), localPlayerID);
}

DWKParticipantRef DWK_myParticipant(const TurnBasedMatch& match, const std::string& localPlayerID) {
    for (const auto& participant : match.participants())
        if (DWK_isLocalPlayer(participant.get(), localPlayerID)) return participant;
    platform::logf("%s Games without me should not exist!", "-[GKTurnBasedMatch(DWKGameKitAdditions) DWK_myParticipant]");
    return nullptr;
}

DWKParticipantRef DWK_opponentParticipant(const TurnBasedMatch& match, const std::string& localPlayerID) {
    for (const auto& participant : match.participants())
        if (participant->playerID().empty() || participant->playerID() != localPlayerID) return participant;
    platform::logf("%s Games without others should not exist!",
                   "-[GKTurnBasedMatch(DWKGameKitAdditions) DWK_opponentParticipant]");
    return nullptr;
}

platform::Date DWK_lastTurnDate(const TurnBasedMatch& match) {
    platform::Date best = match.creationDate();
    for (const auto& participant : match.participants()) {
        auto date = participant->lastTurnDate();
        if (date && *date > best) best = *date;
    }
    return best;
}

VNHMatchState DWK_matchState(const TurnBasedMatch& match) {
    if (match.status() == 3) return MatchStateMatching;
    VNHMatchState state = MatchStateRunning;
    for (const auto& participant : match.participants()) {
        if (participant->hasLeft()) state = MatchStateOnePlayerLeft;
        else if (participant->status() == ParticipantStatusMatching) state = MatchStateMatching;
    }
    return state;
}

void DWK_endMatchInTurnRetryingOnce(const DWKMatchRef& match, const platform::Bytes& data, const char* operation,
                                    TurnBasedMatch::ErrorCompletion completion) {
    try {
        match->endMatchInTurnWithMatchData(data, completion);
        return;
    } catch (const std::exception& exception) {
        platform::logf("%s exception:%@", operation, std::string(exception.what()));
    }
    for (const auto& participant : match->participants()) {
        platform::logf("  Participant: %@", participant->description());
        if (participant->matchOutcome() == 0) participant->setMatchOutcome(3);
    }
    // The retry is guarded too: a second refusal leaves the match for the next
    // refresh instead of ending the process.
    try {
        match->endMatchInTurnWithMatchData(data, completion);
    } catch (const std::exception& exception) {
        platform::logf("%s exception on retry:%@", operation, std::string(exception.what()));
    }
}

namespace {

// A way out refused because the match changed under it is chosen anew on the
// match as it is now, this many times in a row: each needs another change.
constexpr int kLeaveRounds = 3;

// Refusals of a way out, by match (main thread).
std::map<std::string, int>& refusedLeaves() {
    static auto* refused = new std::map<std::string, int>();
    return *refused;
}

void leaveWhatIsLeft(const DWKMatchRef& match, const std::string& localPlayerID, int roundsLeft);

TurnBasedMatch::ErrorCompletion leaving(const DWKMatchRef& match, const std::string& localPlayerID,
                                        const char* operation, const char* what, std::function<void()> left,
                                        int roundsLeft) {
    return [match, localPlayerID, operation, what, left = std::move(left), roundsLeft](std::optional<platform::Error> error) {
        // Taken: the removal follows at once, on the completion's thread, so
        // that it reaches the service before what the others do next (their
        // events would otherwise still come to him).
        if (!error) {
            if (left) left();
            return;
        }
        platform::dispatchAsyncMain([match, localPlayerID, operation, what, roundsLeft, error] {
            const std::string uuid = DWK_matchUUID(*match);
            if (!isRefusalOfTheCall(*error)) {
                // Not judged by the service (it was not reached, asked to be
                // asked later, or no longer knew the sign-in): the next look
                // at the matches meets it again.
                platform::logf("%s the %@ of match %@ did not go through for now; the next look at the matches "
                               "asks again: %@",
                               operation, std::string(what), uuid, error->description());
                return;
            }
            if (error->domain == kGameKitErrorDomain && isMatchConflictCode(error->code) && roundsLeft > 0) {
                platform::logf("%s the %@ of match %@ did not go through, the match having changed (%@); what is left "
                               "to do is done on the match as it is now (version %lld)",
                               operation, std::string(what), uuid, error->localizedDescription(),
                               (long long)match->version());
                leaveWhatIsLeft(match, localPlayerID, roundsLeft - 1);
                return;
            }
            const int count = ++refusedLeaves()[uuid];
            platform::logf("%s the game service refused the %@ of match %@ (%d of %d): %@", operation, std::string(what),
                           uuid, count, DWK_maxRefusedLeaves, error->description());
            if (count != DWK_maxRefusedLeaves) return;
            platform::logf("%s the app asks the game service no more to let the player out of match %@ until it starts "
                           "again",
                           operation, uuid);
            platform::NotificationCenter::defaultCenter().post(
                VNHGameMatchLeaveRefusedNotification, nullptr,
                platform::Value(platform::Dictionary{{"uuid", platform::Value(uuid)}}));
        });
    };
}

void leaveWhatIsLeft(const DWKMatchRef& match, const std::string& localPlayerID, int roundsLeft) {
    static const char* kName = "-[GKTurnBasedMatch(DWKGameKitAdditions) DWK_quitAndRemove]";
    if (!match) return;
    // Refused as often as the app asks: the log said so once, and each look
    // at the matches (every few seconds) passes it over without a word.
    if (!DWK_mayAskToLeave(*match)) return;
    if (localPlayerID.empty()) {
        // Nobody signed in can leave anything; the next look at the matches after the sign-in meets it again.
        platform::logf("%s not signed in: match %@ is left once the player is", kName, DWK_matchUUID(*match));
        return;
    }
    const bool myTurn = DWK_isMyTurn(*match, localPlayerID);
    auto me = DWK_myParticipant(*match, localPlayerID);
    const std::string uuid = DWK_matchUUID(*match);
    if (!me) {
        // Nothing the service would take: it knows the player by another id.
        platform::logf("%s the player is no participant of match %@; nothing to leave", kName, uuid);
        return;
    }
    if (match->hasLeft(localPlayerID)) {
        platform::logf("%s the player is out of match %@ already: only removed from the list", kName, uuid);
        removeLogging(match, "%s removed not my turn old game: %@");
        return;
    }
    if (!myTurn) {
        match->participantQuitOutOfTurnWithOutcome(
            MatchOutcomeQuit, leaving(match, localPlayerID, kName, "quit out of turn", [match, uuid] {
                // A quit that was not needed is not said to have been made:
                // the match said why it was not sent.
                if (TurnBasedMatch::wayOutWasNeedless()) return removeLogging(match, "%s removed not my turn old game: %@");
                platform::logf("%s quit match %@ out of turn", kName, uuid);
                removeLogging(match, "%s removed not my turn old game after quitting it: %@");
            }, roundsLeft));
        return;
    }
    if (me->status() == ParticipantStatusInvited) {
        // The service has the player as invited until a turn of his reaches
        // it, whatever he said to the question on this computer: declining
        // is his way out.
        match->declineInviteWithCompletionHandler(leaving(match, localPlayerID, kName, "decline", [match, uuid] {
            if (!TurnBasedMatch::wayOutWasNeedless())
                platform::logf("%s left match %@ by declining its invitation, still open at the service: %@", kName,
                               uuid, match->description());
            removeLogging(match, "%s removed old game: %@");
        }, roundsLeft));
        return;
    }
    me->setMatchOutcome(MatchOutcomeQuit);
    if (auto opponent = DWK_opponentParticipant(*match, localPlayerID); opponent && opponent->matchOutcome() != MatchOutcomeQuit)
        opponent->setMatchOutcome(MatchOutcomeFirst);
    DWK_endMatchInTurnRetryingOnce(match, match->matchData(), kName,
                                   leaving(match, localPlayerID, kName, "end of the match", [match, uuid] {
                                       if (!TurnBasedMatch::wayOutWasNeedless())
                                           platform::logf("%s ended match %@ in turn, leaving it", kName, uuid);
                                       removeLogging(match, "%s removed old game: %@");
                                   }, roundsLeft));
}

}  // namespace

TurnBasedMatch::ErrorCompletion DWK_leaving(const DWKMatchRef& match, const std::string& localPlayerID,
                                            const char* operation, const char* what, std::function<void()> left) {
    return leaving(match, localPlayerID, operation, what, std::move(left), kLeaveRounds);
}

bool DWK_mayAskToLeave(const TurnBasedMatch& match) {
    auto it = refusedLeaves().find(DWK_matchUUID(match));
    return it == refusedLeaves().end() || it->second < DWK_maxRefusedLeaves;
}

void DWK_quitAndRemove(const DWKMatchRef& match, const std::string& localPlayerID) {
    leaveWhatIsLeft(match, localPlayerID, kLeaveRounds);
}
