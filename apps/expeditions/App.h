#pragma once

#include <string>
#include <vector>

// The game in its window at the main menu, until the window is closed; the
// documents (paths or file URLs) are opened once it runs.
int runApp(const std::vector<std::string>& documents);
