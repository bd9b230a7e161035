/*
 * Lets code without a session at hand reach the event handler of the shared one.
 */
#include "platform/gamekit/TurnBasedEventHandler.h"

#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

std::shared_ptr<TurnBasedEventHandler> TurnBasedEventHandler::sharedTurnBasedEventHandler() {
    return GameKitSession::shared()->eventHandler();
}

}  // namespace platform::gamekit
