// Where the adapter choice is kept: netcard.ini beside the module, or the
// user's own under $XDG_CONFIG_HOME/corvian/ when the module's folder or file
// may not be written, read first whenever it holds the address.

#include "module/AdapterSettings.h"
#include "module/CorvianApp.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// A missing file reads as an empty string. The tests use this to compare a file that may not exist
// and to show that none was written.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A bare name such as "file" has no parent folder to create, hence the check. The temporary stream
// closes at the end of its statement, so the text is on disk before a caller changes permissions
// or reads it.
void WriteFile(const fs::path& path, const std::string& text) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// An empty address still writes the key, which gives a file that holds net_card_ip with no value,
// a different case from a file without the key.
std::string Settings(const char* address) {
    return std::string("[Default]\nnet_card_ip=") + address + "\n";
}

// Sets an environment variable for the life of the object, or unsets it.
class CScopedEnvironment {
public:
    CScopedEnvironment(const char* name, const char* value) : m_name(name) {
        // The old value is copied into a string, because the setenv or unsetenv below may
        // invalidate the pointer from getenv.
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Nested objects are destroyed in reverse order, so each puts back what the one before it had
    // set, and the outermost restores the original value.
    ~CScopedEnvironment() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    // A copy would restore the variable a second time, possibly after a later change.
    CScopedEnvironment(const CScopedEnvironment&) = delete;
    CScopedEnvironment& operator=(const CScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    // Empty means the variable was not set before, which differs from set to an empty string: the
    // destructor then unsets it.
    std::optional<std::string> m_old;
};

class AdapterSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        m_here = fs::canonical(fs::current_path());
        m_moduleDir = m_here / "lib" / "corvian";
        fs::create_directories(m_moduleDir);
        m_config.emplace("XDG_CONFIG_HOME", (m_here / "config").c_str());
        m_app.m_strModuleDir = m_moduleDir.string() + "/";
    }
    void TearDown() override {
        // Writable again, so that the folder can go.
        for (const fs::path& path : {m_moduleDir, m_moduleDir / "netcard.ini", m_here / "config"})
            if (fs::exists(path))
                fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
    }

    fs::path ModuleFile() const { return m_moduleDir / "netcard.ini"; }
    fs::path UserFile() const { return m_here / "config" / "corvian" / "netcard.ini"; }

    CLogCapture m_log; // first: the folder of the test
    fs::path m_here;
    fs::path m_moduleDir;
    // Optional because its value is built from m_here, which is known only in SetUp.
    std::optional<CScopedEnvironment> m_config;
    CCorvianApp m_app;
};

} // namespace

