/*
 * Restarts a test program inside the network that the testnet script sets up, or records why it
 * could not. EnterTestNetwork first has the script check that it can run, then replaces the
 * process through execv, so the program begins again from main with the TESTNET_* variables set.
 * On failure it returns normally and leaves the reason in the environment, where
 * TestNetworkProblem reads it. State built before the call is lost in the restart, so the call
 * belongs at the start of main.
 */
#include "TestNetwork.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The problem travels in the environment, where every test of the program
// (and any child) finds it.
constexpr const char* kProblemVariable = "CORVIAN_TESTNET_PROBLEM";
// Set before re-executing, so that a network that comes up without its
// variables is reported instead of re-executing for ever.
constexpr const char* kEnteredVariable = "CORVIAN_TESTNET_ENTERED";
constexpr size_t kMaxCapturedOutput = 4096;
constexpr auto kCheckTimeout = std::chrono::seconds(30);

// Listing tests or printing help needs no network. The prefix match also accepts a value, as in
// --benchmark_list_tests=true.
bool IsListingOnly(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.starts_with("--gtest_list_tests") || arg.starts_with("--benchmark_list_tests") ||
            arg == "--help" || arg == "-h")
            return true;
    }
    return false;
}

int DeviceCountHere() {
    const char* text = std::getenv("TESTNET_DEVICE_COUNT");
    if (text == nullptr)
        return -1;
    // from_chars leaves count alone when the text does not start with a number, so such text reads
    // as -1, just as an unset variable does.
    int count = -1;
    const std::string_view view = text;
    std::from_chars(view.data(), view.data() + view.size(), count);
    return count;
}

bool InsideWithDevices(int devices) {
    return std::getenv("TESTNET_CLIENT") != nullptr && DeviceCountHere() >= devices;
}

void NoteProblem(const std::string& problem) {
    ::setenv(kProblemVariable, problem.c_str(), 1);
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs the script's --check, its output captured (bounded) and its exit
// status returned; -1 when it could not run or took too long.
int CheckTestNetwork(int devices, std::string& output) {
    std::array<int, 2> pipeFds{};
    // The child's copies on stdout and stderr lose the close-on-exec flag; the two originals keep
    // it and close in the script.
    if (::pipe2(pipeFds.data(), O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    const std::string count = std::to_string(devices);
    std::vector<char*> args = {const_cast<char*>(TestNetScriptPath()), const_cast<char*>("--check"),
                               const_cast<char*>("--devices"), const_cast<char*>(count.c_str()),
                               nullptr};
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, TestNetScriptPath(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        output = std::string("cannot run ") + TestNetScriptPath() + ": " + std::strerror(spawned);
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + kCheckTimeout;
    // Clamped at 0, since a negative timeout would make poll wait for ever, and rounded up so that
    // a fraction of a millisecond still counts.
    const auto left = [&] {
        const auto rest = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<int64_t>(rest.count(), 0));
    };
    std::array<char, 512> chunk{};
    pollfd readable{pipeFds[0], POLLIN, 0};
    while (::poll(&readable, 1, left()) > 0) {
        const ssize_t got = ::read(pipeFds[0], chunk.data(), chunk.size());
        if (got <= 0)
            break;
        // Beyond the limit the output is still read but dropped: a script facing a full pipe would
        // block and never exit. The limit is checked before each append, so up to 4095 + 512 =
        // 4607 bytes can be kept.
        if (output.size() < kMaxCapturedOutput)
            output.append(chunk.data(), static_cast<size_t>(got));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The script can close its output and still be running, so its exit is waited for under the
    // same 30-second deadline.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (left() == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            output += " (timed out)";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string OwnExecutable() {
    std::array<char, PATH_MAX> path{};
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<size_t>(length)) : std::string();
}

} // namespace

void EnterTestNetwork(int argc, char** argv, int devices) {
    if (IsListingOnly(argc, argv) || InsideWithDevices(devices))
        return;
    if (std::getenv(kEnteredVariable) != nullptr) {
        NoteProblem("scripts/testnet ran this program without a network of " +
                    std::to_string(devices) + " devices (TESTNET_* variables missing)");
        return;
    }
    std::string output;
    // Checked beforehand because a successful execv leaves no program here to report that the
    // network cannot be made.
    const int checked = CheckTestNetwork(devices, output);
    if (checked != 0) {
        NoteProblem("scripts/testnet --check exited " + std::to_string(checked) + ": " +
                    Trimmed(output));
        return;
    }
    // argv[0] may be relative or found through PATH, so the script gets the resolved path. With 10
    // devices the call becomes: script --devices 10 -- /path/to/program, then the original
    // arguments.
    const std::string self = OwnExecutable();
    const std::string count = std::to_string(devices);
    std::vector<char*> args = {const_cast<char*>(TestNetScriptPath()),
                               const_cast<char*>("--devices"), const_cast<char*>(count.c_str()),
                               const_cast<char*>("--"), const_cast<char*>(self.c_str())};
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    ::setenv(kEnteredVariable, "1", 1);
    ::execv(TestNetScriptPath(), args.data());
    ::unsetenv(kEnteredVariable);
    // Reached only when execv failed, as it does not return on success.
    NoteProblem(std::string("cannot run ") + TestNetScriptPath() + ": " + std::strerror(errno));
}

std::optional<std::string> TestNetworkProblem() {
    // A noted problem comes first, because it says more than the missing variable.
    if (const char* problem = std::getenv(kProblemVariable); problem != nullptr)
        return std::string(problem);
    if (std::getenv("TESTNET_CLIENT") == nullptr)
        return std::string("not running inside scripts/testnet");
    return std::nullopt;
}

bool RunningInCi() {
    const char* ci = std::getenv("CI");
    // Only the exact text true counts; CI=1 does not.
    return ci != nullptr && std::string_view(ci) == "true";
}

const char* SimProgramPath() {
    return CORVIAN_SIM_PROGRAM;
}

const char* TestNetScriptPath() {
    return CORVIAN_TESTNET_SCRIPT;
}
