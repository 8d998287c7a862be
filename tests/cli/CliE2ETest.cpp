// corvian against a simulated plant inside the private test network: the
// program runs itself again under scripts/testnet, starts a corvian-sim per
// test and runs the corvian program as a child.

#include "CorvianRun.h"
#include "Fields.h"
#include "Hex.h"
#include "SimProcess.h"
#include "TestNetwork.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;

// Runs the command-line program as a child process and judges it from two sides: by its exit code
// and printed text, and by the state the simulator reports afterwards. A test starts the plant,
// which saves a first snapshot in m_before, then runs commands, fetches a new snapshot and
// compares the parameter blocks and request counters of the two. Controllers are addressed by
// their index in the plant, so the order of the configuration ties the tests together. The last
// two tests take their commands from the README and the manual page instead, and run them through
// a shell in the test's folder.
constexpr int kDevices = 6;
// Both the simulated controllers and the password file take this value. Several tests also search
// the output for it, so it must be a text that no ordinary message contains.
constexpr const char* kPassword = "s3cret";
// The plant: full and compact controllers, MAC addresses the page accepts;
// the fifth keeps another password, the sixth reports another OEM code.
constexpr int kOtherPassword = 4;
// Searches with the default factory code do not list this one, which is why many expected counts
// are kDevices - 1.
constexpr int kForeign = 5;

// The index decides everything about a controller: even ones are family 0 (full) and odd ones
// family 1 (compact). The last MAC byte is index + 1, so index 3 is compact and ends in 04. Tests
// rely on this parity when they choose fields, because tcp.port is set on full controllers and
// keepalive on compact ones.
json PlantConfig() {
    json plant = json::array();
    for (int i = 0; i < kDevices; ++i) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02-43-56-1A-2B-%02X", i + 1);
        json device = {{"family", i % 2}, {"mac", mac}, {"user", "admin"}, {"password", kPassword}};
        if (i == kOtherPassword)
            device["password"] = "other";
        if (i == kForeign)
            device["oem"] = 1;
        plant.push_back(device);
    }
    return plant;
}

// Turns the hexadecimal block of a state entry into named values, with the decoder chosen by the
// entry's family. Hexadecimal that does not decode ends in an exception from value(), so a test
// cannot go on with a made-up block.
CBlockValues BlockOf(const json& device) {
    const auto bytes = FromHex(device["block"].get<std::string>()).value();
    if (device["family"] == 0)
        return CBlockValues(DecodeFullBlock(bytes));
    return CBlockValues(DecodeCompactBlock(bytes));
}

// Compares decoded blocks by field name, so a test can state the complete set of changes. An
// unexpected extra field then fails the test just as a missing one does.
std::set<std::string> ChangedFields(const json& before, const json& after) {
    std::set<std::string> names;
    for (const auto& change : BlockOf(before).ChangesTo(BlockOf(after)))
        names.insert(change.name);
    return names;
}

// Searches on from one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The parts counted here cannot overlap themselves, so for them the result is the
// plain number of occurrences.
size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The requests of one kind all controllers of a state got.
uint64_t Requests(const json& devices, const char* kind) {
    uint64_t total = 0;
    for (const json& device : devices)
        total += device["counts"][kind].get<uint64_t>();
    return total;
}

// Gives each test a folder and a simulator of its own. The plant does not start in SetUp, because
// tests differ in how they adjust it; CpuId and m_before are usable only after the start.
class CliE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to
        // be a writable string and holds the real path afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvian-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // The plant's password has no line end, and logins with this file are expected to succeed,
        // so the newline written here must not count as part of the password.
        m_passwordFile = WriteFile("password", std::string(kPassword) + "\n");
        chmod(m_passwordFile.c_str(), 0600);
    }
    void TearDown() override {
        // The overload with an error code keeps a failed cleanup from throwing out of the test. A
        // symbolic link in the folder is removed as a link, so the examples folder that the
        // documentation tests link to keeps its files.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    // The stream is a temporary that is closed at the end of its statement, so the text is on disk
    // before the path is handed to a child process. A file of the same name is replaced. Binary
    // mode keeps the bytes as given, which matters for the byte order mark one test writes.
    std::string WriteFile(const std::string& name, const std::string& text) {
        std::string path = m_folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The adjustment works on the configuration before it is written out, so the simulator starts
    // with it already in place. It is called before this method returns, so a lambda may capture
    // the test's locals by reference.
    void StartPlant(const std::function<void(json&)>& adjust = {}) {
        json plant = PlantConfig();
        if (adjust)
            adjust(plant);
        const std::string config = WriteFile("plant.json", plant.dump());
        std::string error;
        ASSERT_EQ(m_sim.Start({"--config", config, "--quiet"}, error), 0) << error;
        // Taken after the start and before any command, this is the baseline for every "nothing
        // written" check. It has the simulator's own view, with CPU IDs, addresses and counters
        // that the configuration does not set.
        m_before = State();
    }

    // Asks the simulator anew on each call and returns a copy, so a snapshot kept by a test does
    // not move with later commands. Calling it before and after a command gives two independent
    // states to compare.
    json State() {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"];
    }

    // Reads the first snapshot, so the ID stays the same through a test whatever is written later.
    // It returns a new string on each call.
    std::string CpuId(int device) const { return m_before[device]["cpuId"].get<std::string>(); }

    // A command that logs in, with the plant's user and the password file.
    std::vector<std::string> LoginArgs(std::vector<std::string> args) const {
        // The login options go after the command's own arguments. Tests that need other
        // credentials, or none, pass their arguments to Run directly.
        args.insert(args.end(), {"--user", "admin", "--password-file", m_passwordFile});
        return args;
    }

    // corvian in this test's folder, so that its log lands there.
    CorvianRun Run(const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        return RunCorvian(args, environment, m_folder);
    }

    // Joins all log files of this test's folder. Directory order is unspecified, so the counts
    // made on the result must not depend on which file comes first. Without a log file the text is
    // empty.
    std::string LogText() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
            if (entry.path().filename().string().starts_with("Log(corvian)")) {
                std::ifstream file(entry.path(), std::ios::binary);
                text.append(std::istreambuf_iterator<char>(file), {});
            }
        }
        return text;
    }

    std::string m_folder;
    std::string m_passwordFile;
    CSimProcess m_sim;
    // The state right after the start, indexed like the plant. Tests leave it alone and hold later
    // states against it.
    json m_before;
};

