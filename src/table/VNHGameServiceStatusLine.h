// The line across the top of a screen that says, while the game service
// cannot be reached, that it cannot and that moves wait for it; it goes as
// soon as the service answers again. It follows the app's game service
// session (none made: it never shows). The table puts it over an online
// game, the new-game screen over its online opponents. Over a game whose
// turn the service keeps refusing, it says that instead, for as long as
// the table says so.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Label.h"

class VNHGameServiceStatusLine : public platform::ui::Label {
public:
    static constexpr double kHeight = 24;
    static constexpr double kSideInset = 8;

    // The host's line (made and put across its top when it has none); it
    // shows only while `wanted` and the service cannot be reached.
    static std::shared_ptr<VNHGameServiceStatusLine> showIn(platform::ui::View& host, bool wanted);

    VNHGameServiceStatusLine();
    ~VNHGameServiceStatusLine() override;
    void setWanted(bool wanted);
    // The game's turn was refused (shown while wanted, reachable or not).
    void setTurnRefused(bool refused);
    // Shows or hides it by the session's word.
    void update();

private:
    bool wanted_ = false;
    bool turnRefused_ = false;
};
