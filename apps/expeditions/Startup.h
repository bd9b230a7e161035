// What the app sets up before anything else runs.
#pragma once

// Catches crashes from this moment on, first thing in main, before any
// library is started (the window's, the sound's, the stores'): a crash in the
// first moments of a start leaves its log like any other. The SDK, started
// later in its usual place, takes the catching over and sends the log at the
// next start. What this makes in the home (the crash log's folders and its
// reserve) is noted for leaveHomeAsFound.
void catchCrashesFromStart();

// For a start that ends before its window opens (no display, a display that
// never answers, a quit signal meanwhile) or whose home is not its to take:
// takes back what catchCrashesFromStart made in the home, so that the home
// is as the start found it. Async-signal-safe: a quit signal before the
// window calls it (WindowHost::takeQuitSignals).
void leaveHomeAsFound();

// A write to a reader that has gone fails instead of ending the process by
// SIGPIPE: a log line after the terminal's or a pipe's reader went, or a
// frame on its way to an X server that a logout took away (the quit for the
// lost connection then goes on and saves). For the game and the table, from
// their start until they end.
void ignoreBrokenPipes();

// Configures and starts the service SDK as the app delegate does at launch:
// crash reports are sent without asking, the version check is off. Starting
// it enables the crash reporter (every queue thread has its own signal stack,
// so a stack overflow there still writes a crash log) and takes over a log
// the previous run left; that report is then sent to $VNH_SDK_SERVER_URL
// (without it, to a host that never resolves) before start-up goes on.
void startServiceSDK();

