// A game service match as the game model sees it (VNHGameMatch): the match
// object of the client layer, seen from the session's signed-in player. The
// online operations reach the match object itself through gameKitMatch().
//
// Main thread; loadMatchData's completion is brought to the main thread.
#pragma once

#include <memory>

#include "model/VNHGameMatch.h"
#include "online/DWKGameKitAdditions.h"

class VNHGameKitMatch : public VNHGameMatch {
public:
    VNHGameKitMatch(DWKMatchRef match, std::shared_ptr<platform::gamekit::GameKitSession> session);

    // The wrapper of a match (nullptr for nullptr).
    static std::shared_ptr<VNHGameKitMatch> wrap(const DWKMatchRef& match,
                                                 const std::shared_ptr<platform::gamekit::GameKitSession>& session);
    // The match object behind a model match; nullptr for other kinds.
    static DWKMatchRef gameKitMatch(const std::shared_ptr<VNHGameMatch>& match);
    static DWKMatchRef gameKitMatch(const VNHGameMatch* match);

    const DWKMatchRef& match() const { return match_; }
    const std::shared_ptr<platform::gamekit::GameKitSession>& session() const { return session_; }
    std::string localPlayerID() const;

    std::string matchUUID() const override;
    int matchState() const override;
    bool isLocalPlayerCurrentParticipant() const override;
    std::string currentParticipantPlayerID() const override;
    bool opponentParticipantQuit() const override;
    platform::Bytes matchData() const override;
    void loadMatchData(std::function<void(const std::optional<platform::Error>& error)> completion) override;
    void quitAndRemove() override;

private:
    DWKMatchRef match_;
    std::shared_ptr<platform::gamekit::GameKitSession> session_;
};