TEST_F(CliE2ETest, SearchListsExactlyThePlantAsJsonAndCsv) {
    StartPlant();
    // Here the adapter is named explicitly; the two searches further down leave it out and have to
    // find the plant all the same.
    const CorvianRun run = Run({"--adapter", std::getenv("TESTNET_CLIENT"), "search", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json listed = json::parse(run.out); // nothing but JSON on standard output
    // Of six controllers five are expected, as the one with the other OEM code has to stay out.
    // This size, the lookup of each entry in the plant and the count of distinct IDs below
    // together prove that the list is exact: none missing, none foreign, none twice.
    ASSERT_EQ(listed.size(), static_cast<size_t>(kDevices - 1)) << run.out;
    std::set<std::string> seen;
    for (const json& entry : listed) {
        const std::string cpuId = entry["cpuId"]["text"];
        seen.insert(cpuId);
        const auto device =
            std::ranges::find_if(m_before, [&](const json& d) { return d["cpuId"] == cpuId; });
        ASSERT_NE(device, m_before.end()) << cpuId;
        EXPECT_NE((*device)["oem"], 1) << "another OEM's controller is not listed";
        // Comparing with the bytes of the shown text works because these IDs are plain ASCII,
        // where text and wire bytes are the same. The next test covers IDs for which they differ.
        EXPECT_EQ(entry["cpuId"]["hex"],
                  ToHex(std::span(reinterpret_cast<const uint8_t*>(cpuId.data()), cpuId.size())));
        EXPECT_EQ(entry["name"]["text"], (*device)["name"]);
        EXPECT_EQ(entry["ip"], (*device)["address"]);
        EXPECT_EQ(entry["mac"], (*device)["mac"]);
        EXPECT_EQ(entry["family"], (*device)["family"] == 0 ? "full" : "compact");
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kDevices - 1)) << "each controller once";

    // Another factory's code lists exactly the other OEM's controller.
    const CorvianRun other = Run({"--factory", "trv", "search", "--json"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    const json foreign = json::parse(other.out);
    ASSERT_EQ(foreign.size(), 1u) << other.out;
    EXPECT_EQ(foreign[0]["cpuId"]["text"], CpuId(kForeign));

    const CorvianRun csv = Run({"search", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_TRUE(csv.out.starts_with("index,name,name_hex,ip,mac,cpuId,cpu_id_hex,family\n"));
    // One header line and five rows make six line ends, which happens to equal kDevices.
    EXPECT_EQ(Count(csv.out, "\n"), static_cast<size_t>(kDevices)) << csv.out;
    // The commas on both sides make this match a whole cell, so an ID that is merely part of
    // another cell does not count.
    for (const std::string& cpuId : seen)
        EXPECT_EQ(Count(csv.out, "," + cpuId + ","), 1u) << cpuId;
}

TEST_F(CliE2ETest, GbkTextsShowAsTextAndHexAndNameTheirController) {
    // The fourth controller's CPU ID and name are GBK bytes: "中文04", "车间".
    const std::string cpuIdHex = "D6D0CEC43034";
    // Both texts are given as hexadecimal because their GBK bytes are not valid UTF-8 and could
    // not stand in a JSON string. In the ID, D6D0 and CEC4 are the two Chinese characters and 30
    // 34 the digits 04.
    StartPlant([&](json& plant) {
        plant[3]["cpuIdHex"] = cpuIdHex;
        plant[3]["nameHex"] = "B3B5BCE4";
    });
    const CorvianRun run = Run({"search", "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json listed = json::parse(run.out);
    // The entry is looked up by its hexadecimal form, which does not depend on the decoding that
    // the following checks examine.
    const auto entry =
        std::ranges::find_if(listed, [&](const json& e) { return e["cpuId"]["hex"] == cpuIdHex; });
    ASSERT_NE(entry, listed.end()) << run.out;
    EXPECT_EQ((*entry)["cpuId"]["text"], "中文04");
    EXPECT_EQ((*entry)["name"]["text"], "车间");
    EXPECT_EQ((*entry)["name"]["hex"], "B3B5BCE4");

    const CorvianRun table = Run({"search"});
    EXPECT_NE(table.out.find("车间"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("中文04 (hex:" + cpuIdHex + ")"), std::string::npos) << table.out;

    // The same controller must be found by its raw bytes and by the text shown to people. The
    // second form needs the typed UTF-8 matched with the GBK bytes on the wire.
    for (const std::string& given : {"hex:" + cpuIdHex, std::string("中文04")}) {
        const CorvianRun show = Run(LoginArgs({"show", given, "--json"}));
        ASSERT_EQ(show.exitCode, 0) << given << show.err;
        EXPECT_EQ(json::parse(show.out)["cpuId"]["hex"], cpuIdHex) << given;
    }
    const CorvianRun set = Run(LoginArgs({"set", "中文04", "keepalive=40"}));
    ASSERT_EQ(set.exitCode, 0) << set.out << set.err;
    EXPECT_EQ(BlockOf(State()[3]).Get("keepalive"), "40");
}

TEST_F(CliE2ETest, TwoRunsSideBySideBothSeeThePlant) {
    StartPlant();
    CorvianRun first, second;
    // The thread only fills second and the main thread only fills first, and nothing reads second
    // before join. The checks come after that, so no assertion runs on the second thread.
    std::thread other([&] { second = RunCorvian({"search", "--json"}, {}, m_folder); });
    first = Run({"search", "--json"});
    other.join();
    ASSERT_EQ(first.exitCode, 0) << first.err;
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(json::parse(first.out).size(), static_cast<size_t>(kDevices - 1));
    EXPECT_EQ(json::parse(second.out).size(), static_cast<size_t>(kDevices - 1));
}

TEST_F(CliE2ETest, ShowPrintsTheStoredValuesOfBothFamilies) {
    // Only the first controller gets a block of its own; the second shows whatever the simulator
    // gave it. The MAC in the block repeats the one PlantConfig sets for index 0, so the two do
    // not contradict each other.
    StartPlant([](json& plant) {
        // A stored block that is not the page default.
        EthernetParams full;
        full.ip = {10, 1, 2, 3};
        full.tcpServer = true;
        full.tcpPort = 8100;
        full.tcpKeepAlive = 42;
        full.targets[6].enabled = true;
        full.mac = {0x02, 0x43, 0x56, 0x1A, 0x2B, 0x01};
        plant[0]["block"] = ToHex(EncodeBlock(full));
    });
    for (const int device : {0, 1}) {
        const CorvianRun run = Run(LoginArgs({"show", CpuId(device), "--json"}));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json shown = json::parse(run.out);
        EXPECT_EQ(shown["cpuId"]["text"], CpuId(device));
        const CBlockValues stored = BlockOf(m_before[device]);
        // With equal sizes, the loop over the stored names also rules out surplus fields in the
        // output.
        ASSERT_EQ(shown["fields"].size(), stored.Values().size());
        for (const FieldValue& field : stored.Values()) {
            const json& value = shown["fields"][field.name];
            // The JSON output has typed values while the decoded block has texts, so they are
            // brought to one form first: true becomes "on", the number 42 becomes "42", and a
            // string stays as it is.
            const std::string text = value.is_boolean()  ? (value.get<bool>() ? "on" : "off")
                                     : value.is_number() ? std::to_string(value.get<uint64_t>())
                                                         : value.get<std::string>();
            EXPECT_EQ(text, field.value) << device << " " << field.name;
        }
    }
    // Makes sure that the adjusted block really reached the simulator; otherwise the loop above
    // could have compared nothing but defaults.
    EXPECT_EQ(BlockOf(m_before[0]).Get("tcp.keepalive"), "42");
    const json after = State();
    EXPECT_EQ(after[0]["loggedIn"].size(), 0u) << "show logs out";
    EXPECT_EQ(after[0]["block"], m_before[0]["block"]) << "show writes nothing";
}

TEST_F(CliE2ETest, SetChangesExactlyTheNamedFields) {
    StartPlant();
    // The two CpuId calls make two separate strings, one giving the address and one the length.
    // Both live until the end of this full expression, so the bytes are still there when ToHex
    // reads them.
    const std::string hexId =
        "hex:" +
        ToHex(std::span(reinterpret_cast<const uint8_t*>(CpuId(0).data()), CpuId(0).size()));
    const CorvianRun run =
        Run(LoginArgs({"set", hexId, "ip=10.20.30.40", "gateway=10.20.30.1", "tcp.port=8010",
                       "target2.enabled=on", "tcp.keepalive=20"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Said before writing: the keep-alive of a server that is off is written as 0.
    const size_t note = run.out.find("note: tcp.keepalive=20");
    ASSERT_NE(note, std::string::npos) << run.out;
    EXPECT_LT(note, run.out.find("written and read back")) << run.out;

    const json after = State();
    // Five fields were given but four changed. The keep-alive of 20 is not among them, because the
    // TCP server is off and the stored value stays what it was.
    EXPECT_EQ(ChangedFields(m_before[0], after[0]),
              (std::set<std::string>{"ip", "gateway", "tcp.port", "target2.enabled"}));
    EXPECT_EQ(BlockOf(after[0]).Get("ip"), "10.20.30.40");
    for (int device = 1; device < kDevices; ++device)
        EXPECT_EQ(after[device]["block"], m_before[device]["block"]) << device;
    EXPECT_EQ(after[0]["loggedIn"].size(), 0u) << "set logs out";

    // The same again changes nothing and writes nothing.
    const uint64_t transmits = after[0]["counts"]["transmit"];
    const CorvianRun again = Run(LoginArgs({"set", CpuId(0), "ip=10.20.30.40"}));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("already right"), std::string::npos) << again.out;
    EXPECT_EQ(State()[0]["counts"]["transmit"], transmits + 1) << "one read, no write";
}

// A plant as corvian-sim makes it, without a config: changing an address and
// writing works on both families; the refusals stay a typed value away.
TEST_F(CliE2ETest, ADefaultPlantIsWrittenAsItComes) {
    std::string error;
    ASSERT_EQ(
        m_sim.Start({"--devices", "2", "--family", "mixed", "--password", kPassword, "--quiet"},
                    error),
        0)
        << error;
    m_before = State();
    const struct {
        int device;
        const char* field;
        const char* ip;
    } writes[] = {{0, "ip=192.169.0.77", "192.169.0.77"}, {1, "ip=192.168.0.78", "192.168.0.78"}};
    for (const auto& write : writes) {
        const CorvianRun run = Run(LoginArgs({"set", CpuId(write.device), write.field}));
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(BlockOf(State()[write.device]).Get("ip"), write.ip);
    }
    for (const char* refused : {"tcp.port=8001", "mac=02-43-56-00-01-01"}) {
        const CorvianRun run = Run(LoginArgs({"set", CpuId(0), refused}));
        EXPECT_EQ(run.exitCode, 2) << refused << run.out << run.err; // as apply refuses it
    }
}

TEST_F(CliE2ETest, SetRefusesWhatThePageRefusesWithItsMessage) {
    StartPlant([](json& plant) { plant[2]["mac"] = "02-43-56-00-2B-03"; });
    struct Case {
        int device;
        std::vector<std::string> fields;
        std::string message;
    };
    const Case cases[] = {
        {0,
         {"ip=192.169.0.9", "tcp.port=8001"},
         "The port: 8001 is used by PLC internally, please change to another!"},
        {0,
         {"tcp.port=8002", "web.port=8002"},
         "The TCP port and the WEB port must not be the same, otherwise the PLC will not work!"},
        {0, {"mac=00-1A-2B-3C-4D-5E", "tcp.port=8010"}, "MAC address ERROR!"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"set", CpuId(c.device)};
        args.insert(args.end(), c.fields.begin(), c.fields.end());
        const CorvianRun run = Run(LoginArgs(args));
        EXPECT_EQ(run.exitCode, 2) << c.message; // refused by a rule, as apply refuses it
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(CpuId(c.device)), std::string::npos) << "names the controller";
    }
    const json after = State();
    for (int device = 0; device < kDevices; ++device)
        EXPECT_EQ(after[device]["block"], m_before[device]["block"]) << "nothing written";

    // A MAC the controller holds already breaks no rule of the write: a warning names it.
    const CorvianRun held = Run(LoginArgs({"set", CpuId(2), "tcp.port=8010"}));
    EXPECT_EQ(held.exitCode, 0) << held.out << held.err;
    EXPECT_NE(held.out.find("warning: MAC address ERROR! (mac 02-43-56-00-2B-03) (the controller "
                            "holds it already: left as it is)"),
              std::string::npos)
        << held.out;
    EXPECT_EQ(BlockOf(State()[2]).Get("tcp.port"), "8010");
    EXPECT_EQ(BlockOf(State()[2]).Get("mac"), "02-43-56-00-2B-03");

    // Usage errors are told apart from refusals.
    EXPECT_EQ(Run(LoginArgs({"set", CpuId(0), "nosuchfield=1"})).exitCode, 2);
    EXPECT_EQ(Run(LoginArgs({"set", CpuId(0), "tcp.port"})).exitCode, 2);
    EXPECT_EQ(Run({"set", CpuId(0), "ip=10.0.0.1", "--user", "admin"}).exitCode, 2)
        << "no password source and no terminal";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"show", CpuId(0), "--user", "admin", "--password", "hunter2"},
          std::vector<std::string>{"show", CpuId(0), "--user", "admin", "--password=hunter2"}}) {
        const CorvianRun typed = Run(args);
        EXPECT_EQ(typed.exitCode, 2);
        EXPECT_NE(typed.err.find("never a command-line argument"), std::string::npos) << typed.err;
        EXPECT_EQ(typed.err.find("hunter2"), std::string::npos) << "not echoed";
    }
    const CorvianRun range = Run(LoginArgs({"set", CpuId(1), "keepalive=61"}));
    EXPECT_EQ(range.exitCode, 2);
    EXPECT_NE(range.err.find("keepalive=61: takes a whole number from 5 to 60"), std::string::npos)
        << range.err;
}

TEST_F(CliE2ETest, ApplyReachesTheMixedPlanThenFindsEverythingRight) {
    // One table serves both families. An empty cell leaves its field alone, so full controllers
    // get a port while compact ones get keepalive and socket2.enabled. The row for index 0 ends in
    // two empty cells for the two fields that it does not set.
    StartPlant();
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway,tcp.port,keepalive,socket2.enabled\n" + CpuId(0) +
                                  ",10.0.1.1,10.0.1.254,8010,,\n" + CpuId(1) +
                                  ",10.0.1.2,10.0.1.254,,30,on\n" + CpuId(2) +
                                  ",10.0.1.3,10.0.1.254,8010,,\n" + CpuId(3) +
                                  ",10.0.1.4,10.0.1.254,,30,on\n");
    // The dry run has to come first, while all four still differ from the plan; after the real run
    // it would find nothing to change.
    const CorvianRun dry = Run(LoginArgs({"apply", plan, "--dry-run"}));
    ASSERT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("summary: 4 to change, 0 already right, 0 failed, 0 missing"),
              std::string::npos)
        << dry.out;
    EXPECT_NE(dry.out.find("ip: 192.169.0.201 -> 10.0.1.1"), std::string::npos) << dry.out;
    json state = State();
    for (int device = 0; device < kDevices; ++device)
        EXPECT_EQ(state[device]["block"], m_before[device]["block"]) << "a dry run writes nothing";

    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes"}));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("summary: 4 changed, 0 already right, 0 failed, 0 missing"),
              std::string::npos)
        << run.out;
    state = State();
    // The loop covers the four planned controllers, whose addresses end in index + 1. Even indexes
    // are full and odd ones compact, and the exact set of changes is checked for each family.
    for (int device = 0; device < 4; ++device) {
        const CBlockValues block = BlockOf(state[device]);
        EXPECT_EQ(block.Get("ip"), "10.0.1." + std::to_string(device + 1));
        EXPECT_EQ(block.Get("gateway"), "10.0.1.254");
        if (device % 2 == 0) {
            EXPECT_EQ(ChangedFields(m_before[device], state[device]),
                      (std::set<std::string>{"ip", "gateway", "tcp.port"}));
        } else {
            EXPECT_EQ(ChangedFields(m_before[device], state[device]),
                      (std::set<std::string>{"ip", "gateway", "keepalive", "socket2.enabled"}));
        }
    }
    EXPECT_EQ(state[4]["block"], m_before[4]["block"]) << "not in the plan";

    const CorvianRun again = Run(LoginArgs({"apply", plan, "--yes"}));
    ASSERT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("summary: 0 changed, 4 already right, 0 failed, 0 missing"),
              std::string::npos)
        << again.out;
    const json last = State();
    for (int device = 0; device < 4; ++device) {
        EXPECT_EQ(last[device]["block"], state[device]["block"]);
        // Compared with the state after the first apply, not with m_before, whose counters lack
        // the reads and writes made since. One more request is the read that found everything
        // right.
        EXPECT_EQ(last[device]["counts"]["transmit"],
                  state[device]["counts"]["transmit"].get<int>() + 1)
            << "one read, no write";
    }
}

TEST_F(CliE2ETest, ApplyReportsMissingAndRefusedControllersAndGoesOn) {
    StartPlant();
    const std::string plan = WriteFile(
        "plan.json",
        json::array(
            {{{"cpuId", CpuId(4)}, {"ip", "10.0.2.5"}, {"gateway", "0.0.0.0"}, {"tcp.port", 8010}},
             {{"cpuId", "NOSUCHCONTROLLER"}, {"ip", "10.0.2.9"}},
             {{"cpuId", CpuId(1)}, {"ip", "10.0.2.2"}, {"gateway", "10.0.2.1"}, {"dhcp", true}},
             {{"cpuId", CpuId(5)}, {"ip", "10.0.2.6"}}})
            .dump());
    const CorvianRun refused = Run(LoginArgs({"apply", plan, "--yes"}));
    EXPECT_EQ(refused.exitCode, 1) << refused.out << refused.err;
    EXPECT_NE(refused.err.find("the plan is refused: 2 controllers of the plan did not answer"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(Requests(State(), "login"), 0u) << "refused before any login";
    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes", "--allow-missing"}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("summary: 1 changed, 0 already right, 1 failed, 2 missing"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("missing  NOSUCHCONTROLLER"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("missing  " + CpuId(5)), std::string::npos) << "another OEM's";
    const size_t failed = run.out.find("failed   ");
    ASSERT_NE(failed, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(CpuId(4), failed), std::string::npos);
    EXPECT_NE(run.out.find("login refused: Password Error!", failed), std::string::npos);
    const json state = State();
    EXPECT_EQ(BlockOf(state[1]).Get("ip"), "10.0.2.2") << "the one after a failure is done";
    EXPECT_EQ(state[4]["block"], m_before[4]["block"]);

    // With its own credentials from a file, the fifth is reached as well.
    const std::string credentials =
        WriteFile("credentials.csv", "cpuId,user,password\n" + CpuId(4) + ",admin,other\n");
    const CorvianRun second =
        Run(LoginArgs({"apply", plan, "--yes", "--allow-missing", "--credentials", credentials}));
    EXPECT_EQ(second.exitCode, 1) << "still two missing";
    EXPECT_NE(second.out.find("summary: 1 changed, 1 already right, 0 failed, 2 missing"),
              std::string::npos)
        << second.out;
    EXPECT_EQ(BlockOf(State()[4]).Get("ip"), "10.0.2.5");
    EXPECT_EQ(second.out.find("other"), std::string::npos) << "no password is printed";
    EXPECT_EQ(second.err.find("other"), std::string::npos) << "no password is printed";
}

TEST_F(CliE2ETest, AControllerThatStopsAnsweringMidWriteIsNeverCountedDone) {
    StartPlant([](json& plant) { plant[2]["silentOnWrite"] = true; });
    // The controller that falls silent comes first in the plan, so the change of index 0 shows
    // that the run continues after a write without an answer.
    const std::string plan = WriteFile("plan.csv", "cpuId,ip,gateway,tcp.port\n" + CpuId(2) +
                                                       ",10.0.3.3,0.0.0.0,8010\n" + CpuId(0) +
                                                       ",10.0.3.1,0.0.0.0,8010\n");
    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes"}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("summary: 1 changed, 0 already right, 1 failed, 0 missing"),
              std::string::npos)
        << run.out;
    const size_t failed = run.out.find("failed   ");
    ASSERT_NE(failed, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(CpuId(2), failed), std::string::npos);
    EXPECT_NE(run.out.find("no answer to the write", failed), std::string::npos) << run.out;
    // PLC0003 is the name of index 2. The write may or may not have taken effect, so the output
    // must not claim a change.
    EXPECT_EQ(run.out.find("changed  " + std::string("PLC0003")), std::string::npos);
    const json state = State();
    // Confirms that the simulator really held back an answer; without this the failure could have
    // had another cause.
    EXPECT_GT(state[2]["counts"]["silenced"], 0);
    EXPECT_EQ(BlockOf(state[0]).Get("ip"), "10.0.3.1") << "the next controller is done";

    const CorvianRun set = Run(LoginArgs({"set", CpuId(2), "ip=10.0.3.3", "gateway=0.0.0.0"}));
    EXPECT_EQ(set.exitCode, 1) << "a silent controller is missing";
}

TEST_F(CliE2ETest, ThePasswordPromptDoesNotEcho) {
    // The password and the command reach the shell through environment variables, so neither needs
    // quoting inside the script text. With -e, script returns the exit code of the program it
    // runs, and /dev/null takes its recording. Its output joins both streams of the program, as
    // both go to the terminal.
    StartPlant();
    // script gives corvian a terminal; the password is typed a second after
    // the start, once the prompt has turned the echo off.
    const std::string command =
        std::string(CORVIAN_PROGRAM) + " show " + CpuId(0) + " --user admin --json";
    const CorvianRun run = RunProgram(
        "/bin/sh", {"-c", "(sleep 1; printf '%s\\n' \"$PW\") | script -qec \"$CMD\" /dev/null"},
        {{"PW", kPassword}, {"CMD", command}}, m_folder, std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Password: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"cpuId\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(kPassword), std::string::npos) << "not echoed: " << run.out;
}

TEST_F(CliE2ETest, OnATerminalApplyDrawsAProgressBar) {
    StartPlant();
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway,tcp.port\n" + CpuId(0) +
                                  ",10.0.4.1,0.0.0.0,8010\n" + CpuId(1) + ",10.0.4.2,0.0.0.0,\n");
    // The shell started by script splits this text at spaces, so it works only while the program
    // path and the test folder contain none.
    const std::string command = std::string(CORVIAN_PROGRAM) + " apply " + plan +
                                " --dry-run --user admin --password-file " + m_passwordFile;
    const CorvianRun run = RunProgram("/bin/sh", {"-c", "script -qec \"$CMD\" /dev/null"},
                                      {{"CMD", command}}, m_folder, std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // With two controllers the bar passes through 0/2, 1/2 and 2/2. The count is of finished ones,
    // so the first is named beside 0/2 while it is being worked on. The full bar is 30 characters
    // wide.
    EXPECT_NE(run.out.find("] 1/2"), std::string::npos) << run.out;
    // The controller in work is named on the line.
    EXPECT_NE(run.out.find("] 0/2 " + CpuId(0)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("] 1/2 " + CpuId(1)), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[" + std::string(30, '#') + "] 2/2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("summary: 2 to change"), std::string::npos) << run.out;

    // Without a terminal, no bar: a line per controller.
    const CorvianRun lines = Run(LoginArgs({"apply", plan, "--dry-run"}));
    EXPECT_EQ(lines.out.find("] 1/2"), std::string::npos) << lines.out;
    EXPECT_EQ(lines.err.find("] 1/2"), std::string::npos) << lines.err;
    // Each controller gets one line, and both differ from the plan, so the word has to appear
    // exactly twice.
    EXPECT_EQ(Count(lines.out, "differs  "), 2u) << lines.out;
}

TEST_F(CliE2ETest, OnATerminalTheSearchShowsItsProgressOnStandardError) {
    StartPlant();
    // Standard error on the terminal, standard output away from it.
    const std::string command = std::string(CORVIAN_PROGRAM) + " search --rounds 2 --json " +
                                "2>&1 >" + m_folder + "/listed.json";
    const CorvianRun run = RunProgram("/bin/sh", {"-c", "script -qec \"$CMD\" /dev/null"},
                                      {{"CMD", command}}, m_folder, std::chrono::seconds(60));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Each redraw starts with a carriage return that goes back to the start of the line, so
    // counting these beginnings counts the redraws.
    const size_t lines = Count(run.out, "\rsearching: ");
    EXPECT_GE(lines, 5u) << "redrawn while the search runs: " << run.out;
    // The escape sequence clears the rest of the line, so nothing of a longer earlier text
    // remains. The terminal turns the program's line end into \r\n, which is why both characters
    // are expected.
    EXPECT_NE(
        run.out.find("\rsearching: 2.0 s, " + std::to_string(kDevices - 1) + " answered\033[K\r\n"),
        std::string::npos)
        << "the last line stands, its count final: " << run.out;
    // A single line end means that the redraws all stayed on one line and only the last one closed
    // it.
    EXPECT_EQ(Count(run.out, "\n"), 1u) << run.out;
    std::ifstream listed(m_folder + "/listed.json");
    // Parsing without exceptions turns bad text into a discarded value, whose size is not five, so
    // broken output fails this check instead of throwing.
    EXPECT_EQ(json::parse(listed, nullptr, false).size(), static_cast<size_t>(kDevices - 1))
        << "standard output has the listing alone";

    // Without a terminal, standard error stays quiet.
    const CorvianRun plain = Run({"search", "--json"});
    ASSERT_EQ(plain.exitCode, 0);
    EXPECT_EQ(plain.err, "");
}

TEST_F(CliE2ETest, PasswdRebootAndTheLog) {
    StartPlant();
    const std::string newPassword = WriteFile("new-password", "n3w-pass\n");
    // The login proves the old credentials while the two new ones come from an option and a second
    // file. That file is written with a line end too, and the state below shows the password
    // stored without it.
    const CorvianRun passwd = Run(LoginArgs({"--log", "passwd", CpuId(1), "--new-user", "operator",
                                             "--new-password-file", newPassword}));
    ASSERT_EQ(passwd.exitCode, 0) << passwd.out << passwd.err;
    json state = State();
    EXPECT_EQ(state[1]["user"], "operator");
    EXPECT_EQ(state[1]["password"], "n3w-pass");
    // The log's console copy is on standard error; neither stream shows a password.
    EXPECT_NE(passwd.err.find("设置用户名密码: "), std::string::npos) << passwd.err;
    for (const std::string& secret : {std::string(kPassword), std::string("n3w-pass")}) {
        EXPECT_EQ(passwd.out.find(secret), std::string::npos);
        EXPECT_EQ(passwd.err.find(secret), std::string::npos);
    }

    // The log file has the module's lines, the credentials masked.
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "登录到设备: "), 1u) << log;
    EXPECT_EQ(Count(log, "设置用户名密码: "), 1u) << log;
    EXPECT_EQ(Count(log, "CMD_LOGIN: 用户名密码正确"), 1u) << log;
    // Masked: the login's user and password and checksum, the change's four
    // texts and checksum.
    EXPECT_EQ(Count(log, "** "), (5u + 6u + 2u) + (5u + 6u + 8u + 8u + 2u)) << log;
    EXPECT_EQ(Run({"search", "--json"}).exitCode, 0);
    EXPECT_EQ(LogText(), log) << "no log without --log";

    // Taken after the password change, whose own logout is thus not counted. The refused attempt
    // adds nothing, so the accepted reboot has to account for the one extra request.
    const uint64_t logouts = state[1]["counts"]["logoutReset"];
    const CorvianRun oldLogin = Run(LoginArgs({"reboot", CpuId(1)}));
    EXPECT_EQ(oldLogin.exitCode, 1);
    EXPECT_NE(oldLogin.err.find("Username Error!"), std::string::npos) << oldLogin.err;

    // Here the password comes from the environment, the one password source that the other tests
    // do not use.
    const CorvianRun reboot =
        Run({"reboot", CpuId(1), "--user", "operator"}, {{"CORVIAN_PASSWORD", "n3w-pass"}});
    ASSERT_EQ(reboot.exitCode, 0) << reboot.err;
    state = State();
    EXPECT_EQ(state[1]["counts"]["logoutReset"], logouts + 1) << "the refused login sent none";
    EXPECT_EQ(state[1]["loggedIn"].size(), 0u);
}

TEST_F(CliE2ETest, ApplyAndSetReportAsOneJsonDocument) {
    StartPlant();
    const std::string plan = WriteFile(
        "plan.csv", "cpuId,ip,gateway,tcp.port,tcp.keepalive\n" + CpuId(0) +
                        ",10.0.5.1,10.0.5.254,8010,\n" + CpuId(4) + ",10.0.5.5,10.0.5.254,,\n" +
                        CpuId(2) + ",,,,30\nNOSUCHCONTROLLER,10.0.5.9,10.0.5.254,,\n");
    const CorvianRun dry =
        Run(LoginArgs({"apply", plan, "--dry-run", "--json", "--allow-missing"}));
    ASSERT_EQ(dry.exitCode, 1) << dry.out << dry.err;
    const json planned = json::parse(dry.out); // nothing but the document on standard output
    EXPECT_EQ(planned["dryRun"], true);
    ASSERT_EQ(planned["controllers"].size(), 4u) << dry.out;
    const json& first = planned["controllers"][0];
    EXPECT_EQ(first["outcome"], "would-change");
    EXPECT_EQ(first["cpuId"]["text"], CpuId(0));
    EXPECT_EQ(first["cpuId"]["hex"],
              ToHex(std::span(reinterpret_cast<const uint8_t*>(CpuId(0).data()), CpuId(0).size())));
    EXPECT_NE(first["label"].get<std::string>().find("PLC0001"), std::string::npos);
    EXPECT_EQ(first["changes"][0],
              (json{{"field", "ip"}, {"before", "192.169.0.201"}, {"after", "10.0.5.1"}}));
    EXPECT_TRUE(first["error"].is_null());
    EXPECT_EQ(planned["controllers"][1]["outcome"], "failed");
    EXPECT_NE(planned["controllers"][1]["error"].get<std::string>().find("Password Error!"),
              std::string::npos);
    // Its TCP server is off: the keep-alive cannot be held, never "already right".
    EXPECT_EQ(planned["controllers"][2]["outcome"], "failed");
    EXPECT_NE(planned["controllers"][2]["error"].get<std::string>().find(
                  "tcp.keepalive=30 cannot be held"),
              std::string::npos)
        << planned["controllers"][2];
    EXPECT_EQ(planned["controllers"][3]["outcome"], "missing");
    EXPECT_EQ(planned["summary"], (json{{"changed", 0},
                                        {"wouldChange", 1},
                                        {"alreadyRight", 0},
                                        {"failed", 2},
                                        {"missing", 1}}));
    EXPECT_NE(dry.err.find("summary: 1 to change"), std::string::npos) << "the lines on stderr";
    json state = State();
    for (int device = 0; device < kDevices; ++device)
        EXPECT_EQ(state[device]["block"], m_before[device]["block"]) << device;

    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes", "--json", "--allow-missing"}));
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const json applied = json::parse(run.out);
    EXPECT_EQ(applied["dryRun"], false);
    EXPECT_EQ(applied["controllers"][0]["outcome"], "changed");
    EXPECT_EQ(applied["summary"]["changed"], 1);
    EXPECT_EQ(BlockOf(State()[0]).Get("ip"), "10.0.5.1");
    EXPECT_EQ(State()[2]["block"], m_before[2]["block"]) << "the failed one is not written";

    // set: a dry run writes nothing, then the change, then nothing to do.
    const uint64_t transmits = State()[1]["counts"]["transmit"];
    const CorvianRun check =
        Run(LoginArgs({"set", CpuId(1), "keepalive=40", "--dry-run", "--json"}));
    ASSERT_EQ(check.exitCode, 0) << check.err;
    const json checked = json::parse(check.out);
    EXPECT_EQ(checked["dryRun"], true);
    EXPECT_EQ(checked["controllers"][0]["outcome"], "would-change");
    EXPECT_EQ(checked["controllers"][0]["changes"][0],
              (json{{"field", "keepalive"}, {"before", "5"}, {"after", "40"}}));
    EXPECT_EQ(State()[1]["counts"]["transmit"], transmits + 1) << "a read and no write";
    const CorvianRun set = Run(LoginArgs({"set", CpuId(1), "keepalive=40", "--json"}));
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(json::parse(set.out)["controllers"][0]["outcome"], "changed");
    EXPECT_EQ(BlockOf(State()[1]).Get("keepalive"), "40");
    const CorvianRun again = Run(LoginArgs({"set", CpuId(1), "keepalive=40", "--json"}));
    EXPECT_EQ(json::parse(again.out)["summary"]["alreadyRight"], 1) << again.out;
    const CorvianRun none = Run(LoginArgs({"set", "NOSUCH", "keepalive=40", "--json"}));
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(json::parse(none.out)["controllers"][0]["outcome"], "missing") << none.out;
}

TEST_F(CliE2ETest, ARefusedPlanNamesEveryFaultAndSendsNoLogin) {
    StartPlant();
    // The byte order mark is a literal of its own because a hexadecimal escape takes in every
    // hexadecimal digit that follows, and the c of cpuId is one. The table is also separated by
    // semicolons, so the test covers that form of CSV as well.
    const std::string plan = WriteFile(
        "plan.csv", "\xEF\xBB\xBF"
                    "cpuId;ip;mask;gateway;tcp.enabled;tcp.keepalive\n" +
                        CpuId(0) + ";10.0.6.300;;;;\n" + CpuId(2) +
                        ";10.0.6.3;255.255.255.0;10.0.7.1;;\n" + CpuId(1) + ";10.0.6.3;;;;\n" +
                        CpuId(4) + ";;;;off;30\n" + CpuId(3) + ";10.0.6.4\n");
    // The same plan is refused in both output forms. The messages go to standard error each time,
    // and standard output has either the JSON document or nothing at all.
    for (const bool asJson : {false, true}) {
        std::vector<std::string> args = {"apply", plan, "--yes"};
        if (asJson)
            args.emplace_back("--json");
        const CorvianRun run = Run(LoginArgs(args));
        ASSERT_EQ(run.exitCode, 2) << run.out << run.err;
        const std::string& name = plan;
        for (const std::string& fault :
             {name + ", line 2, ip: ip=10.0.6.300: takes an IPv4 address",
              name + ", line 3, gateway: gateway 10.0.7.1 lies outside the local subnet",
              name + ", line 4, ip: the IP address 10.0.6.3 is planned for " + CpuId(2) +
                  " on line 3 too",
              name + ", line 5, tcp.keepalive: tcp.keepalive=30 cannot be held",
              name + ", line 6: fewer cells than the first row names"})
            EXPECT_NE(run.err.find(fault), std::string::npos) << fault << "\n" << run.err;
        if (asJson) {
            const json refused = json::parse(run.out);
            ASSERT_EQ(refused["planErrors"].size(), 5u) << run.out;
            EXPECT_EQ(refused["planErrors"][1],
                      (json{{"file", plan},
                            {"line", 3},
                            {"field", "gateway"},
                            {"message", "gateway 10.0.7.1 lies outside the local subnet (0.0.0.0 "
                                        "means no gateway)"}}));
            // The list is present but empty, so a reader of the document can go through it without
            // first asking whether the plan was refused.
            EXPECT_EQ(refused["controllers"], json::array());
        } else {
            EXPECT_TRUE(run.out.empty()) << run.out;
        }
    }
    const json state = State();
    // A refusal has to come before the first login, so no controller is changed by the good rows
    // of a faulty plan. Searching is allowed, and the last check shows that the simulator was
    // indeed reached.
    EXPECT_EQ(Requests(state, "login"), 0u) << "nothing but the search went out";
    EXPECT_EQ(Requests(state, "transmit"), 0u);
    EXPECT_GT(Requests(state, "search"), 0u);
}

TEST_F(CliE2ETest, APlannedAddressHeldByAControllerOutsideThePlanIsRefused) {
    StartPlant();
    // The address in use by index 1 is planned for index 3. The plan alone shows no conflict,
    // which comes to light only when the search answers are compared with it.
    const std::string held = m_before[1]["address"];
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(3) + "," + held + ",0.0.0.0\n");
    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes"}));
    ASSERT_EQ(run.exitCode, 2) << run.out << run.err;
    EXPECT_NE(run.err.find("line 2, ip: the IP address " + held + " is held by PLC0002 (CPU ID " +
                           CpuId(1) + "), which answered the search and is not in the plan"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(Requests(State(), "login"), 0u);

    // The option lifts just this refusal, and the same plan then goes through and is written.
    const CorvianRun allowed = Run(LoginArgs({"apply", plan, "--yes", "--allow-duplicate-ip"}));
    ASSERT_EQ(allowed.exitCode, 0) << allowed.out << allowed.err;
    EXPECT_EQ(BlockOf(State()[3]).Get("ip"), held);
}

TEST_F(CliE2ETest, AnExportAppliesBackWithoutAWrite) {
    StartPlant([](json& plant) {
        // Settings unlike the defaults, each controller at an address of its own.
        for (size_t i = 0; i < plant.size(); ++i) {
            const bool full = plant[i]["family"] == 0;
            CBlockValues block =
                full ? CBlockValues(EthernetParams{}) : CBlockValues(EthernetParamsCompact{});
            std::vector<FieldValue> values = {{"ip", "10.0.8." + std::to_string(i + 1)}};
            // The TCP server is switched on along with its keep-alive of 40, because the
            // keep-alive of a server that is off is not kept. The MAC repeats the one in the
            // plant's configuration.
            if (full)
                values.insert(values.end(), {{"gateway", "10.0.8.254"},
                                             {"mac", plant[i]["mac"]},
                                             {"tcp.enabled", "on"},
                                             {"tcp.port", std::to_string(8100 + i)},
                                             {"tcp.keepalive", "40"},
                                             {"tcp.maxclients", "2"},
                                             {"target2.enabled", "on"},
                                             {"target2.ip", "10.0.8.100"}});
            else
                values.insert(values.end(), {{"gateway", "0.0.0.0"},
                                             {"keepalive", "33"},
                                             {"socket2.enabled", "on"},
                                             {"socket2.destip", "10.0.8.100"}});
            // Set returns an empty text when it accepts a value and a message otherwise, so a
            // value that breaks a rule is named here and not discovered later as a difference.
            for (const FieldValue& value : values)
                ASSERT_EQ(block.Set(value.name, value.value), "") << value.name;
            plant[i]["block"] = ToHex(block.EncodedBlock());
        }
    });
    const std::string credentials = WriteFile(
        "credentials.csv", "cpuId;user;password\n" + CpuId(kOtherPassword) + ";admin;other\n");
    for (const char* format : {"--csv", "--json"}) {
        const CorvianRun exported =
            Run(LoginArgs({"export", format, "--credentials", credentials}));
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        // The third character of the option tells the formats apart, c for --csv and j for --json,
        // and gives the file the matching ending.
        const std::string plan =
            WriteFile(std::string("export") + (format[2] == 'c' ? ".csv" : ".json"), exported.out);
        // Taken after the export, which reads the controllers and so raises the same counter. An
        // earlier snapshot would make the difference larger than the one read that is allowed
        // below.
        const json before = State();
        const CorvianRun applied =
            Run(LoginArgs({"apply", plan, "--yes", "--json", "--credentials", credentials}));
        ASSERT_EQ(applied.exitCode, 0) << exported.out << applied.err;
        const json result = json::parse(applied.out);
        EXPECT_EQ(result["summary"]["changed"], 0) << applied.out;
        // Five are already right: the export leaves out the controller with the other OEM code,
        // and the credentials file opens the one with the other password.
        EXPECT_EQ(result["summary"]["alreadyRight"], kDevices - 1) << applied.out;
        const json after = State();
        for (int device = 0; device < kDevices - 1; ++device) {
            EXPECT_EQ(after[device]["block"], before[device]["block"]) << device;
            EXPECT_EQ(after[device]["counts"]["transmit"],
                      before[device]["counts"]["transmit"].get<uint64_t>() + 1)
                << "a read, no write: " << device;
        }
    }
    // Only the named one, and its every field.
    const CorvianRun one = Run(LoginArgs({"export", "--json", CpuId(1)}));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    const json plan = json::parse(one.out);
    ASSERT_EQ(plan["controllers"].size(), 1u);
    EXPECT_EQ(plan["controllers"][0]["cpuId"], CpuId(1));
    EXPECT_EQ(plan["controllers"][0]["keepalive"], 33);
    // One key for each field of the compact family and one more for cpuId. In a plan the ID is a
    // plain string, unlike the pair of text and hex that the search prints.
    EXPECT_EQ(plan["controllers"][0].size(), FieldsOf(Family::Compact).size() + 1);
}

TEST_F(CliE2ETest, GlobalOptionsGoBeforeOrAfterTheCommand) {
    StartPlant();
    // The second form also turns on the log, and standard output must still parse as JSON, so the
    // log's console copy may not get into it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--factory", "trv", "search", "--json"},
          std::vector<std::string>{"search", "--json", "--factory", "trv", "--log"}}) {
        const CorvianRun run = Run(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const json listed = json::parse(run.out);
        ASSERT_EQ(listed.size(), 1u) << run.out;
        EXPECT_EQ(listed[0]["cpuId"]["text"], CpuId(kForeign));
    }
    for (const char* command :
         {"search", "show", "set", "passwd", "reboot", "apply", "export", "fields"}) {
        const CorvianRun help = Run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        for (const char* option : {"--adapter", "--factory", "--log"})
            EXPECT_NE(help.out.find(option), std::string::npos) << command << " " << option;
    }
    const CorvianRun version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("corvian ") + CORVIAN_PROJECT_VERSION + "\n");
}

// The lines of a console block of the README's command-line section: each
// command with the lines it prints.
struct ConsoleStep {
    // The command as it would be typed, without the prompt.
    std::string command;
    // Lines that have to appear in the command's output; a line of just three dots, which marks
    // left-out output, is not kept.
    std::vector<std::string> output;
};

// A file that cannot be opened gives an empty text and no error. The two readers below then find
// no heading, and their substr call throws.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::vector<ConsoleStep> ReadmeSteps() {
    const std::string readme = ReadText(CORVIAN_SOURCE_DIR "/README.md");
    // The section runs from its heading to the next one of the same level. If it is the last
    // section, the second search finds nothing and substr takes everything up to the end. Renaming
    // the heading in the README breaks the test until this text follows.
    const size_t from = readme.find("## The command line: `corvian`");
    const size_t to = readme.find("\n## ", from + 1);
    std::istringstream section(readme.substr(from, to - from));
    std::vector<ConsoleStep> steps;
    bool console = false;
    for (std::string line; std::getline(section, line);) {
        // Only a fence marked as console starts collecting. Any other fence, a closing one
        // included, ends it, so blocks in other languages are passed over.
        if (line.starts_with("```"))
            console = line == "```console";
        else if (console && line.starts_with("$ "))
            steps.push_back({line.substr(2), {}});
        else if (console && !steps.empty() && line != "...")
            steps.back().output.push_back(line);
    }
    return steps;
}

// The commands of the manual's EXAMPLES, as a shell reads them.
std::vector<std::string> ManualExamples() {
    const std::string manual = ReadText(CORVIAN_SOURCE_DIR "/cli/corvian.1");
    // The text is taken from the heading to the end of the page, so .nf blocks in later sections
    // would be run as commands too.
    std::istringstream section(manual.substr(manual.find(".SH EXAMPLES")));
    std::vector<std::string> commands;
    bool example = false;
    std::string pending;
    for (std::string line; std::getline(section, line);) {
        if (line == ".nf" || line == ".fi") {
            example = line == ".nf";
            continue;
        }
        if (!example)
            continue;
        // In the manual's source \e prints a backslash, so at the end of a line it is the shell's
        // line continuation. It is cut off here and the next line is joined on, before the
        // replacements below would turn it into a real backslash.
        const bool continued = line.ends_with("\\e");
        if (continued)
            line.resize(line.size() - 2);
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\\\|\\e)"), "\\");
        pending += line;
        if (!continued) {
            commands.push_back(pending);
            pending.clear();
        }
    }
    return commands;
}