TEST_F(AdapterSettingsTest, TheChoiceIsReadBackFromWhereItWasKept) {
    enum class Kept { Module, User };
    struct Case {
        const char* what = "";
        std::optional<std::string> moduleFile; // content beside the module
        bool moduleFileReadOnly = false;
        bool moduleFolderReadOnly = false;
        std::optional<std::string> userFile; // content of the user's file
        const char* readBefore = "";         // what start-up reads
        Kept kept = Kept::Module;
    } cases[] = {
        {"no files, a writable folder", {}, false, false, {}, "", Kept::Module},
        {"a read-only folder", {}, false, true, {}, "", Kept::User},
        {"a read-only folder with a netcard.ini",
         Settings("198.18.0.7"),
         false,
         true,
         {},
         "198.18.0.7",
         Kept::User},
        {"a read-only netcard.ini beside the module",
         Settings("198.18.0.7"),
         true,
         false,
         {},
         "198.18.0.7",
         Kept::User},
        {"the user's file holds the key", Settings("198.18.0.7"), false, false,
         Settings("198.18.0.8"), "198.18.0.8", Kept::User},
        {"the user's file holds the key, empty", Settings("198.18.0.7"), false, false, Settings(""),
         "", Kept::User},
        {"the user's file lacks the key", Settings("198.18.0.7"), false, false,
         "[Other]\nnet_card_ip=198.18.0.9\n", "198.18.0.7", Kept::Module},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_here / "config");
        // An earlier case may have left the folder read-only, and deleting a file needs write
        // permission on its folder, so this comes before the remove.
        fs::permissions(m_moduleDir, fs::perms::owner_all, fs::perm_options::add);
        fs::remove(ModuleFile());
        if (c.moduleFile) {
            WriteFile(ModuleFile(), *c.moduleFile);
            if (c.moduleFileReadOnly)
                fs::permissions(ModuleFile(), fs::perms::owner_read | fs::perms::group_read |
                                                  fs::perms::others_read);
        }
        if (c.userFile)
            WriteFile(UserFile(), *c.userFile);
        // Done after the files are in place, since nothing can be created in the folder
        // afterwards. The execute bits stay so that a file inside can still be opened.
        if (c.moduleFolderReadOnly)
            fs::permissions(m_moduleDir, fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
        const std::string moduleBefore = ReadFile(ModuleFile());

        EXPECT_EQ(m_app.ReadAdapterIp(), c.readBefore);
        m_app.WriteAdapterIp("198.18.0.1");

        const fs::path kept = c.kept == Kept::Module ? ModuleFile() : UserFile();
        EXPECT_NE(ReadFile(kept).find("net_card_ip=198.18.0.1"), std::string::npos);
        EXPECT_EQ(m_log.Count("WriteAdapterIp: the adapter 198.18.0.1 is kept in " + kept.string() +
                              "\n"),
                  1u);
        // The file that was not chosen must be left byte for byte as it was, whichever of the two
        // it is.
        if (c.kept == Kept::User) {
            EXPECT_EQ(ReadFile(ModuleFile()), moduleBefore) << "beside the module nothing changes";
        } else if (c.userFile) {
            EXPECT_EQ(ReadFile(UserFile()), *c.userFile) << "the user's file stays as it was";
        }

        // The next load of the module reads the choice back, and says whence.
        CCorvianApp next;
        // A second application object starts with no memory of the write, so the address can only
        // come from the files. The test creates no library at this path; its folder is the module
        // folder.
        ASSERT_TRUE(next.StartUp((m_moduleDir / "libCorvian.so").string()));
        EXPECT_EQ(next.m_strAdapterIp, "198.18.0.1");
        EXPECT_GE(m_log.Count("ReadAdapterIp: the adapter 198.18.0.1 from " + kept.string() + "\n"),
                  1u);
        // The log is closed and its files are deleted so that the next case counts from zero. The
        // first and the last case log the same line for the same path, and each expects it exactly
        // once.
        CloseLogFile();
        fs::remove_all(m_here / "config");
        for (const auto& entry : fs::directory_iterator(m_here))
            if (entry.path().filename().string().starts_with("Log("))
                fs::remove(entry.path());
    }
}

