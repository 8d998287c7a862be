#include "CorvianRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Opens the file by name on each call, so it reads from the start with its own position and leaves
// the child's write position alone. A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A temporary file name that is gone when this goes.
class CTempFile {
public:
    CTempFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-run-XXXXXX").string();
        m_fd = mkstemp(pattern.data());
        m_path = pattern;
    }
    ~CTempFile() {
        if (m_fd >= 0)
            close(m_fd);
        std::remove(m_path.c_str());
    }
    // A copy would close the same descriptor twice and remove the file while the other object
    // still uses it.
    CTempFile(const CTempFile&) = delete;
    CTempFile& operator=(const CTempFile&) = delete;
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

CorvianRun Run(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::string& folder, std::chrono::seconds timeout, const std::string& trigger);

} // namespace

CorvianRun
RunCorvianInterrupted(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& folder, const std::string& trigger,
                      std::chrono::seconds timeout) {
    return Run(CORVIAN_PROGRAM, args, environment, folder, timeout, trigger);
}

CorvianRun RunCorvian(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& folder, std::chrono::seconds timeout) {
    return RunProgram(CORVIAN_PROGRAM, args, environment, folder, timeout);
}

CorvianRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& folder, std::chrono::seconds timeout) {
    return Run(program, args, environment, folder, timeout, {});
}

namespace {

CorvianRun Run(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::pair<std::string, std::string>>& environment,
               const std::string& folder, std::chrono::seconds timeout,
               const std::string& trigger) {
    CorvianRun run;
    CTempFile out, err;
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the strings of argv, so argv must not change from here until execv. The
    // closing null is how execv finds the end.
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        setsid(); // no controlling terminal: no prompt can open /dev/tty
        if (!folder.empty() && chdir(folder.c_str()) != 0)
            _exit(126);
        const int none = open("/dev/null", O_RDONLY);
        dup2(none, STDIN_FILENO);
        dup2(out.Fd(), STDOUT_FILENO);
        dup2(err.Fd(), STDERR_FILENO);
        // Removed before the caller's list is applied: inherited passwords do not reach the child,
        // but a test can still set them on purpose.
        unsetenv("CORVIAN_PASSWORD");
        unsetenv("CORVIAN_NEW_PASSWORD");
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    if (pid < 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string waitingFor = trigger;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        // The whole output is searched each time, so a trigger that arrives in two writes is still
        // found. Clearing waitingFor keeps it to one SIGINT.
        if (!waitingFor.empty() && ReadAll(out.Path()).find(waitingFor) != std::string::npos) {
            kill(pid, SIGINT);
            waitingFor.clear();
        }
        if (std::chrono::steady_clock::now() > deadline) {
            // SIGKILL cannot be caught, so the blocking wait that follows ends and reaps the
            // child.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.err = "(killed: ran out of time)\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The note in err marks a timeout, which keeps exitCode at -1 even if the child exited just
    // before the kill.
    if (WIFEXITED(status) && run.err.empty())
        run.exitCode = WEXITSTATUS(status);
    run.out = ReadAll(out.Path());
    run.err += ReadAll(err.Path());
    return run;
}

} // namespace

CScratchFolder::~CScratchFolder() {
    if (m_path.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

bool CScratchFolder::Make(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    m_path = pattern;
    return true;
}

std::string CScratchFolder::Write(const std::string& name, const std::string& bytes) const {
    std::string path = m_path + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
