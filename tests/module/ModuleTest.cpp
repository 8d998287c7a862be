/*
 * Exercises the module object directly: its OEM code, translations, byte dumps, module folder and
 * adapter settings. Tests build their own CCorvianApp, and those that work with files create a
 * CLogCapture before using relative paths. The last test also changes the shared object behind
 * TheApp(), because the current OEM code follows that one, and sets its factory name back to empty
 * at the end.
 */
#include "module/CorvianApp.h"
#include "protocol/DeviceManager.h"
#include "protocol/OemCode.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// Returns the raw bytes, zeros included. A file that cannot be opened also gives an empty string,
// so a test for an empty file needs a separate check that it exists.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

} // namespace

// Letter case does not matter, and an unknown or empty name is accepted with the default code.
// Only the null name returns 0 here, and it too ends at the default code.
TEST(ModuleObject, FactoryNameGivesTheOemCode) {
    CCorvianApp app;
    struct Case {
        const char* name;
        int result;
        uint8_t code;
    } cases[] = {
        {"trv", 1, kOemCodeTrv},  {"TRV", 1, kOemCodeTrv},      {"Blm", 1, kOemCodeBlm},
        {"", 1, kOemCodeDefault}, {"ACME", 1, kOemCodeDefault}, {nullptr, 0, kOemCodeDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app.SetFactory(c.name), c.result) << (c.name ? c.name : "null");
        EXPECT_EQ(app.GetOemCode(), c.code) << (c.name ? c.name : "null");
    }
    // 259 characters fit; 260 or more are refused and leave the name empty.
    const std::string fits(259, 'x');
    EXPECT_EQ(app.SetFactory(fits.c_str()), 1);
    EXPECT_EQ(std::string(app.m_szFactory), fits);
    // Sets a name with its own code first, so the refusal below shows that the old name is
    // dropped: the code falls from TRV back to the default.
    app.SetFactory("TRV");
    const std::string tooLong(260, 'x');
    EXPECT_EQ(app.SetFactory(tooLong.c_str()), 0);
    EXPECT_EQ(app.m_szFactory[0], '\0');
    EXPECT_EQ(app.GetOemCode(), kOemCodeDefault);
}

TEST(ModuleObject, TranslationFileIsLoadedAfreshAtEachLoad) {
    CLogCapture folder;
    {
        // The inner block closes the stream, which flushes the row to disk before the object loads
        // it.
        std::ofstream file("tr.txt");
        file << "Index;Nummer\n";
    }
    CCorvianApp app;
    app.SetTranslateFile("tr.txt");
    EXPECT_EQ(app.m_strTranslateFile, "tr.txt");
    app.LoadTranslation(app.m_strTranslateFile);
    app.LoadTranslation(app.m_strTranslateFile);
    EXPECT_EQ(app.m_translator.GetCount(), 1u) << "the table does not grow with each load";
    // The row pairs the English text with its translation. String 105 is "Index" in English, so it
    // now reads "Nummer".
    EXPECT_EQ(app.GetString(105), "Nummer");

    // An entry edited between two loads is seen at the next.
    {
        std::ofstream file("tr.txt");
        file << "Index;Zahl\n";
    }
    app.LoadTranslation(app.m_strTranslateFile);
    EXPECT_EQ(app.GetString(105), "Zahl");

    // A null path clears the setting.
    app.SetTranslateFile(nullptr);
    EXPECT_TRUE(app.m_strTranslateFile.empty());
    app.SetTranslateFile("missing.txt");
    app.LoadTranslation(app.m_strTranslateFile); // a missing file loads nothing, silently
    EXPECT_EQ(app.m_translator.GetCount(), 0u) << "English again";
    EXPECT_EQ(app.GetString(105), "Index");
    // No string has this number, so the caller's own text comes back.
    EXPECT_EQ(app.GetStringOr(9999, "fallback"), "fallback");
}

TEST(ModuleObject, DumpToFileRewritesTheFile) {
    CLogCapture folder;
    CCorvianApp app;
    const uint8_t bytes[] = {1, 2, 3, 0, 5};
    app.DumpToFile("dump.bin", bytes, 5);
    // The length is given explicitly because the data holds a zero byte, which would otherwise end
    // the expected string after three bytes.
    EXPECT_EQ(ReadFile("dump.bin"), std::string("\x01\x02\x03\x00\x05", 5));
    // A dump of zero bytes still truncates: the file stays and the earlier five bytes are gone.
    app.DumpToFile("dump.bin", bytes, 0);
    EXPECT_TRUE(std::filesystem::exists("dump.bin"));
    EXPECT_EQ(ReadFile("dump.bin"), "");
    app.DumpToFile("no/such/folder/dump.bin", bytes, 5); // silently nothing
}

