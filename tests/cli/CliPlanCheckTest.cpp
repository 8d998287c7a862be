// The checks a plan passes before the first login: each case a plan file and
// the line, field and words of the fault it must give, or none.

#include "BlockRules.h"
#include "Plan.h"
#include "PlanCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

struct Expected {
    int line;
    std::string field;
    std::string words;
    bool waits = false; // a rule a controller may break already: judged on its block
};

struct PlanCase {
    std::string name;
    std::string text;
    std::vector<Expected> faults; // none: the plan passes
    // Last and with a default, so that cases which do not need it can leave it out. It lifts the
    // check on shared IP addresses only; a shared MAC address stays a fault.
    bool allowDuplicateIp = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase. Failures then show the case's name.
void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.name;
}

// Runs the two steps that need no controller, reading and checking, over one error list. The
// result of ReadPlanText is passed over on purpose: rows that could be read are still checked when
// others failed, so one plan can show faults of both steps.
std::vector<PlanError> FaultsOf(const PlanCase& c, std::vector<PlanRow>& rows) {
    std::vector<PlanError> errors;
    ReadPlanText(c.text, "plan.csv", rows, errors);
    CheckPlanRows(rows, {c.allowDuplicateIp}, errors);
    return errors;
}

// One fault a line, for the failure messages: a wrong count then shows which faults were given.
std::string Describe(const std::vector<PlanError>& errors) {
    std::string text;
    for (const PlanError& error : errors)
        text += DescribePlanError(error) + "\n";
    return text;
}

