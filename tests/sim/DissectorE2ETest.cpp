// The packet dissector against the simulator: a real exchange is captured on
// the test network, decoded by tshark with the dissector, and every field of
// every datagram must equal what the simulator's trace says it received and
// sent.

#include "SimTestFixture.h"
#include "config/EthernetParams.h"
#include "protocol/Envelope.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kDissector = CORVIAN_DISSECTOR;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "admin";
constexpr const char* kNewUser = "fitter";
constexpr const char* kNewPassword = "Kx9-2uq";

// One datagram's decoded fields, name=value, in name order.
using DecodedDatagram = std::map<std::string, std::string>;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> SplitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    if (!text.empty() && text.back() == separator)
        parts.emplace_back();
    return parts;
}

// A shell command's standard output; its exit status in status.
std::string RunCommand(const std::string& command, int& status) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    status = ::pclose(pipe);
    return output;
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// dumpcap on every interface of the test network, for port 5000.
class CCapture {
public:
    ~CCapture() { Stop(); }

    // Starts and waits until dumpcap has opened the capture file. Empty, or
    // why it did not start.
    std::string Start(const std::string& file) {
        m_file = file;
        const std::vector<std::string> args{"dumpcap",       "-q", "-i", "any", "-f",
                                            "udp port 5000", "-w", file};
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (file + ".log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int failed = posix_spawnp(&m_pid, "dumpcap", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            m_pid = -1;
            return "dumpcap did not start";
        }
        // dumpcap says "Capturing on" once its filter is set and it listens.
        for (int i = 0; i < 100; ++i) {
            std::ifstream log(file + ".log");
            const std::string said((std::istreambuf_iterator<char>(log)), {});
            if (said.find("Capturing on") != std::string::npos) {
                std::this_thread::sleep_for(200ms);
                return {};
            }
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return "dumpcap stopped: " + said;
            }
            std::this_thread::sleep_for(50ms);
        }
        return "dumpcap did not start capturing";
    }

    // Lets the last datagrams land, then stops dumpcap; it closes the file.
    void Stop() {
        if (m_pid <= 0)
            return;
        std::this_thread::sleep_for(300ms);
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    std::string m_file;
};

// Every field the dissector registers, from tshark's own list (-G must come
// first). Left out: the frame's bytes as a whole (the trace has their
// fields instead) and the expert marks (FT_NONE), looked at by themselves.
std::vector<std::string> DissectorFields() {
    int status = 0;
    const std::string list =
        RunCommand("tshark -G fields -X lua_script:" + Quoted(kDissector) + " 2>/dev/null", status);
    std::vector<std::string> fields;
    for (const std::string& line : SplitOn(list, '\n')) {
        const auto columns = SplitOn(line, '\t');
        if (columns.size() > 3 && columns[0] == "F" && columns[2].starts_with("corvian.") &&
            columns[2] != "corvian.frame" && columns[3] != "FT_NONE")
            fields.push_back(columns[2]);
    }
    return fields;
}

