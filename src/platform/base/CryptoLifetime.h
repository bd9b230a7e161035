// OpenSSL's shared state, kept for the whole life of the process.
#pragma once

namespace platform {

// Call from the executable's .preinit_array, before any library's initialiser
// runs: libssl's sets OpenSSL up, and only the first setting up may leave out
// the exit handler. By default OpenSSL frees its state in that handler;
// a thread still in a call then (a sign-in drawing random bytes while a quit
// ends the app) would read freed memory and crash. The state goes with the
// process instead. Once per process; later calls do nothing.
void keepCryptoStateUntilExit();

}  // namespace platform
