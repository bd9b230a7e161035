/*
 * Keeps one text line across the top of a host view and works out when it is seen. showIn finds
 * the line among the host's subviews, or makes it, and hands the host's wish to setWanted. That
 * call, setTurnRefused and the session's reachability notification all end in update, which sets
 * visibility from two flags kept in the line and from the session.
 */
#include "table/VNHGameServiceStatusLine.h"

#include "platform/base/Bundle.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/ui/Font.h"

using namespace platform::ui;

std::shared_ptr<VNHGameServiceStatusLine> VNHGameServiceStatusLine::showIn(View& host, bool wanted) {
    VNH_ASSERT_MAIN_THREAD();
    std::shared_ptr<VNHGameServiceStatusLine> line;
    for (const auto& subview : host.subviews())
        if (auto found = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(subview)) line = found;
    if (!line) {
        line = std::make_shared<VNHGameServiceStatusLine>();
        line->setFrame(Rect(0, 0, host.bounds().size.width, kHeight));
        host.addSubview(line);
    }
    // Above whatever the host put in since.
    host.bringSubviewToFront(line.get());
    line->setWanted(wanted);
    return line;
}

VNHGameServiceStatusLine::VNHGameServiceStatusLine() {
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    setFont(Font::systemFont(10));
    setNumberOfLines(2);
    setAdjustsFontSizeToFitWidth(true);
    setMinimumScaleFactor(0.8);
    setTextAlignment(TextAlignment::Center);
    // Clear of the screen's edges, as the header's own texts are.
    setTextInsets(EdgeInsets{0, kSideInset, 0, kSideInset});
    setTextColor(Color::rgba(0.99, 0.96, 0.86));
    setBackgroundColor(Color::rgba(0, 0, 0, 0.6));
    setText(platform::localized("GAME_SERVICE_UNREACHABLE_STATUS"));
    setHidden(true);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::gamekit::kGameServiceReachabilityDidChangeNotificationName, nullptr,
        [this](const platform::Notification&) { update(); });
}

// The observer's callback holds a bare this, so it must be gone before the object is.
VNHGameServiceStatusLine::~VNHGameServiceStatusLine() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void VNHGameServiceStatusLine::setWanted(bool wanted) {
    wanted_ = wanted;
    update();
}

void VNHGameServiceStatusLine::setTurnRefused(bool refused) {
    // The flag starts false and the constructor sets the matching unreachable text, so an
    // unchanged value needs no work.
    if (refused == turnRefused_) return;
    turnRefused_ = refused;
    setText(platform::localized(refused ? "GAME_SERVICE_TURN_REFUSED_STATUS" : "GAME_SERVICE_UNREACHABLE_STATUS"));
    update();
}

void VNHGameServiceStatusLine::update() {
    // Asks only for a session that exists already. Not wanted hides the line in every case; a
    // refused turn shows it without looking at the session.
    auto session = platform::gamekit::GameKitSession::sharedIfMade();
    setHidden(!wanted_ || (!turnRefused_ && (!session || session->isServiceReachable())));
}