class CliDocsE2ETest : public CliE2ETest {
protected:
    // The example plant, and the folder as the docs expect it: pw.txt with
    // its password and examples/ beside it.
    void StartExamplePlant() {
        // This start does not fill m_before, so CpuId cannot be used in tests on the example
        // plant.
        std::string error;
        m_sim.Stop();
        ASSERT_EQ(
            m_sim.Start({"--config", CORVIAN_SOURCE_DIR "/examples/plant.json", "--quiet"}, error),
            0)
            << error;
        WriteFile("pw.txt", "admin\n");
        std::error_code ignored;
        // The link makes relative paths like examples/plant.json work from the test's folder. A
        // failure to create it is not reported here and would show up in the first command that
        // needs the folder.
        std::filesystem::create_symlink(CORVIAN_SOURCE_DIR "/examples", m_folder + "/examples",
                                        ignored);
    }
    // The braces send the standard error of the whole command, pipelines included, to the same
    // stream as its output. The line break before the closing brace ends the command whatever its
    // last character is. The program's own folder comes first in PATH, so a plain corvian in the
    // documentation runs the tested one.
    CorvianRun Shell(const std::string& command) {
        const std::string bin = std::filesystem::path(CORVIAN_PROGRAM).parent_path().string();
        return RunProgram("/bin/sh", {"-c", "{ " + command + "\n} 2>&1"},
                          {{"PATH", bin + ":" + std::getenv("PATH")}}, m_folder,
                          std::chrono::seconds(60));
    }
};