const PlanCase kCases[] = {
    {"byte order mark",
     "\xEF\xBB\xBF"
     "cpuId,ip\nA1,10.0.0.1\n",
     {}},
    {"semicolons", "cpuId;ip;tcp.port\nA1;10.0.0.1;8010\nA2;10.0.0.2;\n", {}},
    {"semicolons after a mark",
     "\xEF\xBB\xBF"
     "cpuId;ip\n\"A;1\";10.0.0.1\n",
     {}},
    {"short row",
     "cpuId,ip,tcp.port\nA1,10.0.0.1,8010\nA2,10.0.0.2\n",
     {{3, "", "fewer cells than the first row names: 2 cells where the first row names 3"}}},
    {"long row",
     "cpuId;ip\nA1;10.0.0.1;8010\n",
     {{2, "", "more cells than the first row names: 3 cells where the first row names 2"}}},
    {"header without cpuId first",
     "ip,cpuId\nA1,10.0.0.1\n",
     {{1, "", "cpuId first, separated by , or ;: found \"ip,cpuId\""}}},
    {"header with tabs",
     "cpuId\tip\nA1\t10.0.0.1\n",
     {{1, "", "found \"cpuId\tip\", one cell: a tab is no separator"}}},
    {"bad IP", "cpuId,ip\nA1,10.0.0.300\n", {{2, "ip", "ip=10.0.0.300: takes an IPv4 address"}}},
    {"bad mask",
     "cpuId,mask\nA1,255.0.255.0\n",
     {{2, "mask", "mask 255.0.255.0 is not a contiguous subnet mask", true}}},
    {"zero mask",
     "cpuId,mask\nA1,0.0.0.0\n",
     {{2, "mask", "is 0.0.0.0, which is no subnet mask", true}}},
    {"0.x address", "cpuId,ip\nA1,0.1.2.3\n", {{2, "ip", "ip 0.1.2.3 lies in 0.0.0.0/8", true}}},
    {"network address with its mask",
     "cpuId,ip,mask\nA1,10.0.0.0,255.255.255.0\n",
     {{2, "ip", "is the network or broadcast address", true}}},
    {"gateway outside the subnet",
     "cpuId,ip,mask,gateway\nA1,10.0.0.5,255.255.255.0,10.0.1.1\n",
     {{2, "gateway", "gateway 10.0.1.1 lies outside the local subnet", true}}},
    // The controller's own mask decides it: checked once its block is read.
    {"gateway alone", "cpuId,gateway\nA1,10.0.1.1\n", {}},
    {"multicast gateway alone",
     "cpuId,gateway\nA1,224.0.0.1\n",
     {{2, "gateway", "gateway 224.0.0.1 is not a host address", true}}},
    {"duplicate IP",
     "cpuId,ip\nA1,10.0.0.1\nA2,10.0.0.2\nA3,10.0.0.1\n",
     {{4, "ip",
       "the IP address 10.0.0.1 is planned for A1 on line 2 too (give "
       "--allow-duplicate-ip",
       true}}},
    {"duplicate IP allowed", "cpuId,ip\nA1,10.0.0.1\nA2,10.0.0.1\n", {}, true},
    {"duplicate MAC",
     "cpuId,mac\nA1,02-11-22-33-44-55\nA2,02-11-22-33-44-55\n",
     {{3, "mac", "the MAC address 02-11-22-33-44-55 is planned for A1 on line 2 too", true}}},
    {"duplicate MAC even when IPs may be shared",
     "cpuId,mac\nA1,02-11-22-33-44-55\nA2,02-11-22-33-44-55\n",
     {{3, "mac", "planned for A1", true}},
     true},
    {"keep-alive with the TCP server off",
     "cpuId,tcp.enabled,tcp.keepalive\nA1,off,30\n",
     {{2, "tcp.keepalive",
       "tcp.keepalive=30 cannot be held: written as 0 while tcp.enabled is off; the controller "
       "would hold 0 (tcp.enabled is off)",
       true}}},
    {"keep-alive with the TCP server on", "cpuId,tcp.enabled,tcp.keepalive\nA1,on,30\n", {}},
    // The controller's own server switch decides it: checked once read.
    {"keep-alive alone", "cpuId,tcp.keepalive\nA1,30\n", {}},
    {"target past max clients",
     "cpuId,tcp.maxclients,target8.enabled\nA1,1,on\n",
     {{2, "target8.enabled",
       "target8.enabled=on cannot be held: written off while it lies past 8 - tcp.maxclients",
       true}}},
    {"target within max clients", "cpuId,tcp.maxclients,target7.enabled\nA1,1,on\n", {}},
    {"target port that reads back as 0",
     "cpuId,target1.port\nA1,65535\n",
     {{2, "target1.port", "65535 reads back as 0", true}}},
    {"enabled target at no host",
     "cpuId,target2.enabled,target2.ip\nA1,on,255.255.255.255\n",
     {{2, "target2.ip", "is not the address of a single host", true}}},
    {"socket 2 at a multicast address",
     "cpuId,socket2.enabled,socket2.destip\nA1,on,239.1.1.1\n",
     {{2, "socket2.destip", "is not the address of a single host", true}}},
    {"a /32 mask with no gateway",
     "cpuId,ip,mask,gateway\nA1,10.0.0.5,255.255.255.255,0.0.0.0\n",
     {{2, "mask", "mask 255.255.255.255 is 255.255.255.255 with no gateway (0.0.0.0)", true}}},
    {"a /32 mask with a gateway outside it",
     "cpuId,ip,mask,gateway\nA1,10.0.0.5,255.255.255.255,10.0.0.1\n",
     {{2, "gateway", "lies outside the local subnet", true}}},
    {"gateway at the controller's own address",
     "cpuId,ip,mask,gateway\nA1,10.0.0.5,255.255.255.0,10.0.0.5\n",
     {{2, "gateway", "gateway 10.0.0.5 is the controller's own address", true}}},
    {"enabled target at the subnet's broadcast",
     "cpuId,ip,mask,target1.enabled,target1.ip\nA1,10.0.0.5,255.255.255.0,on,10.0.0.255\n",
     {{2, "target1.ip", "is the network or broadcast address of the local subnet", true}}},
    {"enabled target at the subnet's network address",
     "cpuId,ip,mask,target3.enabled,target3.ip\nA1,10.0.0.5,255.255.255.0,on,10.0.0.0\n",
     {{2, "target3.ip", "is the network or broadcast address of the local subnet", true}}},
    {"enabled target at the controller itself",
     "cpuId,ip,mask,target2.enabled,target2.ip\nA1,10.0.0.5,255.255.255.0,on,10.0.0.5\n",
     {{2, "target2.ip", "target2.ip 10.0.0.5 is the controller's own address", true}}},
    {"disabled target at the controller itself",
     "cpuId,ip,mask,target2.enabled,target2.ip\nA1,10.0.0.5,255.255.255.0,off,10.0.0.5\n",
     {}},
    {"socket 2 at the controller itself",
     "cpuId,ip,mask,socket2.enabled,socket2.destip\nA1,10.0.0.5,255.255.255.0,on,10.0.0.5\n",
     {{2, "socket2.destip", "is the controller's own address", true}}},
    // The static settings are not in use while DHCP is on.
    {"DHCP on with a static 0.0.0.0", "cpuId,dhcp,ip,mask\nA1,on,0.0.0.0,0.0.0.0\n", {}},
    {"DHCP on: a target at the static address",
     "cpuId,dhcp,ip,mask,target1.enabled,target1.ip\nA1,on,10.0.0.5,255.255.255.0,on,10.0.0.5\n",
     {}},
    {"DHCP off with a static 0.0.0.0",
     "cpuId,dhcp,ip\nA1,off,0.0.0.0\n",
     {{2, "ip", "ip 0.0.0.0 lies in 0.0.0.0/8", true}}},
    {"fields of both families",
     "cpuId,tcp.port,keepalive\nA1,8010,30\n",
     {{2, "keepalive", "fields of both model families in one row"}}},
    {"TCP port the controller keeps",
     "cpuId,tcp.port\nA1,8001\n",
     {{2, "tcp.port", "The port: 8001 is used by PLC internally", true}}},
    {"TCP port equal to the web port",
     "cpuId,tcp.port,web.port\nA1,8010,8010\n",
     {{2, "tcp.port", "The TCP port and the WEB port must not be the same", true}}},
    {"read-only field with a value it takes", "cpuId,socket1.mode\nA1,server\n", {}},
    {"read-only field with a value it cannot take",
     "cpuId,socket1.mode\nA1,master\n",
     {{2, "socket1.mode", "read-only, and takes server|client"}}},
    {"every fault named, not only the first",
     "cpuId,ip,mask,keepalive\nA1,10.0.0.300,,\nA2,10.0.0.2,255.0.255.0,\nA3,10.0.0.3,,61\nA4\n",
     {{2, "ip", "takes an IPv4 address"},
      {3, "mask", "not a contiguous", true},
      {4, "keepalive", "takes a whole number from 5 to 60", true},
      {5, "", "fewer cells"}}},
    {"switches in any case", "cpuId,dhcp,web.enabled,tcp.enabled\nA1,TRUE,No,On\n", {}},
    {"a switch no spreadsheet writes", "cpuId,dhcp\nA1,maybe\n", {{2, "dhcp", "takes on or off"}}},
    {"a number past what the block carries",
     "cpuId,tcp.port\nA1,70000\n",
     {{2, "tcp.port", "takes a whole number from 0 to 65535"}}},
    {"a number the block carries but the range refuses",
     "cpuId,keepalive\nA1,0\n",
     {{2, "keepalive", "takes a whole number from 5 to 60", true}}},
    {"a MAC with a 00 byte",
     "cpuId,mac\nA1,00-43-56-1A-2B-01\n",
     {{2, "mac", "MAC address ERROR!", true}}},
    {"a MAC of no shape", "cpuId,mac\nA1,00-43-56\n", {{2, "mac", "MAC address ERROR!"}}},
    {"a NUL after a value",
     std::string("cpuId,ip\nA1,10.0.0.1\0\n", 22),
     {{2, "ip", "ip holds a control character (byte 0x00)"}}},
    {"a control character in a CPU ID",
     "cpuId,ip\n\"A\t1\",10.0.0.1\n",
     {{2, "cpuId", "cpuId holds a control character (byte 0x09)"}}},
    {"a JSON key given twice",
     "[\n {\"cpuId\": \"A1\", \"ip\": \"10.0.0.1\",\n  \"ip\": \"10.0.0.2\"}\n]\n",
     {{2, "ip", "the key \"ip\" is given twice in one object"}}},
    {"a JSON whole number with a fraction", "[{\"cpuId\": \"A1\", \"tcp.port\": 8010.0}]", {}},
    {"every fault of a JSON object",
     "[{\"cpuId\": \"A1\", \"tcp.port\": 8010.5, \"web.port\": 70000}]",
     {{1, "tcp.port", "takes a whole number, not 8010.5"},
      {1, "web.port", "takes a whole number from 0 to 65535"}}},
    {"a JSON number too large for any field",
     "[{\"cpuId\": \"A1\", \"tcp.port\": 1e999}]",
     {{0, "", "holds a number too large for any field"}}},
    {"a JSON syntax fault at its line",
     "[\n {\"cpuId\": \"A1\",\n  \"ip\" \"10.0.0.1\"}\n]\n",
     {{3, "", "is not JSON by here"}}},
    {"an unclosed quote at the line it opens",
     "cpuId,ip\nA1,10.0.0.1\nA2,\"10.0.0.2\nA3,10.0.0.3\n",
     {{3, "", "a quote opens a cell here and is never closed"}}},
    {"a stray quote at its line",
     "cpuId,ip\nA1,10.0.0.1\nA2,10.0\"0.2\n",
     {{3, "", "a quote inside a cell that is not quoted whole"}}},
    {"JSON plans name the line of their controller",
     "{\"controllers\": [\n  {\"cpuId\": \"A1\", \"ip\": \"10.0.0.1\"},\n"
     "  {\"cpuId\": \"A2\",\n   \"ip\": \"10.0.0.1\"},\n  {\"cpuId\": \"A3\", \"mask\": "
     "\"255.255.0.255\"}\n]}\n",
     {{3, "ip", "planned for A1 on line 2", true}, {5, "mask", "not a contiguous", true}}},
};

