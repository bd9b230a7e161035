// Fixtures shared by the tests.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"

namespace testsupport {

// The main run loop on a virtual clock for the length of a test; whatever the
// test leaves scheduled is dropped afterwards.
class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    platform::RunLoop& loop() { return platform::RunLoop::main(); }
    void advance(double seconds) { loop().advance(seconds); }
};

// A count one thread raises and another waits on, to force the order of two
// threads' steps. The guard only ends a wait that would otherwise hang a
// failing test; no test relies on it to pass.
class Counter {
public:
    void add(int n = 1);
    int value() const;
    // True once the count has reached `target`; false if it has not within
    // `guardSeconds`.
    bool waitFor(int target, double guardSeconds = 60) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int count_ = 0;
};

// Asks `done` every 50 ms until it answers true; false when it has not
// within `guardSeconds` (which only ends a wait that would hang).
bool pollUntil(const std::function<bool()>& done, double guardSeconds);
// The same, until `done` answers true at `looks` asks in a row (50 ms apart):
// a state seen once may be one the process only passes through.
bool pollUntilInARow(const std::function<bool()>& done, int looks, double guardSeconds);

// A loopback port free now, for a service that comes later or starts again
// at the same address. It lies below the range the system hands out to
// connections (other tests open thousands), so that none takes it in the
// meantime.
int freeLoopbackPort();

// Whether every thread of the process is stopped by a signal (SIGSTOP takes
// each thread as it next runs, a while after kill() returned).
bool allThreadsStopped(pid_t pid);
// Whether every thread of the process sleeps (state S): none runs or waits to
// run, so whatever woke it last has been done.
bool allThreadsSleeping(pid_t pid);
// Whether the signal waits to be taken by the process (sent, and not yet
// handed to any of its threads).
bool signalPending(pid_t pid, int signo);
// The process's threads (their ids, in order) that have the signal blocked
// now: a handler runs there that blocks it meanwhile, or the thread never
// takes it.
std::vector<long> threadsBlocking(pid_t pid, int signo);

// A fresh, empty folder that is removed with the object.
// An observer of the default notification center until remove() or the end
// of its scope, however the scope ends (an ASSERT's early return too): a
// block that captures the scope's locals never outlives them.
class ScopedObserver {
public:
    ScopedObserver(const std::string& name, const void* object, platform::NotificationCenter::Handler handler) {
        platform::NotificationCenter::defaultCenter().addObserver(this, name, object, std::move(handler));
    }
    ~ScopedObserver() { remove(); }
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;
    void remove() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

private:
    std::string path_;
};

// A path as one word of a shell command, whatever it holds (the clone's
// folder or $TMPDIR may have blanks or quotes in it).
std::string shellQuoted(const std::string& word);

// Points the app home (VNH_HOME) at a fresh folder for the object's lifetime.
class TempHome {
public:
    TempHome();
    ~TempHome();
    const std::string& path() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Runs the block in a forked child as the unprivileged user "nobody" (what
// `setpriv --reuid=nobody` would start), for faults of permissions that root
// does not meet; the block's answer comes back. nullopt when this process may
// not change its user (not root): the caller skips. A child that fails
// answers "child failed: <status>".
std::optional<std::string> runAsNobody(const std::function<std::string()>& block);
// The user (and group) id of "nobody".
constexpr unsigned kNobody = 65534;
// Turns this whole process into "nobody" for good (a child role that is to
// run as that user); false when it may not (not root).
bool becomeNobody();
// Whether the user "nobody" may read the path: every folder above it lets
// others pass, and the path itself lets others read (and pass, for a folder).
bool readableByNobody(const std::string& path);
// The app's resources where the user "nobody" may read them, for a child that
// runs as that user (give it VNH_BUNDLE_DIR=this): the build's own folder when
// it may, else a copy, since the checkout may lie in a folder only its owner
// may enter (/root, a fresh `mktemp -d`). The copy is made once per process
// and removed when the process ends.
const std::string& bundleDirForNobody();

// A role a test executable plays when it is started again as a child process
// of one of its own tests (the real app in a window, say, that the parent
// fills the disk under or kills): the executable's main runs the role named by
// $VNH_TEST_CHILD_ROLE instead of the tests. Register with a static object.
struct ChildRole {
    ChildRole(const char* name, std::function<int()> run);
};
// The role's exit status; -1 when no role is asked for.
int runChildRoleIfAsked();

// The environment of the tests, the same whoever runs them: LANG=C.UTF-8
// (the development language, and the collation and encoding the database
// servers the tests start are made with) and no other locale variable; none
// of the variables that point the app elsewhere (its services, its player's
// name, its data and pictures folders, its test switches), which a developer
// may have set to try the app. A test that wants one sets it, for itself or for a child it
// starts. Done by the tests' main before any test runs (not in a child role,
// which keeps what its test gave it).
void pinTestEnvironment();

}  // namespace testsupport
