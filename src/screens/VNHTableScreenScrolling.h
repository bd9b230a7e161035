// What the two table screens of the menus (the game list and the new-game
// screen) answer the header container's scroll buttons and VoiceOver alike.
// Main thread only.
#pragma once

#include "platform/ui/TableView.h"

// Scrolls, animated, so that the first (or last) point of the content shows.
void VNHScrollTableViewToEdge(platform::ui::TableView& tableView, bool toBottom);
// The screen-changed post with the first visible row as the reader's focus.
void VNHPostScreenDidChangeWithFirstVisibleRow(platform::ui::TableView& tableView);
