// `expeditions arena`: computer personas play each other without a screen.
#pragma once

// argv[0] is "arena"; the options follow. Returns the process's exit code.
int runArena(int argc, char** argv);
// The option summary for the app's help text.
const char* arenaUsage();