class PlanCheckTable : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanCheckTable, GivesEveryFaultWithItsLineAndField) {
    const PlanCase& c = GetParam();
    std::vector<PlanRow> rows;
    const std::vector<PlanError> errors = FaultsOf(c, rows);
    ASSERT_EQ(errors.size(), c.faults.size()) << Describe(errors);
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].file, "plan.csv");
        EXPECT_EQ(errors[i].line, c.faults[i].line) << Describe(errors);
        EXPECT_EQ(errors[i].field, c.faults[i].field) << Describe(errors);
        EXPECT_NE(errors[i].message.find(c.faults[i].words), std::string::npos)
            << errors[i].message;
        EXPECT_EQ(IsPending(errors[i]), c.faults[i].waits) << errors[i].message;
    }
}

INSTANTIATE_TEST_SUITE_P(Plans, PlanCheckTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlanCase>& param) {
                             std::string name;
                             // GoogleTest takes only letters, digits and underscores here, and
                             // each name once: "bad IP" becomes bad_IP. Two case names that differ
                             // only in punctuation would clash. The cast matters because isalnum
                             // is undefined for negative values.
                             for (char c : param.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(PlanCheck, SeparatorsAndMarksLeaveTheValuesAsTheyAre) {
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    // The quoted A;1 holds the separator itself and must stay one cell. The empty last cell still
    // counts, so the row has the three cells the header asks for.
    ASSERT_EQ(ReadPlanText("\xEF\xBB\xBF"
                           "cpuId;ip;tcp.port\n\"A;1\";10.0.0.1;\n",
                           "p", rows, errors),
              0)
        << Describe(errors);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cpuId.bytes, "A;1");
    // An empty cell sets nothing: tcp.port is absent from the fields, not present with an empty
    // value.
    EXPECT_EQ(rows[0].fields, (std::vector<FieldValue>{{"ip", "10.0.0.1"}}));
}

TEST(PlanCheck, APlannedAddressHeldByAControllerOutsideThePlanIsRefused) {
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    ASSERT_EQ(ReadPlanText("cpuId,ip\nA1,198.18.1.5\nA2,198.18.1.1\n", "p", rows, errors), 0);
    DeviceInfo outside;
    outside.name = "PRESS-5";
    outside.cpuId = "B5";
    outside.address = {198, 18, 1, 5};
    DeviceInfo planned; // A2 moves to the address A1 holds now: not a clash
    planned.cpuId = "A1";
    planned.address = {198, 18, 1, 1};
    CheckPlanAgainstSearch(rows, {outside, planned}, {}, errors);
    ASSERT_EQ(errors.size(), 1u) << Describe(errors);
    EXPECT_EQ(errors[0].line, 2);
    EXPECT_EQ(errors[0].field, "ip");
    EXPECT_NE(errors[0].message.find("198.18.1.5 is held by PRESS-5 (CPU ID B5)"),
              std::string::npos)
        << errors[0].message;

    // Emptied so that the fault found above cannot be mistaken for one of the next check.
    errors.clear();
    CheckPlanAgainstSearch(rows, {outside, planned}, {true}, errors);
    EXPECT_TRUE(errors.empty()) << "--allow-duplicate-ip";
}

TEST(PlanCheck, RulesOnTheControllersValuesWaitForItsBlock) {
    // A row that sets only the keep-alive, on a controller whose TCP server is off.
    EthernetParams held;
    held.tcpServer = false;
    CBlockValues block(held);
    // Set takes the value without complaint although the server is off; it is UnheldValues that
    // reports that the block cannot hold it.
    ASSERT_EQ(block.Set("tcp.keepalive", "30"), "");
    const auto unheld = UnheldValues(block, {{"tcp.keepalive", "30"}});
    ASSERT_EQ(unheld.size(), 1u);
    EXPECT_EQ(unheld[0].field, "tcp.keepalive");
    EXPECT_FALSE(IsDecidedBy(unheld[0], {{"tcp.keepalive", "30"}}))
        << "the row alone does not decide it";
    // With tcp.enabled in the row as well, the row settles the matter by itself, whatever the
    // controller holds. That is the difference between a fault that can be named before the login
    // and one that has to wait for the block.
    EXPECT_TRUE(IsDecidedBy(unheld[0], {{"tcp.keepalive", "30"}, {"tcp.enabled", "off"}}));

    // A gateway given alone, outside the subnet the controller holds.
    CBlockValues address(held);
    // Only the gateway is set, so it is judged against the address and mask the block already has.
    // The row does not give those, hence the fault is not decided by the row.
    ASSERT_EQ(address.Set("gateway", "10.9.9.1"), "");
    const auto faults = AddressFaultsOf(address);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].field, "gateway");
    EXPECT_FALSE(IsDecidedBy(faults[0], {{"gateway", "10.9.9.1"}}));
}

