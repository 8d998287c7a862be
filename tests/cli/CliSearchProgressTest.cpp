// The search's progress line: its text, and that it is drawn on a terminal
// only, redrawn in place and ended with one line end.

#include "SearchProgress.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <string>

namespace {

using std::chrono::milliseconds;

// Everything readable on fd now.
std::string Drain(int fd) {
    std::string text;
    char buffer[256];
    pollfd ready{fd, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

struct TextCase {
    long long ms;
    size_t answered;
    const char* text;
};

TEST(SearchProgressTest, TheLineGivesTenthsOfASecondAndTheAnswersSoFar) {
    const TextCase cases[] = {
        {0, 0, "searching: 0.0 s, 0 answered"},
        {199, 1, "searching: 0.1 s, 1 answered"}, // cut, not rounded
        {2400, 41234, "searching: 2.4 s, 41234 answered"},
        {100000, 65535, "searching: 100.0 s, 65535 answered"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(SearchProgressText(milliseconds(c.ms), c.answered), c.text);
}

TEST(SearchProgressTest, OnATerminalTheLineIsRedrawnAndEndedOnce) {
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    {
        CSearchProgress progress(terminal);
        ASSERT_TRUE(progress.OnTerminal());
        const SearchObserver observe = progress.Observer();
        ASSERT_TRUE(observe);
        observe(milliseconds(200), 7);
        observe(milliseconds(400), 12);
        progress.Finish();
        progress.Finish(); // once
    }                      // and not again when it goes
    const std::string shown = Drain(master);
    // The terminal turns the line end into CR LF.
    EXPECT_EQ(shown,
              "\rsearching: 0.2 s, 7 answered\033[K\rsearching: 0.4 s, 12 answered\033[K\r\n");
    close(terminal);
    close(master);
}

TEST(SearchProgressTest, ElsewhereNothingIsDrawn) {
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    {
        CSearchProgress progress(pipeFds[1]);
        EXPECT_FALSE(progress.OnTerminal());
        EXPECT_FALSE(progress.Observer()) << "the search is told nothing to report to";
        progress.Finish();
    }
    close(pipeFds[1]);
    EXPECT_EQ(Drain(pipeFds[0]), "");
    close(pipeFds[0]);
}

} // namespace
