#pragma once

#include <string>
#include <vector>

// The game in its window at the main menu, until the window is closed; the
// documents (paths or file URLs) are opened once it runs.
int runApp(const std::vector<std::string>& documents);
// Instead of the game, when another process runs on the same home (`holder`
// its process id): one line on stderr and, where a window can open, the same
// words in an alert until it is answered. Returns the exit status (1).
int runRefusingSecondInstance(long holder);
