#pragma once
// Shared by the end-to-end tests of the windows: handling events until a
// condition holds, and a journey through a configuration window, which runs
// modally inside the reply handling and so cannot be driven from the test's
// own flow: the journey runs inside that modal run, from a timer.

#include "res/ResourceIds.h"
#include "ui/CorvianDialog.h"
#include "ui/controls/BasicDialog.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

// Handles the window's events until the condition holds or time runs out.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

inline void Pump(std::chrono::milliseconds duration) {
    PumpUntil([] { return false; }, duration);
}

// Runs the journey once, as soon as the search window's configuration
// window is on screen. The journey ends by closing the window (or the test
// fails when it is still open after it).
class CConfigJourney {
public:
    using Journey = std::function<void(CBasicDialog&)>;

    CConfigJourney(CCorvianDialog& searchWindow, Journey journey)
        : m_searchWindow(searchWindow), m_journey(std::move(journey)) {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool Ran() const { return m_ran; }

private:
    void Poll() {
        CBasicDialog* config = m_searchWindow.m_pConfigWindow.get();
        if (m_ran || !config || !config->HasWindow() || !config->isVisible())
            return;
        m_ran = true;
        m_timer.stop();
        m_journey(*config);
        // A journey that failed half-way still ends the modal run.
        if (config->HasWindow())
            config->EndDialog(IDCANCEL);
    }

    CCorvianDialog& m_searchWindow;
    Journey m_journey;
    QTimer m_timer;
    bool m_ran = false;
};
