/*
 * A host in plain C: it includes the public header as C, finds the three
 * exports through the header's pointer types, and checks what the setters
 * return. Corvian() runs a window, so it is only found here, not called.
 *
 *   corvian-c-host [MODULE]
 *
 * MODULE defaults to CORVIAN_DEFAULT_MODULE when that is compiled in.
 * Exit status: 0 when every check holds, 1 when one fails, 2 when the module
 * cannot be loaded or lacks an export.
 */
#include <corvian/corvian.h>

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

struct Exports {
    CorvianSetTranslateFileProc setTranslateFile;
    CorvianSetFactoryProc setFactory;
    CorvianProc corvian;
};

/* POSIX hands out functions as data pointers; copying the bytes is the
   conversion that ISO C allows. */
static int FindExports(void* module, struct Exports* exports) {
    void* const setTranslateFile = dlsym(module, CORVIAN_SET_TRANSLATE_FILE_SYMBOL);
    void* const setFactory = dlsym(module, CORVIAN_SET_FACTORY_SYMBOL);
    void* const corvian = dlsym(module, CORVIAN_SYMBOL);
    memcpy(&exports->setTranslateFile, &setTranslateFile, sizeof exports->setTranslateFile);
    memcpy(&exports->setFactory, &setFactory, sizeof exports->setFactory);
    memcpy(&exports->corvian, &corvian, sizeof exports->corvian);
    return setTranslateFile && setFactory && corvian;
}

static int Expect(const char* call, short got, short expected) {
    printf("%-40s %d%s\n", call, got, got == expected ? "" : "  <- wrong");
    return got == expected;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : NULL;
#ifdef CORVIAN_DEFAULT_MODULE
    if (!path)
        path = CORVIAN_DEFAULT_MODULE;
#endif
    if (!path) {
        fprintf(stderr, "usage: corvian-c-host MODULE\n");
        return 2;
    }
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "corvian-c-host: cannot load %s: %s\n", path, dlerror());
        return 2;
    }
    struct Exports exports;
    if (!FindExports(module, &exports)) {
        fprintf(stderr, "corvian-c-host: %s lacks an export\n", path);
        dlclose(module);
        return 2;
    }

    /* One more than the longest factory name the module takes. */
    char longName[261];
    memset(longName, 'F', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';

    int ok = 1;
    ok &= Expect("SetTranslateFile(NULL)", exports.setTranslateFile(NULL), 1);
    ok &= Expect("SetTranslateFile(\"\")", exports.setTranslateFile(""), 1);
    ok &= Expect("SetTranslateFile(\"/nonexistent/de.txt\")",
                 exports.setTranslateFile("/nonexistent/de.txt"), 1);
    ok &= Expect("SetFactory(NULL)", exports.setFactory(NULL), 0);
    ok &= Expect("SetFactory(\"\")", exports.setFactory(""), 1);
    ok &= Expect("SetFactory(\"trv\")", exports.setFactory("trv"), 1);
    ok &= Expect("SetFactory(260 characters)", exports.setFactory(longName), 0);
    longName[259] = '\0';
    ok &= Expect("SetFactory(259 characters)", exports.setFactory(longName), 1);

    dlclose(module);
    return ok ? 0 : 1;
}