TEST_F(CliDocsE2ETest, TheReadmeWorksAsPastedOnTheExamplePlant) {
    StartExamplePlant();
    const std::vector<ConsoleStep> steps = ReadmeSteps();
    // Without a lower bound, a change of the README's layout that leaves no step to collect would
    // let the loop run zero times and the test pass.
    ASSERT_GE(steps.size(), 8u);
    // The steps run in order on one plant, so a later command sees what the earlier ones wrote, as
    // it would for a reader who pastes them one after the other.
    for (const ConsoleStep& step : steps) {
        const CorvianRun run = Shell(step.command);
        // The documented output itself decides the expected exit code: a step that shows a refused
        // plan has to give 2, any other 0. Each documented line need only occur somewhere in the
        // output.
        const bool refused = std::ranges::any_of(step.output, [](const std::string& line) {
            return line.find("is refused") != std::string::npos;
        });
        EXPECT_EQ(run.exitCode, refused ? 2 : 0) << step.command << "\n" << run.out;
        for (const std::string& line : step.output)
            EXPECT_NE(run.out.find(line), std::string::npos)
                << step.command << "\nmissing: " << line << "\nin:\n"
                << run.out;
    }
}

TEST_F(CliDocsE2ETest, EveryExampleOfTheManualWorksOnTheExamplePlant) {
    StartExamplePlant();
    const std::vector<std::string> commands = ManualExamples();
    // As for the README, this keeps a change of the page's markup from emptying the list
    // unnoticed.
    ASSERT_GE(commands.size(), 8u);
    for (const std::string& command : commands) {
        const CorvianRun run = Shell(command);
        EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.out;
    }
}

} // namespace

