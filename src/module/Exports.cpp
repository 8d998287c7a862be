// The module's three exports. No exception crosses them: the host is plain C.

#include <corvian/corvian.h>

#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "ui/CorvianDialog.h"

#include <cstdio>
#include <type_traits>

// The hosts' pointer types are the definitions' own types.
static_assert(std::is_same_v<decltype(&SetTranslateFile), CorvianSetTranslateFileProc>);
static_assert(std::is_same_v<decltype(&SetFactory), CorvianSetFactoryProc>);
static_assert(std::is_same_v<decltype(&Corvian), CorvianProc>);

namespace {

// Start-up as the library is loaded. A dynamic loader cannot be told that a
// load failed, so a module path that cannot be had is reported and the
// module runs without its folder (no netcard.ini, no adapter library).
__attribute__((constructor)) void StartModule() {
    if (!TheApp().InitInstance())
        std::fprintf(stderr, "Corvian: the module's own path cannot be had\n");
}

} // namespace

short SetTranslateFile(const char* path) {
    TheApp().SetTranslateFile(path);
    return 1;
}

short SetFactory(const char* name) {
    return static_cast<short>(TheApp().SetFactory(name));
}

short Corvian() {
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
