#pragma once
// The lines a long command prints for people, and on a terminal a progress
// line on standard error under them: done of total and the controller in
// work. Every line printed clears the progress line first and draws it again
// after, so that it stays visible and never mixes into the output.

#include <cstddef>
#include <ostream>
#include <string>

class CProgressReporter {
public:
    // Lines go to human; the progress line to standard error when it is a terminal.
    CProgressReporter(std::ostream& human, size_t total);
    ~CProgressReporter();
    CProgressReporter(const CProgressReporter&) = delete;
    CProgressReporter& operator=(const CProgressReporter&) = delete;

    void Say(const std::string& line);
    // done of the total are finished; working names the one in work ("" when none).
    void Show(size_t done, const std::string& working);
    void Clear();
    bool OnTerminal() const { return m_terminal; }

private:
    void Draw();

    std::ostream& m_human;
    size_t m_total;
    size_t m_done = 0;
    std::string m_working;
    bool m_terminal;
    bool m_shown = false;
};
