#include "SearchProgress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// The whole text in one write, so that the line never shows half-drawn.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // a terminal that went away: the search goes on without it
        done += static_cast<size_t>(written);
    }
}

} // namespace

std::string SearchProgressText(std::chrono::milliseconds elapsed, size_t answered) {
    char text[64];
    const long long tenths = elapsed.count() / 100;
    std::snprintf(text, sizeof text, "searching: %lld.%lld s, %zu answered", tenths / 10,
                  tenths % 10, answered);
    return text;
}

CSearchProgress::CSearchProgress(int fd) : m_fd(fd), m_bTerminal(isatty(fd) == 1) {}

SearchObserver CSearchProgress::Observer() {
    if (!m_bTerminal)
        return {};
    return [this](std::chrono::milliseconds elapsed, size_t answered) { Draw(elapsed, answered); };
}

void CSearchProgress::Draw(std::chrono::milliseconds elapsed, size_t answered) {
    // Erased to the end: a shorter line leaves nothing of the longer one.
    WriteAll(m_fd, "\r" + SearchProgressText(elapsed, answered) + "\033[K");
    m_bDrawn = true;
}

void CSearchProgress::Finish() {
    if (!m_bDrawn)
        return;
    WriteAll(m_fd, "\n");
    m_bDrawn = false;
}
