// The main of every test executable: the test thread is the main thread, the
// process has an app home of its own so that no test touches the user's, and
// the same environment whoever runs it (support/TestSupport.h).
// A child role (support/TestSupport.h) runs instead of the tests when asked.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    // Started again by one of its own tests, to play a part in a child process.
    const int role = testsupport::runChildRoleIfAsked();
    if (role >= 0) return role;
    testsupport::pinTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::TempHome home;
    return RUN_ALL_TESTS();
}
