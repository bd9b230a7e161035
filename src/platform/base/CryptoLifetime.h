// OpenSSL's shared state, kept for the whole life of the process.
#pragma once

namespace platform {

// Call first thing in main, before anything else uses OpenSSL (libcurl and
// libpq among them). By default OpenSSL frees its state in an exit handler;
// a thread still in a call then (a sign-in drawing random bytes while a quit
// ends the app) would read freed memory and crash. The state goes with the
// process instead. Once per process; later calls do nothing.
void keepCryptoStateUntilExit();

}  // namespace platform