int main(int argc, char** argv) {
    // This comes first and gets the arguments whole, because InitGoogleTest removes the flags it
    // recognises from argv. A filter given on the command line is thus still there when the
    // program runs itself again.
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// A plant as it comes: every controller's settings at the factory address,
// and the values the rules refuse that controllers hold from before them.
void MakeFactoryPlant(json& plant) {
    for (size_t i = 0; i < plant.size(); ++i) {
        const bool full = plant[i]["family"] == 0;
        if (full) {
            EthernetParams params; // the page's defaults: TCP port 8001
            params.ip = {192, 168, 0, 201};
            if (i == kOtherPassword) // a MAC starting 00, in the search too
                plant[i]["mac"] = "00" + plant[i]["mac"].get<std::string>().substr(2);
            std::string mac = plant[i]["mac"];
            std::erase(mac, '-');
            const auto bytes = FromHex(mac).value();
            std::copy(bytes.begin(), bytes.end(), params.mac.begin());
            if (i == 2) {
                params.tcpPort = 8010;
                params.webPort = 8010; // the web port is the TCP port
            }
            plant[i]["block"] = ToHex(EncodeBlock(params));
        } else {
            EthernetParamsCompact params;
            params.ip = {192, 168, 0, 201};
            if (i == 1)
                params.keepAlive = 0; // below the page's 5
            plant[i]["block"] = ToHex(EncodeBlock(params));
        }
    }
}

} // namespace