// The capture decoded by tshark: one entry per datagram, without the copy
// of each broadcast that the capture sees leave the client.
std::vector<DecodedDatagram> Dissect(const std::string& capture,
                                     const std::vector<std::string>& fields,
                                     const std::string& options = "") {
    std::string command = "tshark -n -X lua_script:" + Quoted(kDissector) + " " + options + " -r " +
                          Quoted(capture) +
                          " -Y 'corvian && !(sll.pkttype == 4)' -T fields -E header=y"
                          " -E separator=/t -E occurrence=a -E aggregator=,";
    for (const char* name : {"ip.src", "udp.srcport", "ip.dst", "udp.dstport"})
        command += std::string(" -e ") + name;
    for (const std::string& name : fields)
        command += " -e " + name;
    int status = 0;
    const std::string output = RunCommand(command + " 2>/dev/null", status);
    EXPECT_EQ(status, 0) << command;
    std::vector<DecodedDatagram> datagrams;
    const auto lines = SplitOn(output, '\n');
    if (lines.empty())
        return datagrams;
    const auto names = SplitOn(lines[0], '\t');
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        const auto values = SplitOn(lines[i], '\t');
        DecodedDatagram datagram;
        for (size_t k = 0; k < names.size() && k < values.size(); ++k) {
            if (!values[k].empty())
                datagram[names[k]] = values[k];
        }
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

std::vector<DecodedDatagram> ReadTrace(const std::string& path) {
    std::vector<DecodedDatagram> datagrams;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        DecodedDatagram datagram;
        for (const std::string& pair : SplitOn(line, '\t')) {
            const size_t equals = pair.find('=');
            if (equals != std::string::npos && equals + 1 < pair.size())
                datagram[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

std::string Describe(const DecodedDatagram& datagram) {
    std::string text;
    for (const auto& [name, value] : datagram)
        text.append("  ").append(name).append("=").append(value).append("\n");
    return text;
}

size_t CountWith(const std::vector<DecodedDatagram>& datagrams, const std::string& name,
                 const std::string& value) {
    return std::count_if(datagrams.begin(), datagrams.end(), [&](const DecodedDatagram& d) {
        const auto found = d.find(name);
        return found != d.end() && found->second == value;
    });
}

class DissectorTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* program : {"tshark", "dumpcap"}) {
            if (!OnPath(program)) {
                if (RunningInCi())
                    FAIL() << program << " is missing (./dev deps installs it)";
                GTEST_SKIP() << program << " is missing (./dev deps installs it)";
            }
        }
        // The capture and the trace stay in the build folder, to be opened
        // in Wireshark.
        m_folder = CORVIAN_CAPTURE_DIR;
        std::filesystem::create_directories(m_folder);
        for (const char* name : {"exchange.pcapng", "exchange.pcapng.log", "trace.txt"})
            std::filesystem::remove(m_folder / name);
    }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    void LogIn(int device, const std::string& cpuId, const char* user, const char* password) {
        ASSERT_TRUE(m_client.Login(cpuId, user, password));
        const auto reply = StatusFrom(device, CMD_LOGIN);
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->status, 0);
    }

    std::vector<uint8_t> Transmit(int device, const std::string& cpuId,
                                  const std::vector<uint8_t>& pageRequest) {
        EXPECT_TRUE(m_client.Transmit(cpuId, pageRequest));
        const auto reply = TransmitFrom(device);
        return reply ? reply->data : std::vector<uint8_t>{};
    }

    // Reads the block, writes it back with a new address, and sends one
    // write whose block checksum is spoiled.
    void ReadAndWrite(int device, const std::string& cpuId, bool compact) {
        const auto page = Transmit(device, cpuId, BuildReadRequest());
        std::vector<uint8_t> write;
        if (compact) {
            EthernetParamsCompact params;
            ASSERT_EQ(DecodePageReply(page, params), PageReplyStatus::BlockRead);
            params.ip = {10, 20, 30, 41};
            params.socket2Enabled = true;
            write = BuildWriteRequest(params);
        } else {
            EthernetParams params;
            ASSERT_EQ(DecodePageReply(page, params), PageReplyStatus::BlockRead);
            params.ip = {10, 20, 30, 40};
            params.targets[2].port = 9123;
            write = BuildWriteRequest(params);
        }
        const auto acknowledged = Transmit(device, cpuId, write);
        ASSERT_GE(acknowledged.size(), 6u);
        EXPECT_EQ(acknowledged[5], 0x20) << "the write is acknowledged";
        write.back() ^= 0x5A; // the block checksum's high byte
        Transmit(device, cpuId, write);
    }

    std::filesystem::path m_folder;
};

