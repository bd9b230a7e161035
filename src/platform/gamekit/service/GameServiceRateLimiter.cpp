/*
 * Limits how often a key may act with tokens that refill by elapsed time, worked out when the key
 * is next used, so no timer runs. A take finds or makes the key's bucket, refills it, then spends
 * a token or counts a refusal, all under one mutex. Client addresses are first reduced to a key,
 * so that one network shares one bucket.
 */
#include "platform/gamekit/service/GameServiceRateLimiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace platform::gamekit {

GameServiceRateLimiter::GameServiceRateLimiter(double burst, double perSecond, size_t maxKeys)
    : burst_(std::max(1.0, burst)), perSecond_(std::max(0.0, perSecond)), maxKeys_(std::max<size_t>(1, maxKeys)) {}

GameServiceRateLimiter::Verdict GameServiceRateLimiter::take(const std::string& key, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = buckets_.find(key);
    if (found == buckets_.end()) {
        if (buckets_.size() >= maxKeys_) sweep(now);
        found = buckets_.emplace(key, Bucket{burst_, now, 0}).first;
    }
    Bucket& b = found->second;
    double elapsed = std::chrono::duration<double>(now - b.updated).count();
    // `now` is taken before the lock, so a thread may bring an older time than the bucket holds;
    // nothing is refilled then.
    if (elapsed > 0) {
        b.tokens = std::min(burst_, b.tokens + elapsed * perSecond_);
        b.updated = now;
    }
    Verdict v;
    if (b.tokens >= 1) {
        b.tokens -= 1;
        v.refusedBefore = b.refused;
        b.refused = 0;
        return v;
    }
    ++b.refused;
    v.allowed = false;
    // With 0.25 tokens left and 0.5 a second, the wait is 1.5 seconds; a rate of zero never
    // refills, so a fixed wait stands in for the division.
    v.retryAfterSeconds = perSecond_ > 0 ? (1 - b.tokens) / perSecond_ : 86400.0;
    return v;
}

void GameServiceRateLimiter::sweep(Clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        const Bucket& b = it->second;
        double refilled = b.tokens + std::chrono::duration<double>(now - b.updated).count() * perSecond_;
        // A bucket with refusals stays even when full again, so that its next allowed take can
        // still report them.
        if (refilled >= burst_ && b.refused == 0)
            it = buckets_.erase(it);
        else
            ++it;
    }
    if (buckets_.size() >= maxKeys_) buckets_.clear();
}

std::string GameServiceRateLimiter::keyForAddress(const std::string& address) {
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
    static const uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    char text[INET6_ADDRSTRLEN] = {};
    if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
        inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        return text;
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/64";
}

}  // namespace platform::gamekit
