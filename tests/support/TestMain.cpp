// The main of every test executable: the test thread is the main thread, and
// the process has an app home of its own so that no test touches the user's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/base/RunLoop.h"
#include "support/TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    platform::RunLoop::main().adoptCurrentThread();
    testsupport::TempHome home;
    return RUN_ALL_TESTS();
}
