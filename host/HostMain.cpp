// corvian-host [--module PATH] [--translate FILE] [--factory NAME] [--version]
//
// Loads the module, hands it the translation file and the factory name, and
// runs its search window until the user closes it.

#include <corvian/corvian.h>

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// Only module has a value in every case, as ParseOptions fills in the default first. The other two
// stay nullopt when not given, which main turns into a null pointer for the module.
struct Options {
    std::string module;
    std::optional<std::string> translateFile;
    std::optional<std::string> factory;
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "usage: corvian-host [--module PATH] [--translate FILE] [--factory NAME]\n"
                 "  --module PATH     the module to load (default: the installed module,\n"
                 "                    " CORVIAN_MODULE_DIR_FROM_HOST "/" CORVIAN_MODULE_FILE "\n"
                 "                    from this program's folder, else " CORVIAN_MODULE_FILE "\n"
                 "                    beside this program)\n"
                 "  --translate FILE  translation file handed to SetTranslateFile\n"
                 "  --factory NAME    factory name handed to SetFactory\n"
                 "  --version         print the version and exit\n");
}

// The folder of this program, with its trailing '/'; empty when unknown.
std::string ProgramFolder() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the text is built below from the returned length
    // instead.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string self(path, static_cast<size_t>(length));
    // The + 1 keeps the slash: "/usr/bin/corvian-host" gives "/usr/bin/", to which a relative path
    // can be appended directly.
    return self.substr(0, self.rfind('/') + 1);
}

// stat follows symbolic links, so a link to a regular file counts as a file, while a folder of
// that name does not.
bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The installed layout first, found relative to this program so that it
// holds under any prefix; then beside the program, as in the build folder.
std::string DefaultModulePath() {
    const std::string folder = ProgramFolder();
    if (folder.empty())
        return CORVIAN_MODULE_FILE; // left to the loader's search
    std::string installed = folder + CORVIAN_MODULE_DIR_FROM_HOST "/" CORVIAN_MODULE_FILE;
    // The first candidate that is a regular file wins, so an installed module goes before one
    // beside the program.
    for (const std::string& candidate : {installed, folder + CORVIAN_MODULE_FILE}) {
        if (!IsFile(candidate))
            continue;
        // Messages name the module: keep ".." out of its path.
        char resolved[PATH_MAX];
        return realpath(candidate.c_str(), resolved) ? std::string(resolved) : candidate;
    }
    // Neither file was found. The installed path is still returned, so that the load error in main
    // names the place where the module was expected.
    return installed;
}

// The default module path is set before the loop, so --module simply overwrites it, and a repeated
// option keeps its last value. A result of nullopt means that the reason is already on stderr;
// main then adds the usage text and returns 2.
std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    options.module = DefaultModulePath();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("corvian-host " CORVIAN_VERSION "\n");
            std::exit(0);
        }
        // Past --help and --version each option takes a value, so this test comes before the name
        // is looked at and keeps argv[++i] below in range.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "corvian-host: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
        // The increment consumes the value, so the loop goes on with the next option. The value is
        // taken as it is, even when it begins with "--".
        const char* value = argv[++i];
        if (arg == "--module") {
            options.module = value;
        } else if (arg == "--translate") {
            options.translateFile = value;
        } else if (arg == "--factory") {
            options.factory = value;
        } else {
            std::fprintf(stderr, "corvian-host: unknown option %s\n", arg.c_str());
            return std::nullopt;
        }
    }
    return options;
}

// unique_ptr calls its deleter for non-null handles only, so a failed dlopen leads to no dlclose.
struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

// Gives null when the library lacks the name; main tests for that before it calls anything.
// Function must be the pointer type that matches the export, since dlsym knows no types.
template <typename Function> Function FindExport(void* library, const char* name) {
    return reinterpret_cast<Function>(dlsym(library, name));
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = ParseOptions(argc, argv);
    if (!options) {
        PrintUsage(stderr);
        return 2;
    }
    // RTLD_NOW resolves the module's undefined symbols here, so a missing function shows as a load
    // error and not in the middle of the window. The handle must outlive the three function
    // pointers below; it is closed when main returns.
    Library library(dlopen(options->module.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        std::fprintf(stderr, "corvian-host: cannot load the module %s: %s\n",
                     options->module.c_str(), dlerror());
        return 1;
    }
    const auto setTranslateFile =
        FindExport<CorvianSetTranslateFileProc>(library.get(), CORVIAN_SET_TRANSLATE_FILE_SYMBOL);
    const auto setFactory =
        FindExport<CorvianSetFactoryProc>(library.get(), CORVIAN_SET_FACTORY_SYMBOL);
    const auto corvian = FindExport<CorvianProc>(library.get(), CORVIAN_SYMBOL);
    // All three exports are checked before the first is called, so a module lacking one is never
    // half set up.
    for (auto [found, name] :
         {std::pair{setTranslateFile != nullptr, CORVIAN_SET_TRANSLATE_FILE_SYMBOL},
          std::pair{setFactory != nullptr, CORVIAN_SET_FACTORY_SYMBOL},
          std::pair{corvian != nullptr, CORVIAN_SYMBOL}}) {
        if (!found) {
            std::fprintf(stderr, "corvian-host: the module %s has no export %s\n",
                         options->module.c_str(), name);
            return 1;
        }
    }

    // An option not given is passed as null, which stands for no translation file. Given texts
    // point into options, which lives until main ends.
    setTranslateFile(options->translateFile ? options->translateFile->c_str() : nullptr);
    // A null name also returns 0, so the result counts as a refusal only when a name was given. A
    // refusal does not stop the run: the module goes on with its default code.
    const short factoryTaken = setFactory(options->factory ? options->factory->c_str() : nullptr);
    if (options->factory && factoryTaken == 0)
        std::fprintf(stderr, "corvian-host: the module refused the factory name (too long)\n");
    return corvian();
}
