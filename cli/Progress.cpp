/*
 * Draws a progress bar with its counts on standard error and keeps printed lines apart from it.
 * Show stores the new state and draws it; Say erases the bar, writes its line and draws the bar
 * again from that stored state. m_shown records whether a bar is on the screen, so Clear sends its
 * erase sequence only when there is one.
 */
#include "Progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr size_t kBarWidth = 30;
constexpr size_t kWorkingWidth = 40; // the line stays within 80 columns

// Cut to a number of characters, never inside a UTF-8 sequence.
std::string Shortened(const std::string& text, size_t characters) {
    size_t count = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        // Continuation bytes (10xxxxxx) are not counted, so a cut falls only where a character
        // starts.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (count == characters)
            return text.substr(0, at) + "...";
        ++count;
    }
    return text;
}

} // namespace

CProgressReporter::CProgressReporter(std::ostream& human, size_t total)
    : m_human(human), m_total(total), m_terminal(isatty(STDERR_FILENO) == 1) {}

CProgressReporter::~CProgressReporter() {
    Clear();
}

void CProgressReporter::Say(const std::string& line) {
    // Kept before Clear, which resets m_shown.
    const bool shown = m_shown;
    Clear();
    m_human << line << "\n" << std::flush;
    if (shown)
        Draw();
}

void CProgressReporter::Show(size_t done, const std::string& working) {
    m_done = done;
    m_working = working;
    Draw();
}

void CProgressReporter::Clear() {
    if (m_terminal && m_shown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_shown = false;
}

void CProgressReporter::Draw() {
    if (!m_terminal || m_total == 0)
        return;
    // Capped at m_total first, so filled stays within kBarWidth and the subtraction below cannot
    // wrap: 3 of 7 gives 90 / 7 = 12 marks.
    const size_t filled = (m_done > m_total ? m_total : m_done) * kBarWidth / m_total;
    std::string line = "\r\033[K[" + std::string(filled, '#') +
                       std::string(kBarWidth - filled, '-') + "] " + std::to_string(m_done) + "/" +
                       std::to_string(m_total);
    if (!m_working.empty())
        line += " " + Shortened(m_working, kWorkingWidth);
    m_human << std::flush;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_shown = true;
}