// The faults that wait for the blocks: each row against the block its
// controller holds.
TEST(PlanCheck, ARuleBrokenOnlyByWhatTheControllerHoldsIsAWarning) {
    std::vector<PlanRow> rows;
    std::vector<PlanError> pending;
    ASSERT_EQ(ReadPlanText("cpuId,ip,tcp.port\nA1,192.168.0.201,8001\nA2,192.168.0.201,8001\n"
                           "A3,192.168.0.201,8010\n",
                           "plan.csv", rows, pending),
              0);
    CheckPlanRows(rows, {}, pending);
    ASSERT_TRUE(std::ranges::all_of(pending, IsPending)) << Describe(pending);
    EthernetParams factory; // 192.168.0.201, TCP port 8001
    factory.ip = {192, 168, 0, 201};
    EthernetParams elsewhere = factory;
    elsewhere.ip = {10, 0, 0, 3};
    elsewhere.tcpPort = 8010;

    // All three hold the factory address: nothing is the plan's doing.
    HeldBlocks held{{&rows[0], CBlockValues(factory)},
                    {&rows[1], CBlockValues(factory)},
                    {&rows[2], CBlockValues(elsewhere)}};
    held.at(&rows[2]).Set("ip", "192.168.0.201");
    std::vector<PlanError> errors;
    std::vector<std::string> warnings;
    JudgeAgainstHeld(rows, pending, held, {}, errors, warnings);
    EXPECT_TRUE(errors.empty()) << Describe(errors);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find("plan.csv, line 2, tcp.port: The port: 8001 is used by PLC "
                               "internally, please change to another! (the controller holds it "
                               "already: left as it is)"),
              std::string::npos)
        << warnings[0];
    EXPECT_EQ(warnings[2], "3 controllers hold the IP address 192.168.0.201, and the plan leaves "
                           "it so: A1 (line 2), A2 (line 3), A3 (line 4)");

    // The third moves onto the address, the second onto the port: each is refused.
    held.at(&rows[2]) = CBlockValues(elsewhere);
    held.at(&rows[1]) = CBlockValues(elsewhere);
    errors.clear();
    warnings.clear();
    JudgeAgainstHeld(rows, pending, held, {}, errors, warnings);
    ASSERT_EQ(errors.size(), 3u) << Describe(errors);
    EXPECT_EQ(DescribePlanError(errors[0]),
              "plan.csv, line 3, tcp.port: The port: 8001 is used by PLC internally, please "
              "change to another!");
    EXPECT_EQ(errors[1].line, 3);
    EXPECT_EQ(errors[1].field, "ip");
    EXPECT_EQ(DescribePlanError(errors[2]),
              "plan.csv, line 4, ip: the IP address 192.168.0.201 is planned for A1 on line 2 too "
              "(give --allow-duplicate-ip if two controllers are meant to share it)");
    EXPECT_EQ(warnings.size(), 1u) << "the first keeps its port";

    // --allow-duplicate-ip lets rows share an address.
    errors.clear();
    JudgeAgainstHeld(rows, pending, held, {true}, errors, warnings);
    EXPECT_EQ(errors.size(), 1u) << Describe(errors);
}

