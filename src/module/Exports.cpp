// The module's three exports. No exception crosses them: the host is plain C.

#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "ui/CorvianDialog.h"

#include <cstdio>

#define CORVIAN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Start-up as the library is loaded. A dynamic loader cannot be told that a
// load failed, so a module path that cannot be had is reported and the
// module runs without its folder (no netcard.ini, no adapter library).
__attribute__((constructor)) void StartModule() {
    if (!TheApp().InitInstance())
        std::fprintf(stderr, "Corvian: the module's own path cannot be had\n");
}

} // namespace

CORVIAN_EXPORT short SetTranslateFile(const char* path) {
    TheApp().SetTranslateFile(path);
    return 1;
}

CORVIAN_EXPORT short SetFactory(const char* name) {
    return static_cast<short>(TheApp().SetFactory(name));
}

CORVIAN_EXPORT short Corvian() {
    try {
        EnsureApplication();
        const std::string translateFile = TheApp().m_strTranslateFile;
        TheApp().LoadTranslation(translateFile);
        CCorvianDialog dialog(nullptr);
        dialog.DoModal();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "Corvian: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Corvian: unexpected failure\n");
    }
    return 0;
}
