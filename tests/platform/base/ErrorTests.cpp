/*
 * Checks the two texts of an Error, the bare sentence and the full form with domain and code, and
 * that errors compare by content.
 */
#include "platform/base/Error.h"

#include <gtest/gtest.h>

using platform::Error;

TEST(ErrorTest, DescriptionsWithAndWithoutUserInfo) {
    Error plain("VNHDomain", 4);
    // Without a description of its own, the error builds this sentence from its domain and code.
    EXPECT_EQ(plain.localizedDescription(), "The operation couldn't be completed. (VNHDomain error 4.)");
    EXPECT_EQ(plain.description(),
              "Error Domain=VNHDomain Code=4 \"The operation couldn't be completed. (VNHDomain error 4.)\"");

    Error described = Error::withDescription("NSCocoaErrorDomain", -1, "The file is gone.");
    EXPECT_EQ(described.localizedDescription(), "The file is gone.");
    EXPECT_EQ(described.description(), "Error Domain=NSCocoaErrorDomain Code=-1 \"The file is gone.\"");
    EXPECT_EQ(described, Error::withDescription("NSCocoaErrorDomain", -1, "The file is gone."));
    EXPECT_NE(described, plain);
}
