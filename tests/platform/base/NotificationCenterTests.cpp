/*
 * Checks how a NotificationCenter picks, calls and drops its observers. A registration has a key
 * pointer or a weak owner, plus a name and an object to match, and post() runs the matching
 * handlers on the caller's thread before it returns. Several tests change registrations, post
 * again or let go of owners from inside a handler or a destructor, which the centre must bear
 * without deadlock.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/NotificationCenter.h"

using platform::Notification;
using platform::NotificationCenter;

namespace {

TEST(NotificationCenter, FiltersByNameAndObjectIdentity) {
    NotificationCenter center;
    int poster1 = 0, poster2 = 0;
    std::vector<std::string> seen;
    int a = 0, b = 0, c = 0;
    // A null object matches any poster and an empty name matches any notification, so these three
    // filter by name, by both, and by poster.
    center.addObserver(&a, "Ping", nullptr, [&](const Notification& n) { seen.push_back("a:" + n.name); });
    center.addObserver(&b, "Ping", &poster1, [&](const Notification&) { seen.push_back("b"); });
    center.addObserver(&c, "", &poster2, [&](const Notification& n) { seen.push_back("c:" + n.name); });

    center.post("Ping", &poster1);
    center.post("Ping", &poster2);
    center.post("Pong", &poster2);
    center.post("Pong", nullptr);
    // Ping from poster1 reaches a and b, Ping from poster2 reaches a and c, and Pong from poster2
    // reaches c alone. Pong without an object reaches nobody, since c asks for poster2.
    EXPECT_EQ(seen, (std::vector<std::string>{"a:Ping", "b", "a:Ping", "c:Ping", "c:Pong"}));
}

TEST(NotificationCenter, DeliversUserInfoSynchronouslyOnThePostingThread) {
    NotificationCenter center;
    int key = 0;
    std::thread::id deliveredOn;
    platform::Value got;
    center.addObserver(&key, "Event", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        got = n.userInfo;
    });
    std::thread poster([&] { center.post("Event", nullptr, platform::Dictionary{{"score", 42}}); });
    // The id is read before join(), after which the thread object no longer names a thread.
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(deliveredOn, posterId);
    EXPECT_EQ(got["score"].integerValue(), 42);
}

TEST(NotificationCenter, RemovalByObserverAndByName) {
    NotificationCenter center;
    int a = 0, b = 0;
    int countA = 0, countB = 0;
    center.addObserver(&a, "One", nullptr, [&](const Notification&) { ++countA; });
    center.addObserver(&a, "Two", nullptr, [&](const Notification&) { ++countA; });
    center.addObserver(&b, "One", nullptr, [&](const Notification&) { ++countB; });
    // Only the registration for this name goes; the same observer still hears "Two", which gives
    // its count of 1.
    center.removeObserver(&a, "One");
    center.post("One");
    center.post("Two");
    EXPECT_EQ(countA, 1);
    EXPECT_EQ(countB, 1);
    center.removeObserver(&a);
    center.post("Two");
    EXPECT_EQ(countA, 1);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, ObserverRemovedDuringAPostIsNotCalled) {
    NotificationCenter center;
    int first = 0, second = 0;
    int secondCalls = 0;
    // This handler was registered first and runs first, so the post has to notice, before each
    // call, that an observer it was about to reach has gone.
    center.addObserver(&first, "X", nullptr, [&](const Notification&) { center.removeObserver(&second); });
    center.addObserver(&second, "X", nullptr, [&](const Notification&) { ++secondCalls; });
    center.post("X");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, NoDeliveryToAnOwnerThatIsGone) {
    NotificationCenter center;
    int calls = 0;
    auto owner = std::make_shared<int>(1);
    // The registration is tied to the owner's life, so no removeObserver() call is needed.
    center.addObserver(std::weak_ptr<const void>(owner), "X", nullptr, [&](const Notification&) { ++calls; });
    center.post("X");
    owner.reset();
    center.post("X");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(center.observerCount(), 0u);
}

TEST(NotificationCenter, AnOwnerLivesUntilItsHandlerReturns) {
    // The handler drops the last outside reference itself, standing in for
    // another thread that lets go of the owner while the post is under way.
    NotificationCenter center;
    auto owner = std::make_shared<std::string>("owner");
    std::weak_ptr<std::string> watch = owner;
    bool aliveAfterDrop = false;
    center.addObserver(std::weak_ptr<const void>(owner), "X", nullptr, [&](const Notification&) {
        // This drops the last reference outside the centre. The owner survives the handler only
        // because the post holds a strong reference during the call.
        owner.reset();
        aliveAfterDrop = !watch.expired();
    });
    center.post("X");
    EXPECT_TRUE(aliveAfterDrop);
    EXPECT_TRUE(watch.expired()) << "released once the post is done";
    center.post("X");
    EXPECT_EQ(center.observerCount(), 0u);
}

// A handler capture whose destructor calls back into the centre, as an observer
// that unregisters its other observations when it dies does.
struct TalksToTheCentreWhenItDies {
    TalksToTheCentreWhenItDies(NotificationCenter* center, int* calls) : center(center), calls(calls) {}
    // A copy would run the destructor's calls a second time and spoil the count of deaths.
    TalksToTheCentreWhenItDies(const TalksToTheCentreWhenItDies&) = delete;
    NotificationCenter* center;
    int* calls;
    ~TalksToTheCentreWhenItDies() {
        // Both calls go back into the centre. If it destroyed the handler while holding a
        // non-recursive lock that they need, they would deadlock.
        center->removeObserver(calls);
        center->post("Died");
    }
};

TEST(NotificationCenter, WhatAHandlerCapturesDiesOutsideTheLock) {
    NotificationCenter center;
    int key = 0, other = 0, died = 0;
    center.addObserver(&other, "Died", nullptr, [&](const Notification&) { ++died; });
    // Each way a registration ends: removal by observer, by name, and an owner that is gone.
    {
        // The shared pointer lets a copyable handler hold an object that cannot be copied. When
        // this block ends, the registration alone keeps the object alive, so ending it runs the
        // destructor.
        auto capture = std::make_shared<TalksToTheCentreWhenItDies>(&center, &key);
        center.addObserver(&key, "X", nullptr, [capture](const Notification&) {});
    }
    center.removeObserver(&key);
    {
        auto capture = std::make_shared<TalksToTheCentreWhenItDies>(&center, &key);
        center.addObserver(&key, "Y", nullptr, [capture](const Notification&) {});
    }
    center.removeObserver(&key, "Y");
    {
        auto owner = std::make_shared<int>(0);
        auto capture = std::make_shared<TalksToTheCentreWhenItDies>(&center, &key);
        center.addObserver(std::weak_ptr<const void>(owner), "Z", nullptr, [capture](const Notification&) {});
        // The registration is still held at this point; it is the post below that lets go of the
        // handler.
        owner.reset();
    }
    center.post("Z");  // finds the owner gone and drops the registration
    // Each of the three captured objects posts "Died" once as it goes, and the one observer left
    // is the counter itself.
    EXPECT_EQ(died, 3);
    EXPECT_EQ(center.observerCount(), 1u);
}

TEST(NotificationCenter, HandlersMayPostAndAddObservers) {
    NotificationCenter center;
    int key = 0, late = 0;
    std::vector<std::string> seen;
    center.addObserver(&key, "Outer", nullptr, [&](const Notification&) {
        seen.push_back("outer");
        center.addObserver(&late, "Outer", nullptr, [&](const Notification&) { seen.push_back("late"); });
        // The nested post delivers before it returns, so "inner" is recorded while the outer post
        // is still under way.
        center.post("Inner");
    });
    center.addObserver(&key, "Inner", nullptr, [&](const Notification&) { seen.push_back("inner"); });
    center.post("Outer");
    // The observer added during the post sees only later posts.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
