// What the app sets up before anything else runs.
#pragma once

// Configures and starts the service SDK as the app delegate does at launch:
// crash reports are sent without asking, the version check is off. Starting
// it enables the crash reporter (every queue thread has its own signal stack,
// so a stack overflow there still writes a crash log) and takes over a log
// the previous run left; that report is then sent to $VNH_SDK_SERVER_URL
// (without it, to a host that never resolves) before start-up goes on.
void startServiceSDK();