TEST_F(CliE2ETest, AFactoryPlantAtOneAddressExportedAppliesBackUnchanged) {
    // As it comes: every controller answers from the factory address too.
    StartPlant([](json& plant) {
        MakeFactoryPlant(plant);
        for (json& device : plant)
            device["address"] = "198.18.1.1";
    });
    const std::string credentials = WriteFile(
        "credentials.csv", "cpuId;user;password\n" + CpuId(kOtherPassword) + ";admin;other\n");
    const CorvianRun exported = Run(LoginArgs({"export", "--csv", "--credentials", credentials}));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    const CorvianRun applied = Run(LoginArgs(
        {"apply", WriteFile("export.csv", exported.out), "--yes", "--credentials", credentials}));
    EXPECT_EQ(applied.exitCode, 0) << applied.out << applied.err;
    EXPECT_NE(applied.out.find("summary: 0 changed, 5 already right, 0 failed, 0 missing"),
              std::string::npos)
        << applied.out;
    const json after = State();
    for (int device = 0; device < kDevices; ++device)
        EXPECT_EQ(after[device]["block"], m_before[device]["block"]) << device;
}

TEST_F(CliE2ETest, AFactoryPlantExportedAppliesBackUnchanged) {
    StartPlant(MakeFactoryPlant);
    ASSERT_EQ(BlockOf(m_before[0]).Get("tcp.port"), "8001");
    ASSERT_EQ(BlockOf(m_before[1]).Get("keepalive"), "0");
    ASSERT_EQ(BlockOf(m_before[kOtherPassword]).Get("mac")->substr(0, 2), "00");
    const std::string credentials = WriteFile(
        "credentials.csv", "cpuId;user;password\n" + CpuId(kOtherPassword) + ";admin;other\n");
    for (const char* format : {"--csv", "--json"}) {
        const CorvianRun exported =
            Run(LoginArgs({"export", format, "--credentials", credentials}));
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const std::string plan =
            WriteFile(std::string("export") + (format[2] == 'c' ? ".csv" : ".json"), exported.out);
        const json before = State();
        const CorvianRun applied =
            Run(LoginArgs({"apply", plan, "--yes", "--json", "--credentials", credentials}));
        ASSERT_EQ(applied.exitCode, 0) << exported.out << applied.err;
        const json result = json::parse(applied.out);
        EXPECT_EQ(result["summary"]["changed"], 0) << applied.out;
        EXPECT_EQ(result["summary"]["alreadyRight"], kDevices - 1) << applied.out;
        const json after = State();
        for (int device = 0; device < kDevices; ++device)
            EXPECT_EQ(after[device]["block"], before[device]["block"]) << device;
        // Each rule the plant breaks already is named once, as a warning.
        for (const std::string& warning :
             {std::string("warning: 5 controllers hold the IP address 192.168.0.201, and the "
                          "plan leaves it so"),
              std::string("The port: 8001 is used by PLC internally"),
              std::string("The TCP port and the WEB port must not be the same"),
              std::string("MAC address ERROR!"),
              std::string("keepalive=0: takes a whole number from 5 to 60 (the controller holds "
                          "it already: left as it is)")})
            EXPECT_NE(applied.err.find(warning), std::string::npos) << warning << applied.err;
    }

    // A row that moves one controller onto the address the others keep is refused, whole.
    const std::string csv = Run(LoginArgs({"export", "--csv", "--credentials", credentials})).out;
    std::string moved = csv;
    const std::string held = "\n" + CpuId(0) + ",off,192.168.0.201,255.255.255.0,192.169.0.1,";
    const size_t at = moved.find(held);
    ASSERT_NE(at, std::string::npos) << csv;
    moved.replace(at, held.size(), "\n" + CpuId(0) + ",off,10.0.0.7,255.255.255.0,0.0.0.0,");
    const std::string plan = WriteFile("moved.csv", moved);
    ASSERT_EQ(Run(LoginArgs({"apply", plan, "--yes", "--credentials", credentials})).exitCode, 0);
    ASSERT_EQ(BlockOf(State()[0]).Get("ip"), "10.0.0.7");
    const CorvianRun back = Run(
        LoginArgs({"apply", WriteFile("back.csv", csv), "--yes", "--credentials", credentials}));
    EXPECT_EQ(back.exitCode, 2) << back.out << back.err;
    EXPECT_NE(back.err.find("ip: the IP address 192.168.0.201 is planned for"), std::string::npos)
        << back.err;
    EXPECT_NE(back.err.find("nothing was written"), std::string::npos) << back.err;
    EXPECT_EQ(BlockOf(State()[0]).Get("ip"), "10.0.0.7");
}

