/*
 * Runs the simulator as a child process and tracks it by its pid: a positive m_pid means a child
 * that has not been reaped, and Stop and Kill set it back to -1. Start forks, then waits on a pipe
 * for the child's ready line. RefreshState signals the child and watches the state file for a new
 * inode, after which State can read it. The private folder outlives a stopped child, so its last
 * state stays readable until the next Start or the destructor.
 */
#include "SimProcess.h"

#include "TestNetwork.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

constexpr int kReadyTimeoutMs = 10'000;
constexpr auto kPollStep = std::chrono::milliseconds(5);

// The state file's identity: a new write replaces the file (rename), so its
// inode changes.
ino_t FileIdentity(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Waits for the child's end, at most timeout; true when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds timeout, int& status, rusage& usage) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid || (done < 0 && errno != EINTR))
            return done == pid;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

} // namespace

// The child is killed and reaped first, so that it cannot write into the folder while it is
// removed. The error_code overload keeps a failed removal from throwing out of the destructor.
CSimProcess::~CSimProcess() {
    Kill();
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

int CSimProcess::Start(const std::vector<std::string>& options, std::string& error) {
    if (m_pid > 0) {
        error = "the simulator is running already";
        return -1;
    }
    // A restart keeps the folder; the last run's state goes.
    if (m_directory.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-sim-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            error = std::string("mkdtemp: ") + std::strerror(errno);
            return -1;
        }
        m_directory = pattern;
        m_statePath = m_directory + "/state.json";
    }
    std::remove(m_statePath.c_str());

    std::array<int, 2> ready{};
    if (::pipe2(ready.data(), O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    // Everything the child needs is made before fork: after it, only calls
    // that are safe there.
    std::vector<std::string> words = {SimProgramPath(), "--state", m_statePath, "--ready-fd",
                                      std::to_string(ready[1])};
    words.insert(words.end(), options.begin(), options.end());
    // argv points into the strings of words, so words must not change from here to execv.
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();

    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after prctl; if it died before, getppid
        // no longer matches.
        if (::getppid() != parent)
            ::_exit(127);
        ::fcntl(ready[1], F_SETFD, 0);
        // A test runner may have blocked signals; the simulator takes its own.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    if (m_pid < 0) {
        ::close(ready[0]);
        error = std::string("fork: ") + std::strerror(errno);
        return -1;
    }

    std::array<char, 16> said{};
    pollfd readable{ready[0], POLLIN, 0};
    ssize_t got = 0;
    // Our copy of the write end is closed by now, so a child that exits early brings end-of-file
    // here (got is 0) instead of the full ten-second wait.
    if (::poll(&readable, 1, kReadyTimeoutMs) > 0)
        got = ::read(ready[0], said.data(), said.size());
    ::close(ready[0]);
    if (got > 0 && std::string_view(said.data(), static_cast<size_t>(got)) == "ready\n")
        return 0;
    // Also fetches the status of a child that has already ended: a refused option gives 2, a
    // failed execv 127, and a child that had to be killed -1.
    const int code = Stop(std::chrono::milliseconds(500));
    error = "corvian-sim did not start (exit code " + std::to_string(code) +
            "; its messages are above)";
    return -1;
}

int CSimProcess::Stop(std::chrono::milliseconds timeout) {
    if (m_pid <= 0)
        return -1;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    if (!WaitFor(m_pid, timeout, status, m_usage)) {
        Kill();
        return -1;
    }
    // Once reaped, the pid may be given to another process, so it must not be signalled again.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CSimProcess::RefreshState(std::chrono::milliseconds timeout) {
    if (m_pid <= 0)
        return false;
    // Taken before the signal, or a fast write could pass for the old file. It is 0 when no file
    // exists yet, so a first write counts as new too.
    const ino_t before = FileIdentity(m_statePath);
    ::kill(m_pid, SIGUSR1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const ino_t now = FileIdentity(m_statePath);
        if (now != 0 && now != before)
            return true;
        std::this_thread::sleep_for(kPollStep);
    }
    return false;
}

nlohmann::json CSimProcess::State() const {
    std::ifstream file(m_statePath);
    if (!file)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(file, nullptr, false);
}

void CSimProcess::Kill() {
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    // Reaps the child and records its resource use. A signal to the test process only interrupts
    // the wait, so it is repeated.
    while (::wait4(m_pid, &status, 0, &m_usage) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}
