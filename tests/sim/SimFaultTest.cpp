// What the simulator leaves unanswered: malformed requests, counted by their
// fault, and the replies its fault injection takes away or spoils.

#include "SimTestFixture.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace {

// Sends datagrams to a running simulator and compares what comes back, or stays away, with the
// counters in its JSON state. Requests are built from the inside out: the fields first, then a
// frame with length and checksum, then the envelope, so a test can spoil one layer and leave the
// others valid. Each test starts the simulator, sends through m_client, and reads the state with
// CurrentState while it runs or from StopSim at the end. Replies must be read off before the next
// step, or a late one would be taken for the next answer.
constexpr size_t kDevices = 4;

// A request frame with any code: length field, code, transaction, fields,
// checksum, as the module frames its requests.
std::vector<uint8_t> RequestFrame(uint8_t code, uint16_t transaction,
                                  const std::vector<uint8_t>& fields) {
    std::vector<uint8_t> frame = {0, 0, code, static_cast<uint8_t>(transaction >> 8),
                                  static_cast<uint8_t>(transaction)};
    frame.insert(frame.end(), fields.begin(), fields.end());
    // The checksum starts at the code, past the two length bytes, which are still zero here. It is
    // appended low byte first, while the length and the transaction go high byte first.
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    // The length leaves out its own two bytes: a request without fields is 7 bytes long and
    // carries 5.
    const size_t counted = frame.size() - 2;
    frame[0] = static_cast<uint8_t>(counted >> 8);
    frame[1] = static_cast<uint8_t>(counted);
    return frame;
}

std::vector<uint8_t> Text(std::string_view text) {
    // One byte holds the length, so a text may have at most 255 bytes; "admin" becomes 5 and its
    // five letters.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(text.size())};
    bytes.reserve(1 + text.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

std::vector<uint8_t> Wrapped(const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> envelope(frame.size() + 3);
    // The three spare bytes hold the envelope's two-byte length and its key. The result is cut to
    // the size Wrap returns, and a negative return is taken as 0, which gives an empty datagram.
    const int size = CDeviceManager(1).Wrap(frame, envelope);
    envelope.resize(static_cast<size_t>(std::max(size, 0)));
    return envelope;
}

std::vector<uint8_t> LoginFields(const std::string& target, bool terminated) {
    // Target, user name and password follow each other as counted texts, and 0x0A closes the
    // fields. Leaving it out gives a request whose length and checksum are right but whose fields
    // are not.
    std::vector<uint8_t> fields = Text(target);
    for (const auto& text : {Text("admin"), Text("admin")})
        fields.insert(fields.end(), text.begin(), text.end());
    if (terminated)
        fields.push_back(0x0A);
    return fields;
}

} // namespace

TEST_F(SimTest, MalformedRequestsGetNoAnswerAndAreCounted) {
    StartSim({"--devices", "4"});
    const std::string target = CpuIdOf(1);
    const uint16_t t = m_client.Transaction();
    const auto login = Wrapped(RequestFrame(2, t, LoginFields(target, true)));

    struct Case {
        const char* fault;
        std::vector<uint8_t> datagram;
    };
    std::vector<Case> cases;
    auto longer = login;
    longer[1] += 1; // L announces a byte more than came
    cases.push_back({"envelope", longer});
    auto shorter = login;
    shorter[1] -= 1; // L leaves the last byte unexplained
    cases.push_back({"envelope", shorter});
    // L is 1 and one byte follows, so the length agrees, but it covers the key alone and leaves no
    // frame.
    cases.push_back({"envelope", {0x00, 0x01, 0x5A}});
    auto lengthField = RequestFrame(2, t, LoginFields(target, true));
    lengthField[1] += 2; // outside the checksum, so only the length is wrong
    cases.push_back({"length", Wrapped(lengthField)});
    auto checksum = RequestFrame(2, t, LoginFields(target, true));
    // The bit is flipped before wrapping, so the envelope and the length field stay right and only
    // the checksum fails.
    checksum.back() ^= 0x40;
    cases.push_back({"checksum", Wrapped(checksum)});
    cases.push_back({"code", Wrapped(RequestFrame(7, t, {0, 0, 0, 0}))});
    cases.push_back({"code", Wrapped(RequestFrame(0, t, {}))});
    cases.push_back({"fields", Wrapped(RequestFrame(2, t, LoginFields(target, false)))});
    cases.push_back({"fields", Wrapped(RequestFrame(1, t, {0, 0, 0, 0, 0}))});
    // The text announces 0x40, that is 64 bytes, and a single one follows.
    cases.push_back({"fields", Wrapped(RequestFrame(5, t, {0x40, 'A'}))});
    // A complete login for a CPU ID no controller has. Four controllers run, yet one such request
    // is expected to count once, not once for each of them.
    cases.push_back({"target", Wrapped(RequestFrame(2, t, LoginFields("NO-SUCH-CPU", true)))});

    std::map<std::string, int> expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_TRUE(m_client.SendDatagram(c.datagram));
        EXPECT_FALSE(m_client.Receive(150ms)) << "a malformed request is not answered";
        // Counting from the table keeps the expectation in step with it: envelope 3, code 2,
        // fields 3 and the other three 1 each, 11 in total.
        ++expected[c.fault];
    }
    // The well-formed original is answered: the controller was listening.
    ASSERT_TRUE(m_client.SendDatagram(login));
    const auto answer = StatusFrom(1, 2);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);

    const auto state = StopSim();
    const auto& malformed = state["malformed"];
    for (const char* fault : {"envelope", "length", "checksum", "code", "fields", "target"})
        EXPECT_EQ(malformed[fault], expected[fault]) << fault;
    EXPECT_EQ(malformed["total"], cases.size());
    // Only the good login is counted here; the spoiled ones show up under their faults alone.
    EXPECT_EQ(state["counts"]["login"], 1);
    EXPECT_EQ(state["devices"][1]["counts"]["login"], 1);
}

