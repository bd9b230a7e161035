/*
 * Gives tests ways to wait on other threads, inspect and start processes, and work in surroundings
 * of their own. Waiting goes through a locked counter or a polling loop; a process's state is read
 * from its threads' entries under /proc. Temporary directories are removed by their owners'
 * destructors, and the temporary home and the resource copy for an unprivileged user are built on
 * them. Child roles register in a map that the start of main consults before it pins the
 * environment and runs tests.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <stdexcept>

#include "platform/base/Bundle.h"

extern char** environ;

namespace testsupport {

void VirtualClockTest::SetUp() { platform::RunLoop::main().useVirtualClock(); }
void VirtualClockTest::TearDown() { platform::RunLoop::main().useVirtualClock(); }

void Counter::add(int n) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ += n;
    }
    // Wakes all waiters, since each may wait for a different target, and does so after unlocking
    // so that they need not block on the mutex.
    changed_.notify_all();
}

int Counter::value() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

bool Counter::waitFor(int target, double guardSeconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is looked at before sleeping, so a target already reached or passed returns at
    // once.
    return changed_.wait_for(lock, std::chrono::duration<double>(guardSeconds), [&] { return count_ >= target; });
}

bool pollUntil(const std::function<bool()>& done, double guardSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(guardSeconds);
    // The look comes before the deadline check, so even a guard of zero gets one look.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool pollUntilInARow(const std::function<bool()>& done, int looks, double guardSeconds) {
    int inARow = 0;
    // A miss resets the run: with looks = 3, the answers yes, yes, no, yes, yes, yes count 1, 2,
    // 0, 1, 2, 3 and succeed at the sixth look.
    return pollUntil([&] { return (inARow = done() ? inARow + 1 : 0) >= looks; }, guardSeconds);
}

namespace {

// Whether every thread of the process is in one of the states (as /proc
// writes them), and it has one at least.
bool allThreadsIn(pid_t pid, const char* states) {
    std::error_code ec;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        // The thread's name stands in parentheses and may itself hold spaces or ")", so the last
        // ")" is the one to trust. In "12 (a) b) S 1" the state S is two characters after it.
        const auto close = stat.rfind(')');
        // A thread that ended after being listed leaves nothing to read, which counts as not being
        // in the state.
        if (close == std::string::npos || close + 2 >= stat.size()) return false;
        if (!std::strchr(states, stat[close + 2])) return false;
        any = true;
    }
    return any && !ec;
}

}  // namespace

// "T" is stopped by a signal, "t" stopped by a tracer.
bool allThreadsStopped(pid_t pid) { return allThreadsIn(pid, "Tt"); }

bool allThreadsSleeping(pid_t pid) { return allThreadsIn(pid, "S"); }

namespace {

// The threads of the process whose status has the signal in one of the named
// sets (hex masks: "SigPnd:", "ShdPnd:", "SigBlk:").
std::vector<long> threadsWithSignalIn(pid_t pid, int signo, std::initializer_list<const char*> sets) {
    // Stays empty when the process is gone, so callers then see nothing pending or blocked.
    std::vector<long> found;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);) {
            bool wanted = false;
            for (const char* set : sets) wanted = wanted || line.rfind(set, 0) == 0;
            if (!wanted) continue;
            const unsigned long long mask = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
            // Signal n is bit n - 1: SIGTERM, 15, is mask 4000 in hex. The signal must be from 1
            // to 64.
            if (mask & (1ULL << (signo - 1))) {
                found.push_back(std::stol(task.path().filename().string()));
                // One match is enough; going on could list the thread twice when two sets are
                // asked for.
                break;
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

bool signalPending(pid_t pid, int signo) {
    // The process's pending set and its threads' own.
    return !threadsWithSignalIn(pid, signo, {"ShdPnd:", "SigPnd:"}).empty();
}

std::vector<long> threadsBlocking(pid_t pid, int signo) { return threadsWithSignalIn(pid, signo, {"SigBlk:"}); }

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnh-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so the pattern is the real path afterwards. The
    // directory is open to its owner only.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    // A quote inside single quotes has to close them, add an escaped quote and open them again:
    // it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TempHome::TempHome() {
    // The old value is copied before setenv replaces it, and the flag tells a variable set to
    // nothing from one not set.
    if (const char* old = std::getenv("VNH_HOME")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    setenv("VNH_HOME", dir_.path().c_str(), 1);
}

TempHome::~TempHome() {
    if (hadPrevious_) setenv("VNH_HOME", previous_.c_str(), 1);
    else unsetenv("VNH_HOME");
}

bool becomeNobody() {
    // The order matters: once the user ID is given up, the process may no longer change its
    // groups.
    return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

bool readableByNobody(const std::string& path) {
    std::error_code ec;
    // Links are resolved first so that the directories checked are the ones really passed through;
    // a path that doesn't exist fails here.
    const std::filesystem::path full = std::filesystem::canonical(path, ec);
    if (ec) return false;
    struct stat st;
    for (std::filesystem::path above = full.parent_path();; above = above.parent_path()) {
        if (::stat(above.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
        // The root is its own parent, so without this the loop would never end.
        if (above == above.root_path()) break;
    }
    if (::stat(full.c_str(), &st) != 0 || !(st.st_mode & S_IROTH)) return false;
    // A directory also needs the search bit for its entries to be opened.
    return !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH);
}

namespace {

// The copy of the resources for "nobody", removed at the process's end.
class NobodysBundle {
public:
    NobodysBundle() {
        namespace fs = std::filesystem;
        const std::string source = platform::Bundle::main().bundlePath();
        if (readableByNobody(source)) {
            path_ = source;
            return;
        }
        copy_ = std::make_unique<TempDir>();
        // A fresh TempDir shuts out other users, who must pass through it to reach the copy.
        fs::permissions(copy_->path(), fs::perms(0755));
        path_ = copy_->path() + "/resources";
        fs::copy(source, path_, fs::copy_options::recursive);
        // The copy may carry the owner-only modes of the source.
        fs::permissions(path_, fs::perms(0755));
        for (const auto& entry : fs::recursive_directory_iterator(path_))
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    const std::string& path() const { return path_; }

private:
    // Null when the source is readable where it is.
    std::unique_ptr<TempDir> copy_;
    std::string path_;
};

}  // namespace

const std::string& bundleDirForNobody() {
    // Built at the first call, which belongs in the parent before runAsNobody: a child would build
    // its own copy, and leaving by _exit skips the destructor that removes it.
    static NobodysBundle bundle;
    return bundle.path();
}

std::optional<std::string> runAsNobody(const std::function<std::string()>& block) {
    // Only root can change to another user; no value means that the block was not run.
    if (::geteuid() != 0) return std::nullopt;
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(answer[0]);
        if (!becomeNobody()) ::_exit(3);
        const std::string out = block();
        if (::write(answer[1], out.data(), out.size()) != ssize_t(out.size())) ::_exit(4);
        ::_exit(0);
    }
    ::close(answer[1]);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(answer[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
    ::close(answer[0]);
    // The child is reaped only after the pipe is drained, because output larger than the pipe
    // holds would block its write while the parent waited.
    int status = 0;
    ::waitpid(child, &status, 0);
    // The number is the raw wait status: exit code 3 shows as 768, death by signal 9 as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
    return out;
}

namespace {

std::map<std::string, std::function<int()>>& childRoles() {
    // Made on first use, so a ChildRole constructed during static initialization in another source
    // file finds the map ready.
    static std::map<std::string, std::function<int()>> roles;
    return roles;
}

}  // namespace

ChildRole::ChildRole(const char* name, std::function<int()> run) { childRoles()[name] = std::move(run); }

void pinTestEnvironment() {
    // A German desktop's LANG would make the app speak German to tests that
    // expect English, and a locale the machine lacks makes initdb refuse.
    // A service URL left in the shell would have the app under test talk to
    // it instead of failing as with none; a pictures folder named there
    // (xdg-user-dir takes it before the config file) would get the
    // screenshots the tests save.
    static const char* const kAppVariables[] = {"VNH_SDK_SERVER_URL",     "VNH_GAME_SERVICE",
                                                "VNH_GAME_SERVICE_CA",    "VNH_PLAYER_NAME",
                                                "VNH_CRASH_AT_START",     "VNH_FIRST_FRAME_REPORT",
                                                "VNH_FIRST_FRAME_SINCE",  "XDG_DATA_HOME",
                                                "XDG_PICTURES_DIR"};
    std::vector<std::string> names(std::begin(kAppVariables), std::end(kAppVariables));
    // Names are gathered first and unset afterwards, because unsetenv alters the very array being
    // walked.
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("LC_", 0) == 0 || name == "LANGUAGE") names.push_back(name);
    }
    for (const std::string& name : names) unsetenv(name.c_str());
    setenv("LANG", "C.UTF-8", 1);
}

// A negative result tells main to go on to the tests, so a role must return zero or more.
int runChildRoleIfAsked() {
    const char* name = std::getenv("VNH_TEST_CHILD_ROLE");
    if (!name) return -1;
    auto role = childRoles().find(name);
    if (role == childRoles().end()) {
        std::fprintf(stderr, "no child role %s\n", name);
        return 2;
    }
    return role->second();
}

int freeLoopbackPort() {
    int lowest = 32768, highest = 60999;
    if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(f, "%d %d", &lowest, &highest) != 2) lowest = 32768;
        std::fclose(f);
    }
    std::mt19937 pick(std::random_device{}());
    // Ports below the kernel's own range are not handed to outgoing connections: a range from
    // 32768 gives 10000 to 32767. When too little room lies below, port 0 lets the kernel choose,
    // and getsockname tells which it chose.
    const bool below = lowest > 11000;
    std::uniform_int_distribution<int> ports(below ? 10000 : 0, below ? lowest - 1 : 0);
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(ports(pick)));
        socklen_t length = sizeof address;
        int port = 0;
        if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        // Closed so that the caller can bind the port; nothing reserves it until then.
        close(s);
        if (port > 0) return port;
    }
    // Zero means that no attempt found a port.
    return 0;
}

}  // namespace testsupport
