#include "online/DWKGameKitAdditions.h"

#include "platform/base/Log.h"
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
        const int status = participant->status();
        if (status == 2 || status == 5) state = MatchStateOnePlayerLeft;
        else if (status == 3) state = MatchStateMatching;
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

void DWK_quitAndRemove(const DWKMatchRef& match, const std::string& localPlayerID) {
    if (!match) return;
    static const char* kName = "-[GKTurnBasedMatch(DWKGameKitAdditions) DWK_quitAndRemove]";
    const bool myTurn = DWK_isMyTurn(*match, localPlayerID);
    auto me = DWK_myParticipant(*match, localPlayerID);
    const int myStatus = me ? me->status() : 0;
    if (!myTurn) {
        if (myStatus == 5) {
            removeLogging(match, "%s removed not my turn old game: %@");
            return;
        }
        match->participantQuitOutOfTurnWithOutcome(1, [match](std::optional<platform::Error> error) {
            if (error) {
                platform::logf("%s end match out of turn did fail: %@ (match: %@)", kName, error->description(), match->description());
                return;
            }
            removeLogging(match, "%s removed not my turn old game after quitting it: %@");
        });
        return;
    }
    if (myStatus == 1) {
        match->declineInviteWithCompletionHandler([match](std::optional<platform::Error> error) {
            if (error) {
                platform::logf("%s decline invite did fail: %@ (match: %@)", kName, error->description(), match->description());
                return;
            }
            platform::logf("%s declined invite, matchID:%@ %@", kName, DWK_matchUUID(*match), match->description());
            removeLogging(match, "%s removed old game: %@");
        });
        return;
    }
    if (me) me->setMatchOutcome(1);
    if (auto opponent = DWK_opponentParticipant(*match, localPlayerID); opponent && opponent->matchOutcome() != 1)
        opponent->setMatchOutcome(6);
    DWK_endMatchInTurnRetryingOnce(match, match->matchData(), kName, [match](std::optional<platform::Error> error) {
        if (error) {
            platform::logf("%s end match in turn did fail: %@ (match: %@)", kName, error->description(), match->description());
            return;
        }
        removeLogging(match, "%s removed old game: %@");
    });
}
