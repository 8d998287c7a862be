#pragma once
// A simulator and a client of its own for each test, inside the private test
// network. Without one, the test is skipped with the reason, or fails in CI.

#include "Ipv4.h"
#include "SimProcess.h"
#include "TestClient.h"
#include "TestNetwork.h"
#include "protocol/ReplyParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace std::chrono_literals;

// How long a test waits for replies that must come, for ones that must not,
// and for one more after all that were due have come.
inline constexpr auto kReplyWait = 2000ms;
inline constexpr auto kSilenceWait = 400ms;
inline constexpr auto kLateWait = 150ms;

class SimTest : public testing::Test {
protected:
    void SetUp() override { CORVIAN_REQUIRE_TEST_NETWORK(); }

    // Starts (or restarts) the simulator and opens the client; the test
    // stops at the first failure.
    void StartSim(const std::vector<std::string>& options) {
        if (m_sim.Pid() > 0)
            m_sim.Stop();
        std::string error;
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
        if (m_client.Port() == 0) {
            ASSERT_EQ(m_client.Open(error), 0) << error;
        }
    }

    // Stops the simulator and reads its final state.
    nlohmann::json StopSim() {
        EXPECT_EQ(m_sim.Stop(), 0) << "corvian-sim did not exit cleanly on SIGTERM";
        return m_sim.State();
    }

    nlohmann::json CurrentState() {
        EXPECT_TRUE(m_sim.RefreshState()) << "no state file after SIGUSR1";
        return m_sim.State();
    }

    // The address of the i-th controller (from 0) of the test network.
    static uint32_t DeviceAddress(int index) {
        const char* first = std::getenv("TESTNET_DEVICE_FIRST");
        uint32_t address = first != nullptr ? ParseIpv4(first).value_or(0) : 0;
        for (int i = 0; i < index; ++i)
            address = NextDeviceAddress(address);
        return address;
    }

    // The CPU ID the simulator gave its i-th controller.
    std::string CpuIdOf(int index) {
        return CurrentState()["devices"][index]["cpuId"].get<std::string>();
    }

    // The replies due, and any that come after them.
    static std::vector<ReceivedReply> ExactReplies(CTestClient& client, size_t count) {
        auto replies = client.ReceiveUpTo(count, kReplyWait);
        if (replies.size() == count) {
            while (auto late = client.Receive(kLateWait))
                replies.push_back(std::move(*late));
        }
        return replies;
    }

    // Exactly one reply to a targeted request, from the target's address.
    std::optional<ReceivedReply> OnlyReplyFrom(int index) {
        auto replies = ExactReplies(m_client, 1);
        EXPECT_EQ(replies.size(), 1u) << "a targeted request has one answer";
        if (replies.size() != 1)
            return std::nullopt;
        EXPECT_EQ(FormatIpv4(replies[0].sender), FormatIpv4(DeviceAddress(index)));
        EXPECT_EQ(replies[0].check, 1) << "reply frame checksum";
        return std::move(replies[0]);
    }

    std::optional<StatusReply> StatusFrom(int index, uint8_t code) {
        const auto reply = OnlyReplyFrom(index);
        if (!reply)
            return std::nullopt;
        EXPECT_EQ(reply->Code(), code);
        EXPECT_EQ(reply->Transaction(), m_client.Transaction());
        return ParseStatusReply(reply->frame);
    }

    std::optional<TransmitReply> TransmitFrom(int index) {
        const auto reply = OnlyReplyFrom(index);
        if (!reply)
            return std::nullopt;
        EXPECT_EQ(reply->Code(), 4);
        return ParseTransmitReply(reply->frame);
    }

    CSimProcess m_sim;
    CTestClient m_client;
};
