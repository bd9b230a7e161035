// The game service's own screens for the screens' tests, without the service
// behind them: they load nothing, and a case plays their outcomes on their
// delegates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/gamekit/GameCenterViewController.h"
#include "platform/gamekit/TurnBasedMatch.h"
#include "platform/gamekit/TurnBasedMatchmakerViewController.h"
#include "platform/ui/ViewController.h"

namespace screenstest {

struct QuietMatchmaker : platform::gamekit::TurnBasedMatchmakerViewController {
    using TurnBasedMatchmakerViewController::TurnBasedMatchmakerViewController;
    void viewDidLoad() override { TableViewController::viewDidLoad(); }
};

struct QuietGameCenterScreen : platform::gamekit::GameCenterViewController {
    using GameCenterViewController::GameCenterViewController;
    void viewDidLoad() override { TableViewController::viewDidLoad(); }
};

// What the services' presentMatchmaker does, with a quiet matchmaker.
inline std::shared_ptr<QuietMatchmaker> presentQuietMatchmaker(
    platform::ui::ViewController& presenting, const std::vector<std::string>& invitees, bool showExisting,
    std::weak_ptr<platform::gamekit::TurnBasedMatchmakerViewControllerDelegate> delegate) {
    platform::gamekit::MatchRequest request;
    request.playersToInvite = invitees;
    auto matchmaker = std::make_shared<QuietMatchmaker>(request);
    matchmaker->setShowExistingMatches(showExisting);
    matchmaker->setTurnBasedMatchmakerDelegate(std::move(delegate));
    presenting.presentViewController(matchmaker, true);
    return matchmaker;
}

// A match as the matchmaker hands one over; the services' fake maps it to its own.
inline std::shared_ptr<platform::gamekit::TurnBasedMatch> emptyServiceMatch() {
    return std::make_shared<platform::gamekit::TurnBasedMatch>(platform::gamekit::ServiceMatch{},
                                                               std::weak_ptr<platform::gamekit::GameKitSession>());
}

}  // namespace screenstest
