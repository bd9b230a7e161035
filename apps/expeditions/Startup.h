// What the app sets up before anything else runs.
#pragma once

// Enables the crash reporter and gives every queue thread its own signal
// stack, so a stack overflow there still writes a crash log. Says so when a
// log from an earlier run is waiting (nothing sends it yet).
void startCrashCapture();
