#include "transport/ReceiveThread.h"

#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/ReplyFrames.h"
#include "transport/UdpSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Wide, so that a loaded machine keeps it: it catches a thread that waits
// for a datagram or a poll time-out before it sees the stop.
constexpr auto kPromptly = 500ms;
constexpr auto kArrival = 10s;

// Keeps every record the receive thread hands over.
class CRecordSink final : public CDatagramSink {
public:
    void OnDatagrams(std::span<const ReceivedDatagram> datagrams) override {
        std::lock_guard guard(m_lock);
        for (const ReceivedDatagram& datagram : datagrams) {
            m_records.push_back(datagram.record);
            m_datagrams.push_back(datagram);
        }
        ++m_nBatches;
        m_arrived.notify_all();
    }
    size_t Batches() {
        std::lock_guard guard(m_lock);
        return m_nBatches;
    }
    bool WaitFor(size_t count) {
        std::unique_lock guard(m_lock);
        return m_arrived.wait_for(guard, kArrival, [&] { return m_records.size() >= count; });
    }
    std::vector<RECVDATA> Records() {
        std::lock_guard guard(m_lock);
        return m_records;
    }
    std::vector<ReceivedDatagram> Datagrams() {
        std::lock_guard guard(m_lock);
        return m_datagrams;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<RECVDATA> m_records;
    std::vector<ReceivedDatagram> m_datagrams;
    size_t m_nBatches = 0;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

Clock::duration Timed(const std::function<void()>& action) {
    const auto start = Clock::now();
    action();
    return Clock::now() - start;
}

bool WaitForLog(const CLogCapture& log, const std::string& line, size_t count) {
    const auto until = Clock::now() + kArrival;
    while (log.Count(line) < count) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

std::string ReceiveErrorLine(int error) {
    return "接收数据出错,代码：" + std::to_string(error) + "\n";
}

// A search socket on a free loopback port, a peer that sends to it, and a
// thread that is stopped before the log capture goes.
class ReceiveThreadTest : public testing::Test {
protected:
    void SetUp() override {
        const uint16_t port = FindFreePorts(1);
        ASSERT_NE(port, 0);
        g_nNextLocalPort = port;
        ASSERT_EQ(OpenSearchSocket(kLoopback, m_socket), 1);
        m_sender = BindLoopback();
        ASSERT_TRUE(m_sender.IsOpen());
    }
    void TearDown() override {
        m_thread.Stop();
        g_nNextLocalPort = m_nSaved;
    }

    void SendTo(const CUdpSocket& to, const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(m_sender.SendTo(kLoopback, to.LocalPort(), bytes),
                  static_cast<int>(bytes.size()));
    }
    std::string ReceivedLine(size_t length) const {
        return "recv data from 127.0.0.1:" + std::to_string(m_sender.LocalPort()) +
               ", length = " + std::to_string(length) + "\n";
    }

    CLogCapture m_log;
    uint32_t m_nSaved = g_nNextLocalPort;
    CUdpSocket m_socket;
    CUdpSocket m_sender;
    CRecordSink m_sink;
    CReceiveThread m_thread;
};

struct DatagramCase {
    size_t size;
    uint8_t lengthByte; // size + 4, kept in 8 bits
    size_t kept;        // data bytes the record holds
    size_t logged;      // length in the log line
};

TEST_F(ReceiveThreadTest, EachDatagramBecomesARecordInArrivalOrderAndIsLogged) {
    const DatagramCase cases[] = {
        {1, 5, 1, 1},          {300, 48, 300, 300}, {1020, 0, 1020, 1020},
        {1024, 4, 1020, 1024}, // the whole receive buffer: the record keeps 1020
        {1100, 4, 1020, 1024}, // longer ones are cut to the receive buffer first
    };
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    for (size_t i = 0; i < std::size(cases); ++i)
        SendTo(m_socket, Pattern(cases[i].size, static_cast<uint8_t>(i + 1)));
    ASSERT_TRUE(m_sink.WaitFor(std::size(cases)));

    const std::vector<RECVDATA> records = m_sink.Records();
    const std::vector<ReceivedDatagram> datagrams = m_sink.Datagrams();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const DatagramCase& c = cases[i];
        SCOPED_TRACE(c.size);
        // Beside the record: the length it cannot hold, and where it came from.
        EXPECT_EQ(datagrams[i].length, c.logged);
        EXPECT_EQ(datagrams[i].Count(), static_cast<int>(c.logged) + 4);
        EXPECT_EQ(datagrams[i].senderPort, m_sender.LocalPort());
        const RECVDATA& record = records[i];
        EXPECT_EQ(record.Kind(), 1);
        EXPECT_EQ(record.Length(), c.lengthByte);
        EXPECT_TRUE(std::ranges::equal(record.Sender(), std::array<uint8_t, 4>{127, 0, 0, 1}));
        const std::vector<uint8_t> sent = Pattern(c.size, static_cast<uint8_t>(i + 1));
        const auto data = record.Data();
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + c.kept, sent.begin()));
        EXPECT_TRUE(
            std::all_of(data.begin() + c.kept, data.end(), [](uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(m_log.Count(ReceivedLine(1024)), 2u);
    for (size_t logged : {1, 300, 1020})
        EXPECT_EQ(m_log.Count(ReceivedLine(logged)), 1u) << m_log.Text();
}

// What waits in the socket goes to the sink a receive's batch at a time, in
// order; with the log off not one line is written for it.
TEST_F(ReceiveThreadTest, ABurstGoesOverInBatchesInOrderAndUnloggedWithTheLogOff) {
    constexpr size_t kBurst = 200;
    for (size_t i = 0; i < kBurst; ++i)
        SendTo(m_socket, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
    SetLogEnabled(false);
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    const bool arrived = m_sink.WaitFor(kBurst);
    SetLogEnabled(true);
    ASSERT_TRUE(arrived);

    const std::vector<RECVDATA> records = m_sink.Records();
    ASSERT_EQ(records.size(), kBurst);
    for (size_t i = 0; i < kBurst; ++i) {
        EXPECT_EQ(records[i].Data()[0], static_cast<uint8_t>(i));
        EXPECT_EQ(records[i].Data()[1], static_cast<uint8_t>(i >> 8));
    }
    const size_t fewest = (kBurst + CReceiveThread::kBatchSize - 1) / CReceiveThread::kBatchSize;
    EXPECT_EQ(m_sink.Batches(), fewest) << "one hand-over per receive of a full batch";
    EXPECT_EQ(m_log.Count("recv data from"), 0u) << m_log.Text();
}

// With a gather time, datagrams that trickle in go over together once it is
// over, in full batches and in order; a stop does not wait for it.
TEST_F(ReceiveThreadTest, AGatherTimeHandsATrickleOverInFullBatches) {
    constexpr auto kGather = 2s; // far longer than the trickle, even on a loaded machine
    constexpr size_t kTrickle = CReceiveThread::kBatchSize + 10;
    m_thread.SetGatherTime(kGather);
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    const auto start = Clock::now();
    for (size_t i = 0; i < kTrickle; ++i) {
        SendTo(m_socket, {static_cast<uint8_t>(i)});
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(m_sink.WaitFor(kTrickle));
    EXPECT_GE(Clock::now() - start, kGather - 100ms) << "handed over before its time";
    EXPECT_EQ(m_sink.Batches(), 2u);
    const std::vector<RECVDATA> records = m_sink.Records();
    for (size_t i = 0; i < kTrickle; ++i)
        EXPECT_EQ(records[i].Data()[0], static_cast<uint8_t>(i));

    SendTo(m_socket, {0xBB});
    std::this_thread::sleep_for(50ms); // the thread now gathers
    EXPECT_LT(Timed([&] { m_thread.Stop(); }), kPromptly);
}

// A burst that comes twice as fast as it is screened waits in the thread's
// own memory, not in the socket: with a socket buffer that holds a quarter of
// the burst, every datagram still reaches the sink, in order.
TEST_F(ReceiveThreadTest, ABurstFasterThanTheScreenWaitsInTheThreadNotTheSocket) {
    using std::chrono::microseconds;
    constexpr auto kScreenCost = microseconds(200); // 5000 a second
    constexpr auto kSendGap = microseconds(100);    // 10,000 a second
    const int small = 256 * 1024;                   // the kernel doubles it, within its limit
    ASSERT_EQ(setsockopt(m_socket.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    // What the socket holds unread, on this kernel.
    size_t holds = 0;
    for (int i = 0; i < 20000; ++i)
        SendTo(m_socket, Pattern(40, 1));
    for (std::array<uint8_t, 64> buffer{};
         recv(m_socket.Get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0;)
        ++holds;
    ASSERT_GT(holds, 50u);
    ASSERT_LT(holds, 20000u) << "the socket must be the smaller buffer";
    const size_t burst = 4 * holds;

    const auto screen = [&](const ReceivedDatagram&) {
        const auto until = Clock::now() + kScreenCost;
        while (Clock::now() < until) {
        }
        return ReplyRejection::None;
    };
    SetLogEnabled(false);
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink, screen), 1);
    auto next = Clock::now();
    for (size_t i = 0; i < burst; ++i) {
        SendTo(m_socket, {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)});
        next += kSendGap;
        while (Clock::now() < next) {
        }
    }
    const bool arrived = m_sink.WaitFor(burst);
    SetLogEnabled(true);
    const std::vector<RECVDATA> records = m_sink.Records();
    ASSERT_TRUE(arrived) << records.size() << " of " << burst << " handed over";
    for (size_t i = 0; i < burst; ++i) {
        ASSERT_EQ(records[i].Data()[0], static_cast<uint8_t>(i));
        ASSERT_EQ(records[i].Data()[1], static_cast<uint8_t>(i >> 8));
    }
}

TEST_F(ReceiveThreadTest, AnEmptyDatagramIsLoggedButNotHandedOver) {
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    SendTo(m_socket, {});
    SendTo(m_socket, {0x5A}); // behind the empty one on the same path
    ASSERT_TRUE(m_sink.WaitFor(1));

    const std::vector<RECVDATA> records = m_sink.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Data()[0], 0x5A);
    EXPECT_EQ(records[0].Length(), 5);
    EXPECT_EQ(m_log.Count(ReceivedLine(0)), 1u) << m_log.Text();
}

TEST_F(ReceiveThreadTest, StopEndsAWaitingThreadAtOnceAndNothingArrivesAfter) {
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    EXPECT_EQ(m_thread.Start(m_socket.Get(), m_sink), 0); // one thread at a time
    std::this_thread::sleep_for(50ms);                    // let it settle into its wait

    EXPECT_LT(Timed([&] { m_thread.Stop(); }), kPromptly);
    EXPECT_FALSE(m_thread.IsRunning());
    SendTo(m_socket, {1, 2, 3});
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(m_sink.Records().empty());

    // It starts again, and its destruction stops it as promptly.
    std::optional<CReceiveThread> other(std::in_place);
    ASSERT_EQ(other->Start(m_socket.Get(), m_sink), 1);
    ASSERT_TRUE(m_sink.WaitFor(1)); // the datagram left waiting in the socket
    EXPECT_LT(Timed([&] { other.reset(); }), kPromptly);
}

TEST_F(ReceiveThreadTest, AfterReplaceSocketTheOldSocketMayBeClosedAtOnce) {
    ASSERT_EQ(m_thread.Start(m_socket.Get(), m_sink), 1);
    SendTo(m_socket, {0});
    ASSERT_TRUE(m_sink.WaitFor(1));

    // Each round closes the socket the thread was on right after the call; a
    // thread still waiting on it would report the closed descriptor.
    CUdpSocket current = std::move(m_socket);
    constexpr uint8_t kRounds = 20;
    for (uint8_t round = 1; round <= kRounds; ++round) {
        CUdpSocket next = BindLoopback();
        ASSERT_TRUE(next.IsOpen());
        m_thread.ReplaceSocket(next.Get());
        const uint16_t oldPort = current.LocalPort();
        current = std::move(next);
        SendTo(current, {round});
        ASSERT_TRUE(m_sink.WaitFor(round + 1u));
        EXPECT_NE(current.LocalPort(), oldPort);
    }
    std::this_thread::sleep_for(50ms);

    const std::vector<RECVDATA> records = m_sink.Records();
    ASSERT_EQ(records.size(), kRounds + 1u);
    for (uint8_t round = 0; round <= kRounds; ++round)
        EXPECT_EQ(records[round].Data()[0], round);
    EXPECT_EQ(m_log.Count("接收数据出错"), 0u) << m_log.Text();
}

TEST_F(ReceiveThreadTest, AReceiveErrorIsLoggedAndPausesUntilStopOrANewSocket) {
    const std::string line = ReceiveErrorLine(EBADF);
    ASSERT_EQ(m_thread.Start(-1, m_sink), 1); // no usable socket
    ASSERT_TRUE(WaitForLog(m_log, line, 1)) << m_log.Text();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(m_log.Count(line), 1u);        // pausing, not spinning
    ASSERT_TRUE(WaitForLog(m_log, line, 2)); // and trying again after the pause

    // A new socket cuts the pause short, and the thread receives on it.
    EXPECT_LT(Timed([&] { m_thread.ReplaceSocket(m_socket.Get()); }), kPromptly);
    SendTo(m_socket, {0x42});
    ASSERT_TRUE(m_sink.WaitFor(1));
    EXPECT_EQ(m_sink.Records()[0].Data()[0], 0x42);
    EXPECT_EQ(m_log.Count(line), 2u);

    // So does a stop.
    m_thread.Stop();
    ASSERT_EQ(m_thread.Start(-1, m_sink), 1);
    const size_t before = m_log.Count(line);
    ASSERT_TRUE(WaitForLog(m_log, line, before + 1));
    EXPECT_LT(Timed([&] { m_thread.Stop(); }), kPromptly);
}

// Junk is dropped where it arrives: past the first hundred a second it
// costs neither a hand-over nor a log line, and one line counts it; replies
// that check go through however much junk came before them.
TEST_F(ReceiveThreadTest, AScreenKeepsJunkOutAndItsLinesFew) {
    constexpr uint8_t kOem = 0x33;
    constexpr int kBursts = 10;
    constexpr int kJunkPerBurst = 100;
    ASSERT_EQ(m_thread.Start(
                  m_socket.Get(), m_sink,
                  [](const ReceivedDatagram& datagram) { return ScreenReply(datagram, kOem); }),
              1);
    std::vector<uint8_t> junk = Pattern(40, 9);
    junk[0] = 0; // an envelope that announces what came, around a frame that does not check
    junk[1] = 37;
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kJunkPerBurst; ++i)
            SendTo(m_socket, junk);
        std::this_thread::sleep_for(2ms); // within the socket's buffer
    }
    std::array<uint8_t, 64> envelope{};
    const int length =
        CDeviceManager(1).Wrap(Reply(CMD_LOGIN, Concat({Text("CPU-1"), {0}})), envelope);
    const std::vector<uint8_t> reply(envelope.begin(), envelope.begin() + length);
    for (int i = 0; i < 3; ++i)
        SendTo(m_socket, reply);

    ASSERT_TRUE(m_sink.WaitFor(103));
    const std::string summary = "recv: " + std::to_string(kBursts * kJunkPerBurst - 100) +
                                " rejected datagrams not logged in the last second (not "
                                "unwrapped 0, bad checksum " +
                                std::to_string(kBursts * kJunkPerBurst - 100) + ", ";
    ASSERT_TRUE(WaitForLog(m_log, summary, 1)) << m_log.Text();
    std::this_thread::sleep_for(50ms);
    const std::vector<RECVDATA> records = m_sink.Records();
    ASSERT_EQ(records.size(), 103u);
    for (size_t i = 100; i < records.size(); ++i)
        EXPECT_TRUE(std::equal(reply.begin(), reply.end(), records[i].Data().begin()));
    EXPECT_EQ(m_log.Count(ReceivedLine(junk.size())), 100u);
    EXPECT_EQ(m_log.Count(ReceivedLine(reply.size())), 3u);
    EXPECT_EQ(m_log.Count("recv: "), 1u);
}

} // namespace
