// What corvian reads: wire texts and CPU IDs, plan files, credentials files.

#include "CommandSupport.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Plan.h"
#include "Secrets.h"
#include "util/WireText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Rows read before an error are dropped, so a caller that checks the row count cannot mistake half
// a plan for a whole one. The reason stays in error.
std::vector<PlanRow> Plan(const std::string& text, std::string& error) {
    std::vector<PlanRow> rows;
    if (ReadPlanText(text, "plan", rows, error) != 0)
        rows.clear();
    return rows;
}

} // namespace

TEST(CliInputTest, CpuIdsAreDescribedWithTheirBytesWhenNotAscii) {
    EXPECT_EQ(DescribeCpuId("ABC"), "ABC");
    EXPECT_EQ(DescribeCpuId("\xD6\xD0"), "中 (hex:D6D0)");
}

// The two forms compare differently. A hex argument matches only its exact bytes, while a text
// argument matches an ID whose bytes are that text or decode to it. Hex digits may be of either
// case, but must be present and come in pairs.
TEST(CliInputTest, CpuIdsAreTextOrHex) {
    const auto hex = ParseCpuIdArgument("hex:d6D0");
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->bytes, "\xD6\xD0");
    EXPECT_TRUE(hex->Matches("\xD6\xD0"));
    EXPECT_FALSE(hex->Matches("中")) << "hex names bytes, not text";

    const auto text = ParseCpuIdArgument("中");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->Matches("\xD6\xD0")) << "the GBK bytes show as the text given";
    EXPECT_TRUE(text->Matches("中"));
    EXPECT_FALSE(text->Matches("\xD6\xD0\xD6\xD0"));

    for (const char* bad : {"", "hex:", "hex:D", "hex:GG"})
        EXPECT_FALSE(ParseCpuIdArgument(bad)) << bad;
}

TEST(CliInputTest, CsvPlansReadByColumn) {
    std::string error;
    const auto rows = Plan("cpuId,ip,tcp.port,keepalive\n"
                           "# a comment line, \"quoted\" as it likes\n"
                           "A1,10.0.0.1,8010,\n"
                           "\n"
                           "\"B,2\",,,30\n"
                           "hex:D6D0,10.0.0.3,,\n",
                           error);
    ASSERT_EQ(rows.size(), 3u) << error;
    EXPECT_EQ(rows[0].cpuId.bytes, "A1");
    EXPECT_EQ(rows[0].fields, (std::vector<FieldValue>{{"ip", "10.0.0.1"}, {"tcp.port", "8010"}}));
    EXPECT_EQ(rows[1].cpuId.bytes, "B,2");
    EXPECT_EQ(rows[1].fields, (std::vector<FieldValue>{{"keepalive", "30"}}));
    EXPECT_EQ(rows[1].where, "plan, line 5");
    EXPECT_EQ(rows[2].cpuId.bytes, "\xD6\xD0");

    // Inside a quoted field a line starting with '#' is data, and a line end
    // in a cell is a control character no field takes.
    std::vector<PlanRow> quoted;
    EXPECT_EQ(ReadPlanText("cpuId,ip\n\"A1\n#B\",10.0.0.1\nC3,10.0.0.2\n", "plan", quoted, error),
              -1);
    ASSERT_EQ(quoted.size(), 1u) << error;
    EXPECT_NE(error.find("plan, line 2, cpuId: cpuId holds a control character (byte 0x0A)"),
              std::string::npos)
        << error;
    EXPECT_EQ(quoted[0].where, "plan, line 4");
}

TEST(CliInputTest, JsonPlansTakeStringsNumbersAndSwitches) {
    std::string error;
    const auto rows = Plan(R"({"controllers": [
        {"cpuId": "A1", "ip": "10.0.0.1", "tcp.port": 8010, "dhcp": false}]})",
                           error);
    ASSERT_EQ(rows.size(), 1u) << error;
    // Numbers and switches become the same text a CSV cell would hold, so false turns into "off".
    // The fields come out in name order, dhcp first, not in the order written.
    EXPECT_EQ(rows[0].fields,
              (std::vector<FieldValue>{{"dhcp", "off"}, {"ip", "10.0.0.1"}, {"tcp.port", "8010"}}));
}

