/*
 * Checks reading and changing INI files on real files, each test of the fixture in a temporary
 * folder of its own. Typically a test writes a starting text, lets CIniFile act on it and compares
 * the file byte for byte, so a change to any other line is noticed. Listing the folder afterwards
 * shows whether a temporary file was left. Failures are brought about by real means: a file size
 * limit, a folder in the file's place, and child processes that are killed or write at the same
 * time. The last test needs no folder and looks only at how a path is resolved.
 */
#include "util/IniFile.h"
#include "util/IniDocument.h"
#include "util/ProcessPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class IniFileTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvian-ini-XXXXXX").string();
        // mkdtemp replaces the X's inside the string it is given, so pattern holds the real folder
        // name afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string PathOf(const std::string& name) const { return (m_folder / name).string(); }

    static void WriteText(const std::string& path, const std::string& text) {
        // Binary mode keeps CR and LF as given. The unnamed stream closes at the end of the
        // statement, so the text is on file before the next call reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    std::vector<std::string> FileNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        // A folder is listed in no fixed order; sorting lets the result be compared with a
        // written-out list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_folder;
};

using Names = std::vector<std::string>;

struct ReadCase {
    const char* name;
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

// The default "dflt" differs from every stored value, so a key that is not found can be told from
// one that is present but empty: "key=" gives "" and not the default.
TEST_F(IniFileTest, ReadsTheValueOrTheDefault) {
    const ReadCase cases[] = {
        {"plain", "[Default]\nnet_card_ip=192.168.1.5\n", "Default", "net_card_ip", "192.168.1.5"},
        {"names without case", "[DEFAULT]\nNET_card_IP=1\n", "default", "Net_Card_Ip", "1"},
        {"spaces around names and value", "[ Default ]\n  key =  two words  \n", "Default", "key",
         "two words"},
        {"double quotes removed", "[S]\nkey=\" padded \"\n", "S", "key", " padded "},
        {"single quotes removed", "[S]\nkey='x'\n", "S", "key", "x"},
        {"unbalanced quote kept", "[S]\nkey=\"x\n", "S", "key", "\"x"},
        {"value after the first =", "[S]\nkey=a=b\n", "S", "key", "a=b"},
        {"empty value is a value", "[S]\nkey=\n", "S", "key", ""},
        {"CR LF lines", "[S]\r\nkey=v\r\nnext=w\r\n", "S", "key", "v"},
        {"no final line end", "[S]\nkey=v", "S", "key", "v"},
        {"marked UTF-8 file", "\xEF\xBB\xBF[S]\nkey=v\n", "S", "key", "v"},
        {"first of two keys", "[S]\nkey=1\nKEY=2\n", "S", "key", "1"},
        {"key of another section", "[Other]\nkey=x\n[S]\nk=y\n", "S", "key", "dflt"},
        {"missing section", "[Other]\nkey=x\n", "S", "key", "dflt"},
        {"commented key", "[S]\n;key=x\n", "S", "key", "dflt"},
        {"line without =", "[S]\nkey\n", "S", "key", "dflt"},
        {"key before any section", "key=x\n[S]\n", "S", "key", "dflt"},
        {"prefix of a key", "[S]\nkeys=x\n", "S", "key", "dflt"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew for each case, so no case depends on the one before.
        WriteText(PathOf("read.ini"), c.content);
        CIniFile ini(PathOf("read.ini"), c.section);
        EXPECT_EQ(ini.ReadValue(c.key, "dflt"), c.expected);
    }
}

TEST_F(IniFileTest, MissingKeyWithoutDefaultIsEmpty) {
    WriteText(PathOf("netcard.ini"), "[Default]\nother=1\n");
    CIniFile ini(PathOf("netcard.ini"), "Default");
    EXPECT_EQ(ini.ReadValue("net_card_ip"), "");
    // A missing file reads like a missing key: the default if one is given, otherwise an empty
    // text.
    CIniFile missing(PathOf("absent.ini"), "Default");
    EXPECT_EQ(missing.ReadValue("net_card_ip"), "");
    EXPECT_EQ(missing.ReadValue("net_card_ip", "0.0.0.0"), "0.0.0.0");
    EXPECT_EQ(FileNames(), Names{"netcard.ini"}); // reading creates nothing
}

TEST_F(IniFileTest, ValuesAreCutTo255Bytes) {
    const std::string longValue(300, 'v');
    WriteText(PathOf("long.ini"), "[S]\nkey=" + longValue + "\n");
    CIniFile ini(PathOf("long.ini"), "S");
    EXPECT_EQ(ini.ReadValue("key"), longValue.substr(0, 255));
    // The default goes through the same limit as a stored value: 300 bytes come back as 255.
    EXPECT_EQ(ini.ReadValue("absent", longValue.c_str()), longValue.substr(0, 255));
    // Naming a section that does not exist, with a null default, gives an empty text.
    EXPECT_EQ(ini.ReadValue("key", nullptr, "Missing"), "");
}

TEST_F(IniFileTest, AGivenSectionStaysForLaterCalls) {
    WriteText(PathOf("s.ini"), "[A]\nkey=a\n[B]\nkey=b\n");
    CIniFile ini(PathOf("s.ini"), "A");
    EXPECT_EQ(ini.ReadValue("key"), "a");
    // The section argument does more than serve this one call: it becomes the object's current
    // section, so the write below goes to B and leaves the equal key in A alone.
    EXPECT_EQ(ini.ReadValue("key", nullptr, "B"), "b");
    EXPECT_EQ(ini.Section(), "B");
    ini.WriteValue("key", "changed");
    EXPECT_EQ(ReadText(PathOf("s.ini")), "[A]\nkey=a\n[B]\nkey=changed\n");

    // Writing selects the section as well, and creates it if needed. The last read then looks in
    // C, where "key" does not exist although A and B both have it.
    ini.WriteValue("new", "c", "C");
    EXPECT_EQ(ini.ReadValue("new"), "c");
    EXPECT_EQ(ini.ReadValue("key", "none"), "none");
}

// before and after are the whole file, so a case also fixes what must not change.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// An existing line is rewritten in place with its own spelling of the key but without blanks
// around the sign: KEY set to new turns "key = old" into "key=new". A new key goes straight after
// the last key of its section, so z=3 lands before "; note" and the blank line. A new section is
// set off by one blank line, which is not doubled if the file already ends with one.
TEST_F(IniFileTest, WriteChangesOneLineAndKeepsTheRest) {
    const WriteCase cases[] = {
        {"replaces in place, spelling of the key kept",
         "; top comment\n[A]\nx=1\n\n[B]\n; about b\nkey = old\nother=2\nunknown line\n", "b",
         "KEY", "new",
         "; top comment\n[A]\nx=1\n\n[B]\n; about b\nkey=new\nother=2\nunknown line\n"},
        {"new key after the last key of its section", "[A]\nx=1\n; note\n\n[B]\ny=2\n", "a", "z",
         "3", "[A]\nx=1\nz=3\n; note\n\n[B]\ny=2\n"},
        {"new key in a section without keys", "[A]\n[B]\ny=2\n", "A", "k", "v",
         "[A]\nk=v\n[B]\ny=2\n"},
        {"new section at the end", "[A]\nx=1\n", "Default", "net_card_ip", "10.0.0.2",
         "[A]\nx=1\n\n[Default]\nnet_card_ip=10.0.0.2\n"},
        {"new section after a blank last line", "[A]\nx=1\n\n", "C", "k", "v",
         "[A]\nx=1\n\n[C]\nk=v\n"},
        {"empty file", "", "C", "k", "v", "[C]\nk=v\n"},
        {"CR LF kept", "[A]\r\nx=1\r\n\r\n[B]\r\n", "A", "y", "2",
         "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\n"},
        {"missing final line end kept", "[A]\nx=1", "A", "x", "2", "[A]\nx=2"},
        {"first of two equal sections", "[A]\nx=1\n[a]\nx=2\n", "A", "x", "3",
         "[A]\nx=3\n[a]\nx=2\n"},
        {"value may be empty", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteText(PathOf("w.ini"), c.before);
        CIniFile ini(PathOf("w.ini"), c.section);
        ini.WriteValue(c.key, c.value);
        EXPECT_EQ(ReadText(PathOf("w.ini")), c.after);
        EXPECT_EQ(ini.ReadValue(c.key), c.value);
    }
}

// Each of these would read back as something else. The first value would add a section of its own,
// the key "a=b" would come back as key a with the value "b=v", and ";k" would turn into a comment.
// The write is dropped as a whole and the file keeps its bytes.
TEST_F(IniFileTest, RefusesWhatWouldBreakTheFileApart) {
    const char* before = "[A]\nx=1\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } const cases[] = {
        {"A", "x", "1\n[Evil]\ny=2"},
        {"A", "x", "1\r"},
        {"A", "", "v"},
        {"A", "a=b", "v"},
        {"A", ";k", "v"},
        {"A", "[k", "v"},
        {"x]y", "k", "v"},
        {"A\nB", "k", "v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
        WriteText(PathOf("r.ini"), before);
        CIniFile ini(PathOf("r.ini"), c.section);
        ini.WriteValue(c.key, c.value);
        EXPECT_EQ(ReadText(PathOf("r.ini")), before);
    }
}

TEST_F(IniFileTest, CreatesAMissingFileWithItsSection) {
    CIniFile ini(PathOf("netcard.ini"), "Default");
    ini.WriteValue("net_card_ip", "192.168.0.10");
    EXPECT_EQ(ReadText(PathOf("netcard.ini")), "[Default]\nnet_card_ip=192.168.0.10\n");
    EXPECT_EQ(FileNames(), Names{"netcard.ini"}); // no temporary file left
    struct stat info {};
    ASSERT_EQ(stat(PathOf("netcard.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(CIniFile(PathOf("netcard.ini"), "DEFAULT").ReadValue("NET_CARD_IP"), "192.168.0.10");
}

// A rewrite through a temporary file and a rename puts a new file in place of the old one, so the
// mode 0600 survives only if it is carried over.
TEST_F(IniFileTest, ReplacingKeepsTheFileMode) {
    WriteText(PathOf("m.ini"), "[A]\nx=1\n");
    ASSERT_EQ(chmod(PathOf("m.ini").c_str(), 0600), 0);
    CIniFile(PathOf("m.ini"), "A").WriteValue("x", "2");
    struct stat info {};
    ASSERT_EQ(stat(PathOf("m.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, WritingThroughALinkChangesTheLinkedFile) {
    WriteText(PathOf("real.ini"), "[A]\nx=1\n");
    fs::create_symlink(PathOf("real.ini"), PathOf("link.ini"));
    CIniFile(PathOf("link.ini"), "A").WriteValue("x", "2");
    EXPECT_TRUE(fs::is_symlink(PathOf("link.ini")));
    EXPECT_EQ(ReadText(PathOf("real.ini")), "[A]\nx=2\n");
}

// Lowers the largest file this process may write, so that a write fails part
// way as on a full disk.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error instead, so this must come before the limit is set.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard one stays, so the destructor may raise the
        // limit again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        // The limit goes back first, so the signal is still ignored for as long as the low limit
        // holds.
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(IniFileTest, AFailedWriteLeavesTheOldFile) {
    const std::string before = "; settings\n[Default]\nnet_card_ip=10.0.0.1\n";
    WriteText(PathOf("netcard.ini"), before);
    {
        // The old text has 42 bytes and fits within 64; the new one, with a value of 100 digits,
        // has 134 and fails part way. The block ends the limit before the results are read.
        const ScopedFileSizeLimit limit(64);
        CIniFile(PathOf("netcard.ini"), "Default").WriteValue("net_card_ip", std::string(100, '9'));
    }
    EXPECT_EQ(ReadText(PathOf("netcard.ini")), before);
    EXPECT_EQ(FileNames(), Names{"netcard.ini"});
}

TEST_F(IniFileTest, AFailedRenameLeavesNoTemporaryFile) {
    fs::create_directory(PathOf("busy"));
    WriteText(PathOf("busy/inside"), "x");
    // A file cannot be renamed over a folder, so the contents can be written and only the last
    // step fails. The temporary file must then be removed and the folder left as it was.
    EXPECT_FALSE(WriteFileAtomically(PathOf("busy"), "[A]\nx=1\n"));
    EXPECT_EQ(FileNames(), Names{"busy"});
    EXPECT_EQ(ReadText(PathOf("busy/inside")), "x");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNotWrittenOver) {
    // A folder where the file should be reads as an error, not as empty.
    fs::create_directory(PathOf("odd.ini"));
    // Missing and Unreadable must stay apart: a missing file may be created by a write, while an
    // unreadable one may hold settings that a write starting from nothing would lose.
    CIniDocument document;
    EXPECT_EQ(document.Load(PathOf("odd.ini")), CIniDocument::LoadResult::Unreadable);
    EXPECT_EQ(document.Load(PathOf("absent.ini")), CIniDocument::LoadResult::Missing);
    CIniFile ini(PathOf("odd.ini"), "A");
    EXPECT_EQ(ini.ReadValue("x", "dflt"), "dflt");
    ini.WriteValue("x", "1");
    EXPECT_TRUE(fs::is_directory(PathOf("odd.ini")));
    EXPECT_EQ(FileNames(), Names{"odd.ini"});
}

// What is written reads back as it was set, and the rest of the file keeps
// its bytes, whatever blanks, quotes and line ends are about.
TEST_F(IniFileTest, ValuesAndLineEndsReadBackAsWritten) {
    // Reading trims blanks and strips one pair of quotes, so a value that would suffer from this
    // is written inside an extra pair: "q" is stored as ""q"" and reads back as "q". A lone CR at
    // the end of the file is treated as a line end without its LF: adding a line completes it to
    // CR LF, and the new last line ends in a bare CR in its turn.
    struct Case {
        const char* what;
        const char* before;
        const char* value;
        const char* after;
    } cases[] = {
        {"blanks around the value are kept by quoting", "[A]\nx=1\n", " 10.0.0.1 ",
         "[A]\nx=\" 10.0.0.1 \"\n"},
        {"a quoted value keeps its quotes", "[A]\nx=1\n", "\"q\"", "[A]\nx=\"\"q\"\"\n"},
        {"a plain value stays plain", "[A]\nx=1\n", "it's \"fine", "[A]\nx=it's \"fine\n"},
        {"each line keeps its own end", "[A]\r\nx=1\ny=2\r\r\n", "3", "[A]\r\nx=3\ny=2\r\r\n"},
        {"a CR ending the file ends the line before a new one", "[B]\r\nz=1\r", "4",
         "[B]\r\nz=1\r\n\r\n[A]\r\nx=4\r"},
        {"a CR of the last value stays its own", "[A]\nz=1\r\r", "5", "[A]\nz=1\r\r\nx=5\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = PathOf("values.ini");
        WriteText(path, c.before);
        CIniFile(path, "A").WriteValue("x", c.value);
        EXPECT_EQ(ReadText(path), c.after);
        EXPECT_EQ(CIniFile(path, "A").ReadValue("x"), c.value);
    }
}

// Runs body in a child process that ends with it; its pid.
pid_t InChild(const std::function<void()>& body) {
    // The child leaves through _exit, so it neither goes on with the rest of the test nor runs
    // TearDown, which would delete the folder under the parent. If fork fails, the caller gets -1.
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    return child;
}

// Writers killed at random moments of large writes: the file stays whole
// after every kill, and no temporary file outlives the next write.
TEST_F(IniFileTest, WritersKilledMidWriteLeaveNoTemporaryBehind) {
    constexpr int kKills = 60;
    const std::string path = PathOf("netcard.ini");
    CIniFile(path, "Default").WriteValue("net_card_ip", "10.0.0.1");
    const std::string padding(1 << 20, 'v'); // each write takes long enough to be hit
    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on the machine.
    std::mt19937 random(11);
    size_t leftAtOnce = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        // The writer loops without end, growing the file to about a megabyte; only the kill below
        // stops it.
        const pid_t writer = InChild([&] {
            CIniFile ini(path, "Default");
            for (int i = 0;; ++i)
                ini.WriteValue("padding", padding + std::to_string(i));
        });
        ASSERT_GT(writer, 0);
        // Between 2 ms and just under 32 ms, so that kills land at different points of the writes.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        ::kill(writer, SIGKILL);
        // Once the child is reaped it can no longer touch the file, so the checks below see a
        // settled state.
        ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
        // This key was set before the first writer started and each rewrite must carry it over, so
        // losing it would mean a torn or shortened file.
        ASSERT_EQ(CIniFile(path, "Default").ReadValue("net_card_ip"), "10.0.0.1") << kill;
        // Whatever is in the folder besides netcard.ini counts as left over.
        leftAtOnce += FileNames().size() - 1;
    }
    std::printf("%d kills left %zu temporary files until the next write\n", kKills, leftAtOnce);
    // With 60 kills, at most 6 leftovers are accepted.
    EXPECT_LE(leftAtOnce, static_cast<size_t>(kKills / 10))
        << "only a kill between naming and renaming leaves one";
    CIniFile(path, "Default").WriteValue("net_card_ip", "10.0.0.2");
    EXPECT_EQ(FileNames(), Names{"netcard.ini"});
    EXPECT_EQ(CIniFile(path, "Default").ReadValue("net_card_ip"), "10.0.0.2");
}

// Two processes changing different keys of one file at the same time: each
// read, change and rewrite is whole, so every key of both is there.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNoUpdate) {
    constexpr int kKeys = 100;
    const std::string path = PathOf("netcard.ini");
    // The pipe is a starting gate: both children block on reading one byte until the parent has
    // forked the two of them, which makes their writes overlap.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> writers;
    for (const char* prefix : {"first", "second"}) {
        writers.push_back(InChild([&] {
            char go = 0;
            if (read(start[0], &go, 1) != 1)
                _exit(2);
            CIniFile ini(path, "Default");
            for (int i = 0; i < kKeys; ++i)
                ini.WriteValue(prefix + std::to_string(i), std::to_string(i));
        }));
    }
    // One byte for each child. A child that cannot read its byte leaves with status 2, which the
    // check below reports.
    ASSERT_EQ(write(start[1], "gg", 2), 2);
    for (const pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    close(start[0]);
    close(start[1]);
    CIniFile ini(path, "Default");
    // Counts the keys, out of 200, that do not hold their own number. An update lost to the other
    // process would read as an empty text and be counted.
    int missing = 0;
    for (const char* prefix : {"first", "second"})
        for (int i = 0; i < kKeys; ++i)
            missing += ini.ReadValue(prefix + std::to_string(i)) != std::to_string(i);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(FileNames(), Names{"netcard.ini"});
}

// Only our own temporaries go: a file of a similar name is the user's.
TEST_F(IniFileTest, AWriteRemovesStaleTemporariesOfItsFileOnly) {
    const std::string path = PathOf("netcard.ini");
    WriteText(path, "[Default]\nx=1\n");
    // Only the first name is a temporary of netcard.ini: the file's name, the marker and six
    // characters. The third has a longer ending, and the fourth belongs to other.ini.
    for (const char* name : {"netcard.ini.corvian-tmp-Ab12Cd", "netcard.ini.backup",
                             "netcard.ini.corvian-tmp-long-name", "other.ini.corvian-tmp-Ab12Cd"})
        WriteText(PathOf(name), "left\n");
    CIniFile(path, "Default").WriteValue("x", "2");
    EXPECT_EQ(FileNames(),
              (Names{"netcard.ini", "netcard.ini.backup", "netcard.ini.corvian-tmp-long-name",
                     "other.ini.corvian-tmp-Ab12Cd"}));
}

// The folder comes with its final slash, since names are simply appended to it. The path is not
// tidied up: "sub/../" and "./" stay as given.
TEST(IniFilePath, AbsolutePathKeptOthersBesideTheExecutable) {
    const std::string folder = HostExecutableFolder();
    ASSERT_FALSE(folder.empty());
    const struct {
        const char* given;
        std::string expected;
    } cases[] = {
        {"/x/netcard.ini", "/x/netcard.ini"},
        {"netcard.ini", folder + "netcard.ini"},
        {"sub/../netcard.ini", folder + "sub/../netcard.ini"},
        {"./netcard.ini", folder + "./netcard.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(CIniFile(c.given, "Default").FilePath(), c.expected);
    }
}

} // namespace
