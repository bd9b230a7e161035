// What the app sets up before anything else runs.
#pragma once

// Catches crashes from this moment on, first thing in main, before any
// library is started (the window's, the sound's, the stores'): a crash in the
// first moments of a start leaves its log like any other. The SDK, started
// later in its usual place, takes the catching over and sends the log at the
// next start.
void catchCrashesFromStart();

// Configures and starts the service SDK as the app delegate does at launch:
// crash reports are sent without asking, the version check is off. Starting
// it enables the crash reporter (every queue thread has its own signal stack,
// so a stack overflow there still writes a crash log) and takes over a log
// the previous run left; that report is then sent to $VNH_SDK_SERVER_URL
// (without it, to a host that never resolves) before start-up goes on.
void startServiceSDK();

