// A game at the table against one opponent, in a window: the local player
// "You" takes seat 0, the opponent (a computer persona's record) seat 1, the
// deal comes from the seed. The screen fills the window and gets the table's
// own interaction controller. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "model/VNHGameFlowController.h"
#include "model/VNHPlayerRecord.h"
#include "platform/ui/Window.h"
#include "table/VNHGameViewController.h"

struct VNHTablePlay {
    std::shared_ptr<VNHGameState> game;
    std::shared_ptr<VNHGameFlowController> flow;
    std::shared_ptr<VNHGameViewController> screen;
    std::shared_ptr<platform::ui::Window> window;
};

// The collaborators the table brings itself (its gestures); leaves the
// others as they are.
void VNHInstallTableInteraction();
// A new game against the opponent, shown in a new key window; the turn loop
// starts when the screen appears.
VNHTablePlay VNHOpenTableAgainst(std::shared_ptr<VNHPlayerRecord> opponent, uint32_t seed);
