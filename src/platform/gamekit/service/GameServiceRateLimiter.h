// A token bucket per key (a client's address, mostly): `burst` takes at
// once, then `perSecond` more every second. The game service limits with it
// how often one address signs in, makes accounts and fills the log. It keeps
// at most `maxKeys` buckets: past that, buckets that are full again are
// dropped, and if that is not enough all of them (a flood from ever new
// addresses then meets fresh buckets rather than an ever larger table).
//
// Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::gamekit {

class GameServiceRateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    GameServiceRateLimiter(double burst, double perSecond, size_t maxKeys = 65536);

    struct Verdict {
        bool allowed = true;
        double retryAfterSeconds = 0;  // when refused: until the next take would be allowed
        uint64_t refusedBefore = 0;    // when allowed: how many were refused since the last allowed one
    };
    Verdict take(const std::string& key, Clock::time_point now = Clock::now());

    // The key under which an address is limited: an IPv4 address as it is
    // (also when written as an IPv4-mapped IPv6 address), an IPv6 address by
    // its /64 network, since one client commonly holds a whole /64.
    static std::string keyForAddress(const std::string& address);

private:
    struct Bucket {
        double tokens = 0;
        Clock::time_point updated;
        uint64_t refused = 0;
    };
    void sweep(Clock::time_point now);

    const double burst_, perSecond_;
    const size_t maxKeys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace platform::gamekit