TEST_F(SimTest, InjectedFaultsShapeTheReplies) {
    struct Case {
        std::vector<std::string> options;
        std::function<void(CTestClient&, const nlohmann::json&)> check;
    };
    const Case cases[] = {
        {{"--drop", "1.0"},
         [](CTestClient& client, const nlohmann::json&) {
             EXPECT_TRUE(client.ReceiveUpTo(1, 600ms).empty()) << "--drop 1.0 answers nothing";
         }},
        {{"--duplicate", "1.0"},
         [](CTestClient& client, const nlohmann::json&) {
             std::map<uint32_t, int> copies;
             // Eight replies could also be three from one controller and one from another, so they
             // are counted by sender: four senders with two copies each.
             for (const auto& reply : ExactReplies(client, 2 * kDevices))
                 ++copies[reply.sender];
             EXPECT_EQ(copies.size(), kDevices);
             for (const auto& [sender, count] : copies)
                 EXPECT_EQ(count, 2) << FormatIpv4(sender);
         }},
        {{"--corrupt", "1.0"},
         [](CTestClient& client, const nlohmann::json&) {
             const auto replies = ExactReplies(client, kDevices);
             EXPECT_EQ(replies.size(), kDevices);
             // The replies still arrive and can be unwrapped; only the checksum inside the frame
             // is wrong.
             for (const auto& reply : replies)
                 EXPECT_EQ(reply.check, 0) << "the reply's checksum is spoiled";
         }},
        {{"--delay", "300+100"},
         [](CTestClient& client, const nlohmann::json&) {
             // The 250 ms end before the 300 ms of the option have passed, so a reply seen here
             // was not delayed. The next line then collects all four.
             EXPECT_TRUE(client.ReceiveUpTo(1, 250ms).empty()) << "held back";
             EXPECT_EQ(ExactReplies(client, kDevices).size(), kDevices);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0]);
        std::vector<std::string> options = {"--devices", std::to_string(kDevices), "--seed", "7"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        // A fatal assertion inside StartSim only leaves StartSim; the wrapper ends the test too,
        // so no case runs without a simulator.
        ASSERT_NO_FATAL_FAILURE(StartSim(options));
        ASSERT_TRUE(m_client.Search());
        c.check(m_client, {});
        const auto state = StopSim();
        // The search counts as 1 in each case, even where all replies are dropped or doubled: the
        // faults touch the replies, not the request.
        EXPECT_EQ(state["counts"]["search"], 1) << "the request itself was taken";
        // Nothing is left over for the next case.
        while (m_client.Receive(50ms)) {
        }
    }
}

// The state keeps the latest searches answered, each with when it came and
// when its last reply went, on the clock every process of the machine shares.
TEST_F(SimTest, TheStateTellsWhenEachSearchCameAndWhenItsLastReplyWent) {
    StartSim({"--devices", std::to_string(kDevices)});
    const auto monotonicNs = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    // The two readings bracket the search, so the order must be before, request, last reply,
    // after.
    const int64_t before = monotonicNs();
    ASSERT_TRUE(m_client.Search());
    ASSERT_EQ(ExactReplies(m_client, kDevices).size(), kDevices);
    const int64_t after = monotonicNs();
    nlohmann::json searches = CurrentState()["searches"];
    ASSERT_EQ(searches.size(), 1u) << searches;
    const int64_t request = searches[0]["requestNs"];
    const int64_t lastReply = searches[0]["lastReplyNs"];
    EXPECT_GE(request, before);
    EXPECT_GE(lastReply, request);
    EXPECT_LE(lastReply, after);
    EXPECT_EQ(searches[0]["replies"], kDevices);

    // Only the latest 16 are kept, oldest first.
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(m_client.Search());
        ASSERT_EQ(ExactReplies(m_client, kDevices).size(), kDevices);
    }
    // With the first search 18 have been answered, so the two oldest are gone and the list starts
    // with the third. That is why its request is later than the last reply of the first.
    searches = CurrentState()["searches"];
    ASSERT_EQ(searches.size(), 16u);
    EXPECT_GT(searches[0]["requestNs"].get<int64_t>(), lastReply);
    // Each search above waited for its four replies before the next was sent, so neighbouring
    // entries cannot overlap.
    for (size_t i = 1; i < searches.size(); ++i)
        EXPECT_GT(searches[i]["requestNs"], searches[i - 1]["lastReplyNs"]);
}