TEST(CliInputTest, BadPlansAreRefusedWithWhere) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"ip,cpuId\nA1,10.0.0.1\n", "cpuId first"},
        {"cpuId,nosuch\nA1,1\n", "\"nosuch\" is no field"},
        {"cpuId,password\nA1,x\n", "a plan holds no credentials"},
        {"cpuId,ip\nA1,10.0.0.1\nA1,10.0.0.2\n", "line 3, cpuId: the CPU ID A1 is planned twice"},
        {"cpuId,ip\nA1,10.0.0.1,extra\n", "line 2: more cells"},
        {"cpuId,ip\n\"A1,10.0.0.1\n", "plan, line"},
        {"cpuId\n", ""}, // a header alone is an empty plan, not an error
        {"[{\"ip\": \"10.0.0.1\"}]", "an object with \"cpuId\""},
        {"[{\"cpuId\": \"A1\", \"ip\": [1]}]", "takes a string, a number or true/false"},
        {"[{\"cpuId\": \"A1\", \"user\": \"admin\"}]", "a plan holds no credentials"},
        {"{\"cpuId\": ", "is not JSON"},
        {"[\n {\"cpuId\": \"A1\",\n  \"ip\" \"10.0.0.1\"}\n]\n",
         "plan, line 3, column 17: is not JSON by here"},
        {"cpuId,ip\nA1,\"10.0.0.1\n",
         "plan, line 2: a quote opens a cell here and is never closed"},
    };
    for (const Case& c : cases) {
        std::string error;
        std::vector<PlanRow> rows;
        const int result = ReadPlanText(c.text, "plan", rows, error);
        if (c.error.empty()) {
            EXPECT_EQ(result, 0) << c.text << error;
            EXPECT_TRUE(rows.empty());
        } else {
            EXPECT_EQ(result, -1) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(CliInputTest, CredentialsFilesNeverQuoteAPassword) {
    const auto folder = std::filesystem::temp_directory_path() / "corvian-cli-input";
    std::filesystem::create_directories(folder);
    const std::string good = (folder / "good.csv").string();
    const std::string bad = (folder / "bad.csv").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read. Opening the same path again further down replaces the old content.
    std::ofstream(good) << "cpuId,user,password\nA1,admin,pa,zq9\nhex:D6D0,op,\"x,y\"\n";
    std::ofstream(bad) << "A1,admin,topsecret,extra\n";

    std::vector<CredentialRow> rows;
    std::string error;
    EXPECT_EQ(ReadCredentialsFile(good, rows, error), -1) << "an unquoted comma makes 4 cells";
    // The comma splits the password, and its tail lands in the surplus cell. The error must not
    // show that cell, even to explain what is wrong with the line.
    EXPECT_EQ(error.find("zq9"), std::string::npos) << error;
    std::ofstream(good) << "cpuId,user,password\nA1,admin,pass\nhex:D6D0,op,\"x,y\"\n";
    rows.clear();
    ASSERT_EQ(ReadCredentialsFile(good, rows, error), 0) << error;
    ASSERT_EQ(rows.size(), 2u);
    // The file gives this ID as hex:D6D0, and the lookup takes the raw bytes. An ID without a row
    // gives null, so the pointer is checked before the password is read.
    ASSERT_NE(FindCredentials(rows, "\xD6\xD0"), nullptr);
    EXPECT_EQ(FindCredentials(rows, "\xD6\xD0")->password, "x,y");
    EXPECT_EQ(FindCredentials(rows, "A1")->user, "admin");
    EXPECT_EQ(FindCredentials(rows, "A2"), nullptr);

    rows.clear();
    EXPECT_EQ(ReadCredentialsFile(bad, rows, error), -1);
    EXPECT_EQ(error.find("topsecret"), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

TEST(CliInputTest, CsvFieldsAreQuotedOnlyWhenNeeded) {
    EXPECT_EQ(CsvField("PLC0001"), "PLC0001");
    EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
    EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    CsvRows rows;
    std::string error;
    // Written and read back, the two cells must stay one row of two: quotes inside a cell are
    // doubled, and the line break in the second stays data because the cell is quoted.
    ASSERT_EQ(ReadCsvText(CsvField("a,\"b\"") + "," + CsvField("c\nd") + "\n", "t", rows, error), 0)
        << error;
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0], (CsvRow{"a,\"b\"", "c\nd"}));
}

namespace {

DeviceInfo Answering(std::string cpuId) {
    DeviceInfo device;
    device.cpuId = std::move(cpuId);
    return device;
}

} // namespace

TEST(CliInputTest, ASpreadsheetsNumberNamesTheCpuIdItWas) {
    const std::vector<DeviceInfo> found = {
        Answering("000000000000000000000123"), Answering("12E3"),
        Answering("123456789012345678901234"), Answering("0032FFD84D4E535000000003"),
        Answering("998877665544332211009900"), Answering("998877665544332211009901")};
    const CSpreadsheetMatcher matcher(found);
    const struct {
        const char* given;
        const char* meant; // nullptr: no spreadsheet explains it
    } cases[] = {
        {"123", "000000000000000000000123"},
        {"00123", "000000000000000000000123"},
        {"12000", "12E3"},
        {"1.2E+04", "12E3"},
        {"1.23456789012346E+23", "123456789012345678901234"},
        {"1.23456789012346e23", "123456789012345678901234"},
        {"9.98877665544332E+23", nullptr}, // two IDs read alike: neither is named
        {"124", nullptr},
        {"12E3", nullptr}, // it answered itself: nothing to explain
        {"32FFD84D4E535000000003", nullptr},
        {"hex:313233", nullptr},
    };
    for (const auto& c : cases) {
        const auto given = ParseCpuIdArgument(c.given);
        ASSERT_TRUE(given);
        const DeviceInfo* meant = matcher.Find(*given);
        if (c.meant == nullptr)
            EXPECT_EQ(meant, nullptr) << c.given << " named " << meant->cpuId;
        else
            EXPECT_TRUE(meant != nullptr && meant->cpuId == c.meant) << c.given;
    }
}

TEST(CliInputTest, ColumnsArePaddedByTheirWidthOnATerminal) {
    EXPECT_EQ(DisplayWidth("PLC0001"), 7u);
    EXPECT_EQ(DisplayWidth("中文04"), 6u);
    EXPECT_EQ(DisplayWidth("ＡＢ"), 4u);      // fullwidth forms
    EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u); // e and a combining accent
    EXPECT_EQ(Padded("中文04", 8), "中文04  ");
    EXPECT_EQ(Padded("PLC0001", 8), "PLC0001 ");
    EXPECT_EQ(Padded("中文中文中文", 8), "中文中文中文 ") << "too wide: one space still parts it";
}

TEST(CliInputTest, CredentialsAreTheControllersGbkBytes) {
    std::string error;
    EXPECT_EQ(WireCredential("密码1", "the password", true, error), std::string("\xC3\xDC\xC2\xEB"
                                                                                "1"));
    EXPECT_EQ(WireCredential("admin", "--user", false, error), std::string("admin"));
    // 128 characters of two GBK bytes: 384 bytes of UTF-8, 256 on the wire.
    std::string wide;
    for (int i = 0; i < 128; ++i)
        wide += "中";
    EXPECT_FALSE(WireCredential(wide, "--user", false, error));
    EXPECT_EQ(error, "--user has 256 bytes in the controllers' code page (GBK): at most 255");
    EXPECT_TRUE(WireCredential(wide.substr(3), "--user", false, error)) << "127 of them fit";
    EXPECT_FALSE(WireCredential("x\xE2\x82\xA9", "the password", true, error));
    EXPECT_EQ(error, "the password holds a character the controllers' code page (GBK) lacks");
    EXPECT_FALSE(WireCredential("x\xE2\x82\xA9", "--user", false, error));
    EXPECT_EQ(error,
              "--user holds \"\xE2\x82\xA9\", a character the controllers' code page (GBK) lacks");

    std::vector<CredentialRow> rows;
    EXPECT_EQ(ReadCredentialsText("cpuId,user,password\nA1,用户,密码1\nA2,u,p\xE2\x82\xA9\n",
                                  "c.csv", rows, error),
              -1);
    EXPECT_EQ(error, "c.csv, line 3: the password holds a character the controllers' code page "
                     "(GBK) lacks");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].credentials.user, "\xD3\xC3\xBB\xA7");
}