TEST(ModuleObject, AdapterAddressLivesInNetcardIni) {
    CLogCapture folder;
    CCorvianApp app;
    // Ends in a slash, the form that ModuleFolderOf returns.
    app.m_strModuleDir = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(app.ReadAdapterIp(), "") << "no settings file";
    app.WriteAdapterIp("198.18.0.1");
    EXPECT_EQ(app.ReadAdapterIp(), "198.18.0.1");
    EXPECT_NE(ReadFile("netcard.ini").find("[Default]"), std::string::npos);

    // Without the adapter library the address clears; the file keeps it.
    app.m_strAdapterIp = "198.18.0.1";
    app.SelectAdapter();
    EXPECT_TRUE(app.m_strAdapterIp.empty());
    EXPECT_EQ(app.m_pAdapterProbe, nullptr);
    // Clearing the address in memory must not write the empty value back to the settings file.
    EXPECT_EQ(app.ReadAdapterIp(), "198.18.0.1");
}

// The module folder is absolute and resolved, however the host named the
// module file: netcard.ini and the adapter library are found beside it.
TEST(ModuleObject, ModuleFolderIsAbsoluteAndResolved) {
    CLogCapture folder;
    namespace fs = std::filesystem;
    // Resolved first, because the results are compared as text: if the working folder were itself
    // reached through a link, the expected paths would differ.
    const std::string here = fs::canonical(fs::current_path()).string();
    fs::create_directories("lib");
    std::ofstream("lib/libCorvian.so") << "module";
    fs::create_directories("link");
    // A link's relative target counts from the folder that holds the link, so "../lib" leads from
    // link/ to its neighbour lib/.
    fs::create_symlink("../lib/libCorvian.so", "link/libCorvian.so");
    fs::create_directory_symlink("lib", "libdir");

    struct Case {
        const char* path;
        std::string folder;
    } cases[] = {
        {"./lib/libCorvian.so", here + "/lib/"},
        {"lib/libCorvian.so", here + "/lib/"},
        {"link/libCorvian.so", here + "/lib/"},   // a linked file
        {"libdir/libCorvian.so", here + "/lib/"}, // a linked folder
        {"lib/../lib/libCorvian.so", here + "/lib/"},
        {"/libCorvian.so", "/"}, // a module in the root folder
    };
    // For example, link/libCorvian.so is followed to lib/libCorvian.so and so gives the lib/
    // folder, not link/. The root case keeps its single slash.
    for (const Case& c : cases)
        EXPECT_EQ(ModuleFolderOf(c.path), c.folder) << c.path;
    EXPECT_EQ(ModuleFolderOf((here + "/lib/libCorvian.so").c_str()), here + "/lib/");
    EXPECT_EQ(FolderOfPath("/libCorvian.so"), "/");
    EXPECT_EQ(FolderOfPath("/opt/plc/libCorvian.so"), "/opt/plc/");

    // Started through a relative path, the module reads the netcard.ini
    // beside it, not one beside the host program.
    std::ofstream("lib/netcard.ini") << "[Default]\nnet_card_ip=198.18.0.9\n";
    CCorvianApp app;
    ASSERT_TRUE(app.StartUp("./lib/libCorvian.so"));
    EXPECT_EQ(app.m_strModuleDir, here + "/lib/");
    EXPECT_EQ(app.m_strAdapterIp, "198.18.0.9");
    // The write must reach the same file that start-up read, the one beside the module.
    app.WriteAdapterIp("198.18.0.10");
    EXPECT_NE(ReadFile("lib/netcard.ini").find("198.18.0.10"), std::string::npos);
    EXPECT_EQ(folder.Count("could not be written"), 0u);
}

TEST(ModuleObject, ASettingsWriteThatFailsIsLogged) {
    CLogCapture folder;
    // Neither beside the module nor in the user's folder (under a file).
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv. An
    // unset variable is kept apart from an empty one.
    const std::optional<std::string> restore =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    // /dev/null is not a folder, so no path can be created below it and the fallback write must
    // fail too.
    setenv("XDG_CONFIG_HOME", "/dev/null/config", 1);
    CCorvianApp app;
    app.m_strModuleDir = std::filesystem::current_path().string() + "/no-such-folder/";
    app.WriteAdapterIp("198.18.0.1");
    EXPECT_EQ(folder.Count("/dev/null/config/corvian/netcard.ini could not be written, the "
                           "adapter 198.18.0.1 is not kept"),
              1u);
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // unusable folder.
    if (restore)
        setenv("XDG_CONFIG_HOME", restore->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST(ModuleObject, OemCodeDoesNotDependOnTheModulePath) {
    CCorvianApp app;
    SetOemCodeSource(nullptr);
    // Set on the shared object, not on the local one whose start-up fails below. The expected TRV
    // code shows which object the current code follows.
    TheApp().SetFactory("TRV");
    EXPECT_FALSE(app.StartUp(std::nullopt)) << "no path: start-up fails";
    EXPECT_EQ(CurrentOemCode(), kOemCodeTrv) << "requests carry the factory's code all the same";
    TheApp().SetFactory("");
    EXPECT_EQ(CurrentOemCode(), kOemCodeDefault);
}
