/*
 * corvian.h: the interface of the Corvian module (libCorvian.so) for hosts.
 *
 * A host loads the module at run time with dlopen() and finds its three
 * functions by name with dlsym(); there is nothing to link. pkg-config
 * (variable "module" of corvian.pc) and CMake (Corvian_MODULE from
 * find_package(Corvian)) tell where the installed module lies.
 *
 * The functions are plain C, take zero-terminated texts in the process's
 * character set, return 16-bit results, and let no exception out. Call them
 * on the thread that runs the host's user interface: Corvian() runs a window.
 * They may be called in any order and as often as the host likes; the
 * settings stay in the module from one call of Corvian() to the next, for as
 * long as the module is loaded.
 *
 * A typical host:
 *
 *     void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
 *     CorvianSetTranslateFileProc setTranslateFile =
 *         (CorvianSetTranslateFileProc)dlsym(module, CORVIAN_SET_TRANSLATE_FILE_SYMBOL);
 *     ...
 *     setTranslateFile("/usr/share/corvian/translations/de.txt");
 *     setFactory("TRV");
 *     corvian();
 */
#ifndef CORVIAN_CORVIAN_H
#define CORVIAN_CORVIAN_H

#if defined(__GNUC__)
#define CORVIAN_API __attribute__((visibility("default")))
#else
#define CORVIAN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Names the translation file that the next Corvian() loads; the file is not
 * read yet. A null or empty path forgets the file: the windows stay in
 * English. A path to a file that does not exist is kept, and Corvian() then
 * runs in English as well. Returns 1, always.
 */
CORVIAN_API short SetTranslateFile(const char* path);

/*
 * Sets the factory (OEM brand) name, which selects the OEM code that the
 * search sends and accepts: "TRV" and "BLM" (letters in any case) have codes
 * of their own, every other name the default code. Returns 1 when the name is
 * taken; 0 for a null name or one of 260 characters or more, and the factory
 * name is then empty (the default code).
 */
CORVIAN_API short SetFactory(const char* name);

/*
 * Loads the translation file named by SetTranslateFile(), then runs the
 * modal "Network Search" window, and returns when the user closes it.
 * Returns 0, always. Each call loads the translation file again; the first
 * translation of a text wins.
 */
CORVIAN_API short Corvian(void);

/* What dlsym() gives for each function, cast to its own type. */
typedef short (*CorvianSetTranslateFileProc)(const char* path);
typedef short (*CorvianSetFactoryProc)(const char* name);
typedef short (*CorvianProc)(void);

#ifdef __cplusplus
}
#endif

/* The exported names, for dlsym(). */
#define CORVIAN_SET_TRANSLATE_FILE_SYMBOL "SetTranslateFile"
#define CORVIAN_SET_FACTORY_SYMBOL "SetFactory"
#define CORVIAN_SYMBOL "Corvian"

/* The module's file name. */
#define CORVIAN_MODULE_FILE "libCorvian.so"

#endif /* CORVIAN_CORVIAN_H */