TEST_F(AdapterSettingsTest, TheUsersFolderIsMadePrivate) {
    // With the module folder read-only, the write has to go to the user's file. SetUp only names
    // the config folder, so both it and the corvian folder inside are created by this call.
    fs::permissions(m_moduleDir, fs::perms::owner_read | fs::perms::owner_exec);
    m_app.WriteAdapterIp("198.18.0.1");
    ASSERT_TRUE(fs::exists(UserFile()));
    // The mask keeps just the read, write and execute bits, so a set-group-ID bit inherited from
    // the parent folder would not matter.
    EXPECT_EQ(fs::status(UserFile().parent_path()).permissions() & fs::perms::all,
              fs::perms::owner_all);
    EXPECT_EQ(fs::status(m_here / "config").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(AdapterSettingsTest, AChoiceNoFileKeepsIsLogged) {
    struct Case {
        const char* what;
        bool userFolderReadOnly;
        bool userFileHoldsKey;
    } cases[] = {
        {"neither folder may be written", true, false},
        // Written beside the module, the choice would be shadowed by the
        // user's file at the next load: it is not kept.
        {"the user's file holds the key and may not be written", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_here / "config");
        fs::create_directories(UserFile().parent_path());
        if (c.userFileHoldsKey) {
            WriteFile(UserFile(), Settings("198.18.0.8"));
            // Only the file is read-only here; its folder and the module folder stay writable. The
            // write must therefore fail because of the file's own mode, without falling back to
            // the module folder.
            fs::permissions(UserFile(), fs::perms::owner_read);
        } else {
            fs::permissions(m_moduleDir, fs::perms::owner_read | fs::perms::owner_exec);
        }
        if (c.userFolderReadOnly)
            fs::permissions(UserFile().parent_path(),
                            fs::perms::owner_read | fs::perms::owner_exec);

        m_app.WriteAdapterIp("198.18.0.1");
        EXPECT_EQ(m_log.Count("WriteAdapterIp: " + UserFile().string() +
                              " could not be written, the adapter 198.18.0.1 is not kept\n"),
                  1u);
        EXPECT_EQ(ReadFile(ModuleFile()), "") << "not beside the module either";
        // Both folders are made writable again so that the next round can delete and recreate the
        // files. The read-only user file needs no change, because deleting it depends on its
        // folder.
        fs::permissions(m_moduleDir, fs::perms::owner_all, fs::perm_options::add);
        fs::permissions(UserFile().parent_path(), fs::perms::owner_all, fs::perm_options::add);
        CloseLogFile();
        for (const auto& entry : fs::directory_iterator(m_here))
            if (entry.path().filename().string().starts_with("Log("))
                fs::remove(entry.path());
    }
}

TEST(UserAdapterSettingsPath, ComesFromTheBaseDirectoryVariables) {
    CScopedEnvironment home("HOME", "/home/engineer");
    struct Case {
        const char* xdgConfigHome; // null: not set
        const char* path;
    } cases[] = {
        {"/srv/config", "/srv/config/corvian/netcard.ini"},
        {"/srv/config/", "/srv/config/corvian/netcard.ini"},
        {nullptr, "/home/engineer/.config/corvian/netcard.ini"},
        {"", "/home/engineer/.config/corvian/netcard.ini"},
        // Relative paths are not valid there and are ignored.
        {"config", "/home/engineer/.config/corvian/netcard.ini"},
    };
    for (const Case& c : cases) {
        // Lives for one round of the loop, so each case starts from the variable's original state.
        CScopedEnvironment config("XDG_CONFIG_HOME", c.xdgConfigHome);
        EXPECT_EQ(UserAdapterSettingsPath(), c.path)
            << (c.xdgConfigHome ? c.xdgConfigHome : "unset");
    }
    // Without HOME the user database names the home folder.
    CScopedEnvironment noHome("HOME", nullptr);
    CScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
    const std::string path = UserAdapterSettingsPath();
    ASSERT_FALSE(path.empty());
    // The home folder depends on the account that runs the test, so only the shape is checked: an
    // absolute path with the fixed ending.
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(path.ends_with("/.config/corvian/netcard.ini")) << path;
}

// The answer has to follow the mode bits even for root, whom the system lets write regardless of
// them. A missing path counts as not writable.
TEST(MayWrite, AFileOrFolderWithoutWriteBitsIsReadOnlyForEveryone) {
    CLogCapture folder;
    WriteFile("file", "x");
    fs::create_directory("folder");
    EXPECT_TRUE(MayWrite("file"));
    EXPECT_TRUE(MayWrite("folder"));
    EXPECT_FALSE(MayWrite("missing"));
    fs::permissions("file", fs::perms::owner_read);
    fs::permissions("folder", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(MayWrite("file"));
    EXPECT_FALSE(MayWrite("folder"));
    fs::permissions("folder", fs::perms::owner_all);
}
