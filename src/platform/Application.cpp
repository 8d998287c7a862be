#include "platform/Application.h"

#include "platform/QtMessageBox.h"
#include "util/MessageBoxService.h"

#include <QApplication>

#include <mutex>

namespace {

// QApplication keeps references to its argument count and vector for its
// whole life.
int g_argc = 1;
char g_programName[] = "Corvian";
char* g_argv[] = {g_programName, nullptr};

// Never deleted: at the process's exit Qt's own globals are gone before
// ours, and an application destroyed after them crashes. Kept here, it stays
// reachable until the process ends.
QApplication* g_ownApplication = nullptr;

} // namespace

QCoreApplication* EnsureApplication() {
    static std::once_flag boxes;
    if (QCoreApplication::instance() == nullptr) {
        g_ownApplication = new QApplication(g_argc, g_argv);
    }
    std::call_once(boxes, [] { SetMessageBoxFunction(ShowQtMessageBox); });
    return QCoreApplication::instance();
}
