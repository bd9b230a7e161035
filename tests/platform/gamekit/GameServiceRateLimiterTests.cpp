// Token buckets per key: a burst at once, then a steady rate; each key on its
// own; the table of keys stays bounded; addresses are keyed as one client
// holds them.
#include <gtest/gtest.h>

#include "platform/gamekit/service/GameServiceRateLimiter.h"

using platform::gamekit::GameServiceRateLimiter;

namespace {

using Clock = GameServiceRateLimiter::Clock;

TEST(GameServiceRateLimiter, ABurstThenTheSteadyRateForEachKeyAlone) {
    GameServiceRateLimiter limiter(3, 0.5);
    const auto t0 = Clock::now();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", t0).allowed) << i;
    auto refused = limiter.take("a", t0);
    EXPECT_FALSE(refused.allowed);
    EXPECT_DOUBLE_EQ(refused.retryAfterSeconds, 2);
    EXPECT_FALSE(limiter.take("a", t0 + std::chrono::milliseconds(1900)).allowed);
    EXPECT_TRUE(limiter.take("b", t0).allowed) << "another key has its own bucket";
    // Two seconds bring one more; the refusals before it are counted for it.
    auto allowed = limiter.take("a", t0 + std::chrono::seconds(2));
    EXPECT_TRUE(allowed.allowed);
    EXPECT_EQ(allowed.refusedBefore, 2u);
    EXPECT_FALSE(limiter.take("a", t0 + std::chrono::seconds(2)).allowed);
    // A long pause refills no more than the burst.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", t0 + std::chrono::hours(1)).allowed) << i;
    EXPECT_FALSE(limiter.take("a", t0 + std::chrono::hours(1)).allowed);
}

TEST(GameServiceRateLimiter, ManyKeysKeepTheTableBounded) {
    GameServiceRateLimiter limiter(1, 1, 100);
    const auto t0 = Clock::now();
    // Keys that spent their token and are not full again stay while there is room...
    for (int i = 0; i < 100; ++i) limiter.take("k" + std::to_string(i), t0);
    EXPECT_FALSE(limiter.take("k5", t0).allowed);
    // ...and a flood of new keys starts them over rather than growing the table.
    for (int i = 100; i < 1000; ++i) EXPECT_TRUE(limiter.take("k" + std::to_string(i), t0).allowed);
    EXPECT_TRUE(limiter.take("k5", t0).allowed);
}

TEST(GameServiceRateLimiter, AnAddressIsKeyedAsOneClientHoldsIt) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"203.0.113.9", "203.0.113.9"},
        {"::ffff:203.0.113.9", "203.0.113.9"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"unknown", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(GameServiceRateLimiter::keyForAddress(c.address), c.key) << c.address;
}

}  // namespace
