/*
 * Runs the UDP socket against real loopback sockets, asking the kernel rather than the class for
 * the bound address, the broadcast option and whether a descriptor is open. The search-socket
 * tests share the global counter g_nNextLocalPort: OpenSearchSocket() binds the port it names and
 * moves it on by one only on success, so the fixture must set it before each test and restore it
 * after. The other tests bind their own ports and check sending, the errno left by a failed send,
 * and ownership of the descriptor.
 */
#include "transport/UdpSocket.h"

#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <type_traits>
#include <utility>

namespace {

// Gives "?" when the kernel reports no address, which matches no expected value and so fails the
// comparison.
std::string BoundAddress(const CUdpSocket& socket) {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    if (getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return "?";
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
    return text;
}

// The kernel's value, 1 when broadcast is allowed. A failed query gives -1, so it can't pass for
// either setting.
int BroadcastOption(const CUdpSocket& socket) {
    int value = -1;
    socklen_t length = sizeof(value);
    if (getsockopt(socket.Get(), SOL_SOCKET, SO_BROADCAST, &value, &length) != 0)
        return -1;
    return value;
}

// The whole log line including its line end, so a count of 1 also proves that the error number is
// not followed by other text.
std::string BindFailedLine(int error) {
    return "InitSocket: bind failed!,代码：" + std::to_string(error) + "\n";
}

// Starts the port counter on two free loopback ports and puts it back after.
class OpenSearchSocketTest : public testing::Test {
protected:
    void SetUp() override {
        // Two ports in a row, because some tests open twice and expect the second socket on
        // m_nFirst + 1. A result of 0 stops the test before the counter is touched.
        m_nFirst = FindFreePorts(2);
        ASSERT_NE(m_nFirst, 0);
        g_nNextLocalPort = m_nFirst;
    }
    void TearDown() override { g_nNextLocalPort = m_nSaved; }

    CLogCapture m_log;
    // Read when the fixture is constructed, thus before SetUp() overwrites the counter.
    uint32_t m_nSaved = g_nNextLocalPort;
    uint16_t m_nFirst = 0;
};

TEST_F(OpenSearchSocketTest, SuccessiveOpensBindConsecutivePortsWithBroadcastAllowed) {
    CUdpSocket first;
    CUdpSocket second;
    ASSERT_EQ(OpenSearchSocket(kLoopback, first), 1);
    EXPECT_EQ(first.LocalPort(), m_nFirst);
    EXPECT_EQ(g_nNextLocalPort, m_nFirst + 1u);
    ASSERT_EQ(OpenSearchSocket(kLoopback, second), 1);
    EXPECT_EQ(second.LocalPort(), m_nFirst + 1);
    EXPECT_EQ(g_nNextLocalPort, m_nFirst + 2u);

    for (const CUdpSocket* socket : {&first, &second}) {
        EXPECT_EQ(BoundAddress(*socket), kLoopback);
        EXPECT_EQ(BroadcastOption(*socket), 1);
    }
    EXPECT_EQ(m_log.Count("InitSocket"), 0u);
}

TEST_F(OpenSearchSocketTest, NoAdapterBindsAnyLocalAddress) {
    CUdpSocket socket;
    ASSERT_EQ(OpenSearchSocket("", socket), 1);
    EXPECT_EQ(BoundAddress(socket), "0.0.0.0");
    EXPECT_EQ(socket.LocalPort(), m_nFirst);
    EXPECT_EQ(BroadcastOption(socket), 1);
}

TEST_F(OpenSearchSocketTest, OnlyTheLowSixteenBitsOfTheCounterNameThePort) {
    // Adding 0x30000 leaves the low sixteen bits equal to m_nFirst. The counter itself is not cut
    // down: it goes on to 0x30000 + m_nFirst + 1.
    g_nNextLocalPort = 0x30000u + m_nFirst;
    CUdpSocket socket;
    ASSERT_EQ(OpenSearchSocket(kLoopback, socket), 1);
    EXPECT_EQ(socket.LocalPort(), m_nFirst);
    EXPECT_EQ(g_nNextLocalPort, 0x30000u + m_nFirst + 1);
}

TEST_F(OpenSearchSocketTest, OpeningAgainReleasesTheSocketHeldBefore) {
    CUdpSocket socket;
    ASSERT_EQ(OpenSearchSocket(kLoopback, socket), 1);
    ASSERT_EQ(OpenSearchSocket(kLoopback, socket), 1);
    EXPECT_EQ(socket.LocalPort(), m_nFirst + 1);
    EXPECT_TRUE(BindLoopback(m_nFirst).IsOpen()); // the first port is free again
}

// One way for the bind to fail. portTaken makes the test occupy the port first, and error is the
// errno value expected in the log line.
struct BindFailureCase {
    const char* name;
    std::string adapterIp;
    bool portTaken;
    int error;
};

TEST_F(OpenSearchSocketTest, AFailedBindIsLoggedClosesTheSocketAndKeepsTheCounter) {
    const BindFailureCase cases[] = {
        // A documentation-only address, which no adapter of a test machine has.
        {"address no adapter has", "198.51.100.254", false, EADDRNOTAVAIL},
        {"text that is no address", "plc-network", false, EADDRNOTAVAIL},
        {"dotted text one part short", "192.168.1", false, EADDRNOTAVAIL},
        {"port held by another socket", kLoopback, true, EADDRINUSE},
    };
    for (const BindFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CLogCapture log;
        // Lives to the end of the loop body, so the port stays occupied while OpenSearchSocket()
        // tries it.
        const CUdpSocket holder = c.portTaken ? BindLoopback(m_nFirst) : CUdpSocket();
        ASSERT_EQ(holder.IsOpen(), c.portTaken);
        CUdpSocket socket = BindLoopback(); // something held before: gone after
        ASSERT_TRUE(socket.IsOpen());

        EXPECT_EQ(OpenSearchSocket(c.adapterIp, socket), 0);
        EXPECT_FALSE(socket.IsOpen());
        // As a failure doesn't advance the counter, each case starts from m_nFirst again, which is
        // the port the last case occupies.
        EXPECT_EQ(g_nNextLocalPort, m_nFirst);
        EXPECT_EQ(log.Count(BindFailedLine(c.error)), 1u) << log.Text();
        EXPECT_EQ(log.Count("InitSocket"), 1u) << log.Text();
    }
}

// The zero bytes inside and at the end must count as data, hence 9. An empty datagram is valid in
// UDP: sending it returns 0, not an error, and the receiver gets an empty vector, as opposed to
// std::nullopt for nothing received.
TEST(UdpSocketTest, SendToDeliversTheBytesAsOneDatagram) {
    const CUdpSocket receiver = BindLoopback();
    const CUdpSocket sender = BindLoopback();
    ASSERT_TRUE(receiver.IsOpen());
    ASSERT_TRUE(sender.IsOpen());
    const std::vector<uint8_t> bytes = Hex("55 AA 01 02 03 04 05 FF 00");

    EXPECT_EQ(sender.SendTo(kLoopback, receiver.LocalPort(), bytes), 9);
    EXPECT_EQ(ReceiveWithin(receiver, 1000), bytes);
    EXPECT_EQ(sender.SendTo(kLoopback, receiver.LocalPort(), {}), 0);
    EXPECT_EQ(ReceiveWithin(receiver, 1000), std::vector<uint8_t>{});
}

// One send that must fail. With open false the sender is a default-constructed socket without a
// descriptor.
struct SendFailureCase {
    const char* name;
    bool open;
    std::string address;
    int error;
};

TEST(UdpSocketTest, AFailedSendReturnsMinusOneWithTheErrorKept) {
    const CUdpSocket receiver = BindLoopback();
    ASSERT_TRUE(receiver.IsOpen());
    const SendFailureCase cases[] = {
        {"closed socket", false, kLoopback, EBADF},
        {"address out of range", true, "127.0.0.256", EINVAL},
        {"no address at all", true, "", EINVAL},
    };
    const std::vector<uint8_t> bytes = Hex("01 02");
    for (const SendFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CUdpSocket sender = c.open ? BindLoopback() : CUdpSocket();
        // Cleared so that a value left by an earlier call can't pass for the one SendTo() must
        // leave.
        errno = 0;
        EXPECT_EQ(sender.SendTo(c.address, receiver.LocalPort(), bytes), -1);
        EXPECT_EQ(errno, c.error);
    }
    // One wait after the loop covers all the cases: none of them may have delivered a datagram.
    EXPECT_EQ(ReceiveWithin(receiver, 50), std::nullopt);
}

TEST(UdpSocketTest, TheSocketMovesAndClosesWhenItsLastOwnerGoes) {
    static_assert(!std::is_copy_constructible_v<CUdpSocket>);
    static_assert(!std::is_copy_assignable_v<CUdpSocket>);
    // Kept outside the block so that the bare number can still be tested once both owners are
    // gone.
    int fd = -1;
    {
        // Held in an optional so that the moved-from socket can be destroyed while the new owner
        // is still alive.
        std::optional<CUdpSocket> first(BindLoopback());
        fd = first->Get();
        ASSERT_GE(fd, 0);
        const uint16_t port = first->LocalPort();
        CUdpSocket second(std::move(*first));
        // The socket moved from goes first and must leave the descriptor open.
        first.reset();
        EXPECT_NE(fcntl(fd, F_GETFD), -1);
        EXPECT_EQ(second.Get(), fd);
        EXPECT_EQ(second.LocalPort(), port);
    }
    errno = 0;
    // F_GETFD only queries the descriptor and fails with EBADF once it is closed, so this shows
    // that the last owner closed it.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(CUdpSocket().LocalPort(), 0) << "a closed socket has no port";
}

} // namespace