TEST_F(CliE2ETest, ASpreadsheetsNumbersAreNamedAsTheCpuIdsTheyWere) {
    StartPlant([](json& plant) {
        plant[0]["cpuId"] = "000000000000000000000123";
        plant[1]["cpuId"] = "12E3";
        plant[2]["cpuId"] = "123456789012345678901234";
    });
    const std::string credentials = WriteFile(
        "credentials.csv", "cpuId;user;password\n" + CpuId(kOtherPassword) + ";admin;other\n");
    const CorvianRun exported = Run(LoginArgs({"export", "--csv", "--credentials", credentials}));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // As LibreOffice Calc saves it after its default import: the CPU ID
    // column read as numbers, each written back as the number it shows.
    std::string saved = exported.out;
    for (const auto& [id, number] :
         {std::pair<std::string, std::string>{"000000000000000000000123", "123"},
          {"12E3", "12000"},
          {"123456789012345678901234", "1.23456789012346E+23"}}) {
        const size_t at = saved.find("\n" + id + ",");
        ASSERT_NE(at, std::string::npos) << saved;
        saved.replace(at + 1, id.size(), number);
    }
    const std::string plan = WriteFile("saved.csv", saved);
    const CorvianRun run = Run(LoginArgs({"apply", plan, "--yes", "--credentials", credentials}));
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    for (const std::string& line :
         {std::string(", cpuId: 123: no such controller answered the search; "
                      "000000000000000000000123 did: a spreadsheet probably changed the cell "
                      "(format the CPU ID column as text)"),
          std::string(", cpuId: 12000: no such controller answered the search; 12E3 did: a "
                      "spreadsheet"),
          std::string(", cpuId: 1.23456789012346E+23: no such controller answered the search; "
                      "123456789012345678901234 did: a spreadsheet")})
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    EXPECT_NE(run.err.find("nothing was written"), std::string::npos) << run.err;
    const json state = State();
    EXPECT_EQ(Requests(state, "login"), Requests(m_before, "login") + kDevices - 1)
        << "the export's logins, none of the apply's";
    for (int device = 0; device < kDevices; ++device)
        EXPECT_EQ(state[device]["block"], m_before[device]["block"]) << device;

    // The commands on one controller give the same hint.
    const CorvianRun show = Run(LoginArgs({"show", "123"}));
    EXPECT_EQ(show.exitCode, 1);
    EXPECT_NE(show.err.find("123: no such controller answered the search; "
                            "000000000000000000000123 did: a spreadsheet probably changed"),
              std::string::npos)
        << show.err;
}

