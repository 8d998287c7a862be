#pragma once
// Runs the corvian program of this build as a child: its standard output and
// standard error captured, its standard input empty, no controlling terminal
// (so that it can never prompt), run in the given folder (where its log
// goes), and killed when it outlives its time.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

struct CorvianRun {
    int exitCode = -1; // -1 when it did not exit by itself
    std::string out;
    std::string err;
};

// Any program, run the same way; RunCorvian runs this build's corvian.
CorvianRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& folder, std::chrono::seconds timeout);

// This build's corvian, sent SIGINT as soon as its standard output holds
// trigger (never when it does not).
CorvianRun
RunCorvianInterrupted(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const std::string& folder, const std::string& trigger,
                      std::chrono::seconds timeout);

CorvianRun RunCorvian(const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& environment = {},
                      const std::string& folder = {},
                      std::chrono::seconds timeout = std::chrono::seconds(60));

// A folder of the test's own under the temporary folder, removed with it.
class CScratchFolder {
public:
    CScratchFolder() = default;
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;
    ~CScratchFolder();

    // Makes it, named after prefix; false when it cannot be made.
    bool Make(const std::string& prefix);
    // Writes the bytes as they are and returns the file's path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
