// corvian-host [--module PATH] [--translate FILE] [--factory NAME]
//
// Loads the module, hands it the translation file and the factory name, and
// runs its search window until the user closes it.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using SetTranslateFileFunction = short (*)(const char*);
using SetFactoryFunction = short (*)(const char*);
using CorvianFunction = short (*)();

struct Options {
    std::string module;
    std::optional<std::string> translateFile;
    std::optional<std::string> factory;
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to, "usage: corvian-host [--module PATH] [--translate FILE] [--factory NAME]\n"
                     "  --module PATH     the module to load (default: libCorvian.so beside\n"
                     "                    this program)\n"
                     "  --translate FILE  translation file handed to SetTranslateFile\n"
                     "  --factory NAME    factory name handed to SetFactory\n");
}

std::string DefaultModulePath() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "libCorvian.so";
    std::string self(path, static_cast<size_t>(length));
    const size_t slash = self.rfind('/');
    return self.substr(0, slash + 1) + "libCorvian.so";
}

std::optional<Options> ParseOptions(int argc, char** argv) {
    Options options;
    options.module = DefaultModulePath();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "corvian-host: %s needs a value\n", arg.c_str());
            return std::nullopt;
        }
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

struct LibraryCloser {
    void operator()(void* handle) const { dlclose(handle); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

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
    Library library(dlopen(options->module.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        std::fprintf(stderr, "corvian-host: cannot load the module %s: %s\n",
                     options->module.c_str(), dlerror());
        return 1;
    }
    const auto setTranslateFile =
        FindExport<SetTranslateFileFunction>(library.get(), "SetTranslateFile");
    const auto setFactory = FindExport<SetFactoryFunction>(library.get(), "SetFactory");
    const auto corvian = FindExport<CorvianFunction>(library.get(), "Corvian");
    for (auto [found, name] : {std::pair{setTranslateFile != nullptr, "SetTranslateFile"},
                               std::pair{setFactory != nullptr, "SetFactory"},
                               std::pair{corvian != nullptr, "Corvian"}}) {
        if (!found) {
            std::fprintf(stderr, "corvian-host: the module %s has no export %s\n",
                         options->module.c_str(), name);
            return 1;
        }
    }

    setTranslateFile(options->translateFile ? options->translateFile->c_str() : nullptr);
    const short factoryTaken = setFactory(options->factory ? options->factory->c_str() : nullptr);
    if (options->factory && factoryTaken == 0)
        std::fprintf(stderr, "corvian-host: the module refused the factory name (too long)\n");
    return corvian();
}
