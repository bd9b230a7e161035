// The small chart of a game's score difference that the end-of-game and
// statistics views show. The geometry comes from the game model
// (VNHGameState::gameProgressChartWithRect); this draws it.
//
// Main thread (it asks the main screen for its scale).
#pragma once

#include "platform/base/Value.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

class VNHGameState;

// -[VNHGameState gameProgressImageWithRect:metaData:]: an image of the
// rectangle's size at the screen's scale: the score difference as a brown
// line, 2 points wide, over a half-transparent brown area down (or up) to the
// middle line. When metaData is given it receives {"pointsArray": [...]}.
platform::ui::ImageRef VNHGameState_gameProgressImageWithRect(const VNHGameState& gameState,
                                                              const platform::ui::Rect& rect,
                                                              platform::Value* metaData = nullptr);
