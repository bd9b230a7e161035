/*
 * Puts the game model's VNHGameMatch interface over a client-layer match object and the session it
 * was loaded in. Questions about the match go to match_, mostly through the DWK helpers; those
 * that depend on who is asking first get the local player's ID from session_. wrap() leads into
 * the wrapper, and gameKitMatch() leads back to the match object for code that sends turns.
 */
#include "online/VNHGameKitMatch.h"

#include "online/VNHAppDelegateServices.h"
#include "platform/base/RunLoop.h"

VNHGameKitMatch::VNHGameKitMatch(DWKMatchRef match, std::shared_ptr<platform::gamekit::GameKitSession> session)
    : match_(std::move(match)), session_(std::move(session)) {}

std::shared_ptr<VNHGameKitMatch> VNHGameKitMatch::wrap(const DWKMatchRef& match,
                                                       const std::shared_ptr<platform::gamekit::GameKitSession>& session) {
    // The methods dereference match_ without a check, so a null match gets no wrapper.
    if (!match) return nullptr;
    return std::make_shared<VNHGameKitMatch>(match, session);
}

DWKMatchRef VNHGameKitMatch::gameKitMatch(const VNHGameMatch* match) {
    // The cast yields null for a null pointer as well as for another kind of match, so callers
    // need one test.
    auto* wrapped = dynamic_cast<const VNHGameKitMatch*>(match);
    return wrapped ? wrapped->match() : nullptr;
}

DWKMatchRef VNHGameKitMatch::gameKitMatch(const std::shared_ptr<VNHGameMatch>& match) {
    return gameKitMatch(match.get());
}

std::string VNHGameKitMatch::localPlayerID() const { return DWK_localPlayerID(session_); }

std::string VNHGameKitMatch::matchUUID() const { return DWK_matchUUID(*match_); }

int VNHGameKitMatch::matchState() const { return DWK_matchState(*match_); }

bool VNHGameKitMatch::isLocalPlayerCurrentParticipant() const { return DWK_isMyTurn(*match_, localPlayerID()); }

std::string VNHGameKitMatch::currentParticipantPlayerID() const {
    auto current = match_->currentParticipant();
    return current ? current->playerID() : std::string();
}

bool VNHGameKitMatch::opponentParticipantQuit() const {
    auto opponent = DWK_opponentParticipant(*match_, localPlayerID());
    // Goes by outcome 1 alone, the value passed when quitting; participantLeft() in the online
    // operations also counts status 5.
    return opponent && opponent->matchOutcome() == 1;
}

platform::Bytes VNHGameKitMatch::matchData() const { return match_->matchData(); }

void VNHGameKitMatch::loadMatchData(std::function<void(const std::optional<platform::Error>& error)> completion) {
    VNHNetworkActivityBegan();
    match_->loadMatchData([completion = std::move(completion)](platform::Bytes, std::optional<platform::Error> error) {
        // The block holds the completion but not this wrapper, which may be gone by then. Activity
        // ends before the completion runs, on error too, so the begin above stays balanced.
        platform::dispatchAsyncMain([completion, error] {
            VNHNetworkActivityEnded();
            if (completion) completion(error);
        });
    });
}

void VNHGameKitMatch::quitAndRemove() { DWK_quitAndRemove(match_, localPlayerID()); }
