// The program's switches of the log: its console copy on standard error, and
// no log at all.

#include "support/LogCapture.h"
#include "transport/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Standard error (or output) goes to a file while it lives.
class CStreamCapture {
public:
    // Duplicates the stream's descriptor before dup2 replaces it, so that Restore has something to
    // point it back to.
    explicit CStreamCapture(int fd) : m_fd(fd), m_saved(dup(fd)) {
        char name[] = "/tmp/corvian-stream-XXXXXX";
        const int file = mkstemp(name);
        m_path = name;
        dup2(file, fd);
        // The stream's descriptor now refers to the file as well, so this one is no longer needed.
        close(file);
    }
    ~CStreamCapture() {
        Restore();
        std::remove(m_path.c_str());
    }
    CStreamCapture(const CStreamCapture&) = delete;
    CStreamCapture& operator=(const CStreamCapture&) = delete;

    // Can be called more than once: the saved descriptor is set to -1 after use, so the destructor
    // does nothing more after an explicit call.
    void Restore() {
        if (m_saved >= 0) {
            dup2(m_saved, m_fd);
            close(m_saved);
            m_saved = -1;
        }
    }
    std::string Text() const {
        std::ifstream file(m_path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    int m_fd;
    int m_saved;
    std::string m_path;
};

class LogSwitchTest : public testing::Test {
protected:
    // The switches outlive a test, so they are set back here, which also happens when an assertion
    // ended the test early.
    void TearDown() override {
        SetLogConsole(LogConsole::StandardOutput);
        SetLogEnabled(true);
    }
    CLogCapture m_log;
};

} // namespace

TEST_F(LogSwitchTest, TheConsoleCopyMovesToStandardError) {
    CStreamCapture out(STDOUT_FILENO), err(STDERR_FILENO);
    SetLogConsole(LogConsole::StandardError);
    LogMessage("to the side %d\n", 1);
    // Gets the first message written while standard error is still the chosen console.
    FlushLog();
    SetLogConsole(LogConsole::StandardOutput);
    LogMessage("back %d\n", 2);
    FlushLog();
    // Both streams are put back before the checks, so that a failure is reported on the real
    // output and not into the captured file.
    out.Restore();
    err.Restore();
    EXPECT_NE(err.Text().find("to the side 1"), std::string::npos) << err.Text();
    EXPECT_EQ(err.Text().find("back 2"), std::string::npos);
    EXPECT_NE(out.Text().find("back 2"), std::string::npos) << out.Text();
    EXPECT_EQ(out.Text().find("to the side"), std::string::npos);
    EXPECT_EQ(m_log.Count("to the side 1"), 1u) << "the file has every entry";
    EXPECT_EQ(m_log.Count("back 2"), 1u);
}

TEST_F(LogSwitchTest, SwitchedOffNothingIsWritten) {
    CStreamCapture out(STDOUT_FILENO);
    SetLogEnabled(false);
    LogMessage("silent %d\n", 1);
    LogMessageAt("here.cpp", 7, "silent %d\n", 2);
    {
        // The receive thread's lines come in batches: off means off for them too.
        CLogBatch batch;
        batch.Add("silent %d\n", 3);
        batch.Submit();
        // Left in the batch without a Submit, so the end of the scope must not write it either.
        batch.Add("silent %d\n", 4);
    }
    FlushLog();
    SetLogEnabled(true);
    // Shows that the log works again, so the missing lines are due to the switch and not to a dead
    // log.
    LogMessage("heard\n");
    FlushLog();
    out.Restore();
    EXPECT_EQ(out.Text().find("silent"), std::string::npos) << out.Text();
    EXPECT_EQ(m_log.Count("silent"), 0u);
    EXPECT_EQ(m_log.Count("heard"), 1u);
}
