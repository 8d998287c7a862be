#pragma once
// One corvian-sim child of a test: started with the options the test needs,
// a state file in a private folder, and a pipe on which it says when it
// listens. The child is stopped with SIGTERM by Stop(), and killed on every
// other path (destructor, or the test process dying).

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class CSimProcess {
public:
    CSimProcess() = default;
    CSimProcess(const CSimProcess&) = delete;
    CSimProcess& operator=(const CSimProcess&) = delete;
    ~CSimProcess();

    // Starts the simulator with these options and waits until it listens.
    // 0, or -1 and why not.
    int Start(const std::vector<std::string>& options, std::string& error);

    // SIGTERM, then waits for the exit (SIGKILL after the timeout). The exit
    // code, or -1 when it did not exit by itself with one.
    int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Asks a running simulator to write its state (SIGUSR1) and waits until
    // the new file is there. false when it did not come in time.
    bool RefreshState(std::chrono::milliseconds timeout = std::chrono::seconds(2));

    // The state file as last written; a discarded value when there is none.
    nlohmann::json State() const;
    // Where it is, for a reader that parses it its own way (a large plant's).
    const std::string& StatePath() const { return m_statePath; }

    pid_t Pid() const { return m_pid; }
    // Resource use of the finished child (after Stop()).
    const rusage& Usage() const { return m_usage; }

private:
    void Kill();

    pid_t m_pid = -1;
    std::string m_directory;
    std::string m_statePath;
    rusage m_usage{};
};
