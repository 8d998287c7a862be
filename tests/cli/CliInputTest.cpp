// What corvian reads: wire texts and CPU IDs, plan files, credentials files.

#include "CpuId.h"
#include "CsvReader.h"
#include "Plan.h"
#include "Secrets.h"
#include "util/WireText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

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
    std::ofstream(good) << "cpuId,user,password\nA1,admin,pa,zq9\nhex:D6D0,op,\"x,y\"\n";
    std::ofstream(bad) << "A1,admin,topsecret,extra\n";

    std::vector<CredentialRow> rows;
    std::string error;
    EXPECT_EQ(ReadCredentialsFile(good, rows, error), -1) << "an unquoted comma makes 4 cells";
    EXPECT_EQ(error.find("zq9"), std::string::npos) << error;
    std::ofstream(good) << "cpuId,user,password\nA1,admin,pass\nhex:D6D0,op,\"x,y\"\n";
    rows.clear();
    ASSERT_EQ(ReadCredentialsFile(good, rows, error), 0) << error;
    ASSERT_EQ(rows.size(), 2u);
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
    ASSERT_EQ(ReadCsvText(CsvField("a,\"b\"") + "," + CsvField("c\nd") + "\n", "t", rows, error), 0)
        << error;
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0], (CsvRow{"a,\"b\"", "c\nd"}));
}