TEST_F(DissectorTest, DecodesACapturedExchangeAsTheSimulatorTracedIt) {
    const std::string capture = PathOf("exchange.pcapng");
    const std::string trace = PathOf("trace.txt");
    CCapture dumpcap;
    const std::string problem = dumpcap.Start(capture);
    ASSERT_TRUE(problem.empty()) << problem;

    // Controller 0 keeps the full block, controller 1 the compact one.
    StartSim({"--devices", "2", "--family", "mixed", "--trace", trace, "--quiet"});
    const std::string full = CpuIdOf(0);
    const std::string compact = CpuIdOf(1);
    ASSERT_TRUE(m_client.Search());
    EXPECT_EQ(ExactReplies(m_client, 2).size(), 2u);
    ASSERT_NO_FATAL_FAILURE(LogIn(0, full, kUser, kPassword));
    ASSERT_NO_FATAL_FAILURE(LogIn(1, compact, kUser, kPassword));
    ASSERT_NO_FATAL_FAILURE(ReadAndWrite(0, full, false));
    ASSERT_NO_FATAL_FAILURE(ReadAndWrite(1, compact, true));
    ASSERT_TRUE(m_client.SetPassword(full, kUser, kPassword, kNewUser, kNewPassword));
    ASSERT_TRUE(StatusFrom(0, CMD_SET_PASSWORD));
    // A request spoiled on the way: no answer, and both sides call its
    // checksum bad.
    const std::vector<uint8_t> spoiled{0x00, 0x09, 0x05, 0x12, 0x34, 0x02,
                                       0x41, 0x31, 0x01, 0x79, 0x4B};
    ASSERT_TRUE(m_client.SendFrame(spoiled));
    for (const auto& [device, cpuId] : {std::pair{0, full}, std::pair{1, compact}}) {
        ASSERT_TRUE(m_client.LogoutReset(cpuId, 1));
        ASSERT_TRUE(StatusFrom(device, CMD_LOGOUT_RESET));
    }
    StopSim();
    dumpcap.Stop();

    const std::vector<std::string> fields = DissectorFields();
    ASSERT_GT(fields.size(), 60u) << "the dissector did not load";
    auto dissected = Dissect(capture, fields);
    auto traced = ReadTrace(trace);
    // 2 searches' worth of replies, 2 logins, 2 x 3 transmits, 1 set
    // password, 1 spoiled request, 2 logouts: each request, and each
    // answer to it.
    ASSERT_EQ(traced.size(), 1u + 2 + 2 * 2 + 6 * 2 + 2 + 1 + 2 * 2);
    EXPECT_EQ(CountWith(traced, "corvian.crc.status", "0"), 1u);
    EXPECT_EQ(CountWith(traced, "corvian.block.crc.status", "0"), 2u);
    EXPECT_EQ(CountWith(traced, "corvian.page.command", "0x0021"), 2u);
    EXPECT_EQ(CountWith(traced, "corvian.pack.command", "0x0020"), 4u);
    EXPECT_EQ(CountWith(traced, "corvian.compact.ip", "10.20.30.41"), 2u)
        << "the two writes, and nothing else, carry the new address";

    // Order aside (the capture and the simulator see a broadcast and its
    // answers at slightly different moments), the two agree exactly.
    std::sort(dissected.begin(), dissected.end());
    std::sort(traced.begin(), traced.end());
    std::vector<DecodedDatagram> onlyDissected;
    std::vector<DecodedDatagram> onlyTraced;
    std::set_difference(dissected.begin(), dissected.end(), traced.begin(), traced.end(),
                        std::back_inserter(onlyDissected));
    std::set_difference(traced.begin(), traced.end(), dissected.begin(), dissected.end(),
                        std::back_inserter(onlyTraced));
    for (const auto& datagram : onlyDissected)
        ADD_FAILURE() << "dissected, not traced:\n" << Describe(datagram);
    for (const auto& datagram : onlyTraced)
        ADD_FAILURE() << "traced, not dissected:\n" << Describe(datagram);
    EXPECT_EQ(dissected.size(), traced.size());

    // The bad checksums carry the dissector's expert mark.
    const auto marked = [&](const std::string& expertMark) {
        int status = 0;
        const std::string frames = RunCommand(
            "tshark -n -X lua_script:" + Quoted(kDissector) + " -r " + Quoted(capture) + " -Y '" +
                expertMark + " && !(sll.pkttype == 4)' -T fields -e frame.number 2>/dev/null",
            status);
        return std::count(frames.begin(), frames.end(), '\n');
    };
    EXPECT_EQ(marked("corvian.crc.bad"), 1) << "the spoiled request";
    EXPECT_EQ(marked("corvian.block.crc.bad"), 2) << "the writes with a spoiled block checksum";
    EXPECT_EQ(marked("corvian.pack.crc.bad"), 0);
    EXPECT_EQ(marked("corvian.malformed"), 0);

    // Credentials are stars in both unless the preference says otherwise.
    EXPECT_EQ(CountWith(dissected, "corvian.password", "*****"), 2u);
    const auto clear = Dissect(
        capture, {"corvian.user", "corvian.password", "corvian.new_user", "corvian.new_password"},
        "-o corvian.show_credentials:TRUE");
    EXPECT_EQ(CountWith(clear, "corvian.user", kUser), 2u);
    EXPECT_EQ(CountWith(clear, "corvian.password", kPassword), 2u);
    EXPECT_EQ(CountWith(clear, "corvian.new_user", kNewUser), 1u);
    EXPECT_EQ(CountWith(clear, "corvian.new_password", kNewPassword), 1u);
}

} // namespace
