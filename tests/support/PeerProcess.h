/*
 * Runs a Python script as a child process for the length of a test and reads back the JSON it
 * writes. Start makes a fresh temporary folder for the config, the log and the ready file, forks,
 * and waits for the ready file to appear. The readers parse the log anew at every call, so they
 * show what the peer had written by then. Stop ends the child and removes the folder, so the log
 * has to be read before it.
 */
#pragma once
// The independent controller peer (tests/peer/controller_peer.py) as a child
// process of a test; its JSON log is read back after each step. The target
// defines CORVIAN_PYTHON3 and CORVIAN_CONTROLLER_PEER.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CPeerProcess {
public:
    ~CPeerProcess() { Stop(); }
    bool Start(const nlohmann::json& config, std::string& error) {
        const std::string base = testing::TempDir() + "corvian-peer-XXXXXX";
        std::string folder = base;
        if (!mkdtemp(folder.data())) {
            error = "no temporary folder";
            return false;
        }
        m_folder = folder;
        const std::string configPath = m_folder + "/peer.json";
        m_logPath = m_folder + "/log.json";
        const std::string ready = m_folder + "/ready";
        std::ofstream(configPath) << config.dump();
        m_pid = fork();
        if (m_pid == 0) {
            execl(CORVIAN_PYTHON3, CORVIAN_PYTHON3, CORVIAN_CONTROLLER_PEER, "--config",
                  configPath.c_str(), "--log", m_logPath.c_str(), "--ready", ready.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails; _exit skips the exit handlers and stdio buffers copied
            // from the test process.
            _exit(127);
        }
        // Up to 500 polls of 10 ms, so about 5 seconds at most; a child that dies early ends the
        // wait at once.
        for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                // The child is already reaped, so Stop must not signal or wait for this pid again.
                m_pid = -1;
                error = "the peer ended at start";
                return false;
            }
            usleep(10000);
        }
        if (!std::filesystem::exists(ready))
            error = "the peer never got ready";
        return std::filesystem::exists(ready);
    }
    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Waits for the child's end before the folder it writes into is removed.
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
        m_folder.clear();
    }
    nlohmann::json Log() const {
        std::ifstream in(m_logPath);
        nlohmann::json log = nlohmann::json::parse(in, nullptr, false);
        // A missing or half-written log parses to a discarded value instead of throwing, and is
        // given as an empty object.
        return log.is_discarded() ? nlohmann::json::object() : log;
    }
    // The requests of one command, in the order received.
    nlohmann::json Requests(const std::string& command) const {
        nlohmann::json out = nlohmann::json::array();
        const nlohmann::json log = Log();
        for (const auto& entry : log["requests"])
            if (entry.value("command", "") == command)
                out.push_back(entry);
        return out;
    }
    nlohmann::json Controller(int i) const {
        const nlohmann::json log = Log();
        return log["controllers"][i];
    }

private:
    pid_t m_pid = -1;
    std::string m_folder;
    std::string m_logPath;
};