TEST(PlanCheck, TheSearchGivesEachControllersFamily) {
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    ASSERT_EQ(
        ReadPlanText("cpuId,ip,tcp.port\nA1,10.0.0.1,8010\nA2,10.0.0.2,\n", "p", rows, errors), 0);
    DeviceInfo compact;
    compact.name = "PUMP";
    compact.cpuId = "A1";
    compact.model = 1;
    compact.address = {198, 18, 1, 1};
    CheckPlanAgainstSearch(rows, {compact}, {}, errors);
    ASSERT_EQ(errors.size(), 1u) << Describe(errors);
    EXPECT_EQ(DescribePlanError(errors[0]),
              "p, line 2, tcp.port: tcp.port is no field of the compact family, which PUMP (CPU ID "
              "A1) is of (corvian fields --family compact lists them)");
    EXPECT_FALSE(IsPending(errors[0]));
}

TEST(PlanCheck, PlansPrintBackToTheSamePlan) {
    // Holds what is hard to print back: an ID with a comma, which needs its quotes once commas
    // separate the cells, an ID given in hex, and rows that each leave a different field empty.
    const std::string text = "cpuId;ip;keepalive\n\"A,1\";10.0.0.1;\nhex:D6D0;;30\n#x;1.2.3.4;\n";
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    ASSERT_EQ(ReadPlanText(text, "p", rows, errors), 0) << Describe(errors);
    ASSERT_EQ(rows.size(), 2u) << "a line starting with # is a comment";
    // Both printed forms go through the same reader, which is not told the format and has to tell
    // CSV from JSON by the text.
    for (const std::string& printed : {FormatPlanCsv(rows), FormatPlanJson(rows)}) {
        std::vector<PlanRow> again;
        ASSERT_EQ(ReadPlanText(printed, "again", again, errors), 0) << printed << Describe(errors);
        ASSERT_EQ(again.size(), rows.size()) << printed;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(again[i].cpuId.bytes, rows[i].cpuId.bytes);
            // A field left empty in the plan must be absent after the round trip too, or the lists
            // would differ.
            EXPECT_EQ(again[i].fields, rows[i].fields) << printed;
        }
    }
}

} // namespace

