#pragma once
// The search's progress on a terminal: one line on standard error, redrawn
// in place while the search runs ("searching: 1.4 s, 41234 answered") and
// left standing with a line end when it is over. Nothing at all when
// standard error is no terminal, so that logs and pipes stay clean.

#include "ControllerLink.h"

#include <chrono>
#include <cstddef>
#include <string>

// The line's text, without the carriage return that redraws it.
std::string SearchProgressText(std::chrono::milliseconds elapsed, size_t answered);

class CSearchProgress {
public:
    // Draws on fd when it is a terminal.
    explicit CSearchProgress(int fd);
    ~CSearchProgress() { Finish(); }
    CSearchProgress(const CSearchProgress&) = delete;
    CSearchProgress& operator=(const CSearchProgress&) = delete;

    bool OnTerminal() const { return m_bTerminal; }
    // What the search reports to; draws nothing when not on a terminal.
    SearchObserver Observer();
    // Ends the line that was drawn, once.
    void Finish();

private:
    void Draw(std::chrono::milliseconds elapsed, size_t answered);

    int m_fd;
    bool m_bTerminal;
    bool m_bDrawn = false;
};
