/*
 * Reads SQL values as the type a caller wants, giving 0 or an empty result where none fits, and
 * passes changes and lock waits on to the listeners. Both listeners share one mutex, held just
 * long enough to copy the function.
 */
#include "platform/gamekit/service/SqlDatabase.h"

namespace platform::gamekit {

// Text counts up to its first non-digit, so "42x" gives 42, while "x" or a number out of range
// gives 0. NULL and bytes give 0 too; sqlIsNull tells NULL apart.
int64_t sqlInt(const SqlValue& v) {
    if (auto i = std::get_if<int64_t>(&v)) return *i;
    if (auto d = std::get_if<double>(&v)) return int64_t(*d);
    if (auto s = std::get_if<std::string>(&v)) {
        try {
            return std::stoll(*s);
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

std::string sqlText(const SqlValue& v) {
    if (auto s = std::get_if<std::string>(&v)) return *s;
    if (auto i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (auto b = std::get_if<Bytes>(&v)) return std::string(b->begin(), b->end());
    return {};
}

Bytes sqlBytes(const SqlValue& v) {
    if (auto b = std::get_if<Bytes>(&v)) return *b;
    if (auto s = std::get_if<std::string>(&v)) return Bytes(s->begin(), s->end());
    return {};
}

bool sqlIsNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace platform::gamekit

namespace platform::gamekit {

void SqlDatabase::setChangeListener(ChangeListener listener) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener_ = std::move(listener);
}

void SqlDatabase::setLockWaitListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    lockWaitListener_ = std::move(listener);
}

void SqlDatabase::announceLockWait() {
    std::function<void()> listener;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        listener = lockWaitListener_;
    }
    // Called without the mutex, so that a listener may set another one; a listener just replaced
    // may still be called.
    if (listener) listener();
}

void SqlDatabase::announceChange(const std::string& topic) {
    ChangeListener listener;
    {
        std::lock_guard<std::mutex> lock(listenerMutex_);
        listener = listener_;
    }
    if (listener) listener(topic);
}

}  // namespace platform::gamekit