namespace {

// A plan as export writes it for a plant of full controllers.
std::string ExportedPlan(size_t count) {
    EthernetParams params;
    params.tcpPort = 8010;
    CBlockValues block(params);
    std::string text = "cpuId";
    for (const FieldValue& field : block.Values())
        text += "," + field.name;
    text += "\n";
    for (size_t i = 0; i < count; ++i) {
        const size_t host = i + 1;
        block.Set("ip", "10." + std::to_string(host >> 16 & 0xFF) + "." +
                            std::to_string(host >> 8 & 0xFF) + "." + std::to_string(host & 0xFF));
        block.Set("mask", "255.0.0.0");
        block.Set("gateway", "0.0.0.0");
        char mac[64];
        std::snprintf(mac, sizeof mac, "02-43-56-%02zX-%02zX-%02zX", i / 65025 + 1,
                      i / 255 % 255 + 1, i % 255 + 1); // no byte 00
        block.Set("mac", mac);
        char cpuId[48];
        std::snprintf(cpuId, sizeof cpuId, "0032FFD84D4E5350%08zX", i + 1);
        text += cpuId;
        for (const FieldValue& field : block.AsWritten().Values())
            text += "," + field.value;
        text += "\n";
    }
    return text;
}

} // namespace

TEST(PlanCheck, APlanAsLargeAsAFullPlantIsRead) {
    constexpr size_t kRows = 65535;
    const std::string text = ExportedPlan(kRows);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_GT(text.size(), size_t{4} * 1024 * 1024) << "larger than the old bound";
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    ASSERT_EQ(ReadPlanText(text, "plant.csv", rows, errors), 0) << Describe(errors);
    CheckPlanRows(rows, {}, errors);
    EXPECT_TRUE(errors.empty()) << errors.size() << " faults, the first: "
                                << (errors.empty() ? "" : DescribePlanError(errors[0]));
    ASSERT_EQ(rows.size(), kRows);
    EXPECT_EQ(rows.back().line, static_cast<int>(kRows) + 1);
    std::printf("read and checked in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}