TEST_F(CliE2ETest, WhatThePlanAndTheSearchDecideIsRefusedBeforeTheFirstLogin) {
    StartPlant();
    const std::string longUser(256, 'u');
    struct Case {
        std::vector<std::string> args;
        std::string words;
    };
    const Case cases[] = {
        // The search tells the family: a compact controller has no TCP server field.
        {LoginArgs({"set", CpuId(1), "tcp.port=8010"}),
         "tcp.port is no field of the compact family"},
        {LoginArgs({"apply", WriteFile("family.csv", "cpuId,tcp.port\n" + CpuId(3) + ",8010\n"),
                    "--yes"}),
         "line 2, tcp.port: tcp.port is no field of the compact family"},
        {LoginArgs({"set", CpuId(0), "tcp.port=70000"}), "takes a whole number from 0 to 65535"},
        {LoginArgs({"set", CpuId(0), "dhcp=maybe"}), "takes on or off"},
        {{"set", CpuId(0), "dhcp=on", "--user", longUser, "--password-file", m_passwordFile},
         "--user has 256 bytes in the controllers' code page (GBK): at most 255"},
        {{"set", CpuId(0), "dhcp=on", "--user", "admin\xF0\x9F\x98\x80", "--password-file",
          m_passwordFile},
         "--user holds \"\xF0\x9F\x98\x80\", a character the controllers' code page (GBK) lacks"},
    };
    for (const Case& c : cases) {
        const CorvianRun run = Run(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.words << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(c.words), std::string::npos) << c.words << "\n" << run.err;
    }
    const json state = State();
    EXPECT_EQ(Requests(state, "login"), 0u) << "no login went out";
    EXPECT_EQ(Requests(state, "transmit"), 0u);

    // Switches as spreadsheets write them.
    const CorvianRun upper = Run(LoginArgs({"set", CpuId(0), "dhcp=TRUE", "web.enabled=No"}));
    EXPECT_EQ(upper.exitCode, 0) << upper.out << upper.err;
    EXPECT_EQ(BlockOf(State()[0]).Get("dhcp"), "on");
    EXPECT_EQ(BlockOf(State()[0]).Get("web.enabled"), "off");
}

TEST_F(CliE2ETest, CredentialsGoOutInTheControllersCodePage) {
    StartPlant([](json& plant) {
        plant[0]["user"] = "用户";
        plant[0]["password"] = "密码1";
    });
    const std::string password = WriteFile("gbk-password", "密码1\n");
    const CorvianRun show = Run({"show", CpuId(0), "--user", "用户", "--password-file", password});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    const std::string credentials =
        WriteFile("credentials.csv", "cpuId,user,password\n" + CpuId(0) + ",用户,密码1\n" +
                                         CpuId(2) + ",admin,pass\xE2\x82\xA9\n");
    const CorvianRun refused =
        Run(LoginArgs({"apply", WriteFile("plan.csv", "cpuId,dhcp\n" + CpuId(0) + ",on\n"), "--yes",
                       "--credentials", credentials}));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("credentials.csv, line 3: the password holds a character the "
                               "controllers' code page (GBK) lacks"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("\xE2\x82\xA9"), std::string::npos) << "a password is never shown";
}

TEST_F(CliE2ETest, TheShellsWays) {
    StartPlant();
    const CorvianRun frob = Run({"frob"});
    EXPECT_EQ(frob.exitCode, 2);
    EXPECT_NE(frob.err.find("unknown command frob (the commands: search, show, set"),
              std::string::npos)
        << frob.err;
    const CorvianRun adapter = Run({"search", "--adapter", "10.99.99.99"});
    EXPECT_EQ(adapter.exitCode, 2) << adapter.err;

    // - is standard input.
    const std::string plan =
        WriteFile("plan.csv", "cpuId,ip,gateway\n" + CpuId(0) + ",10.0.3.1,0.0.0.0\n");
    const CorvianRun piped = RunProgram(
        "/bin/sh",
        {"-c",
         std::string("exec \"$0\" apply - --yes --user admin --password-file \"$1\" < \"$2\""),
         CORVIAN_PROGRAM, m_passwordFile, plan},
        {}, m_folder, std::chrono::seconds(60));
    EXPECT_EQ(piped.exitCode, 0) << piped.out << piped.err;
    EXPECT_EQ(BlockOf(State()[0]).Get("ip"), "10.0.3.1");
}
