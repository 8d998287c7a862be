// Three controllers at one address, as they come from the factory, through
// the real windows: each is listed as its own row, and a login to the second
// and a Write reach the second alone.

#include "E2ESupport.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "config/EthernetParams.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "ui/ConfigWindow.h"
#include "ui/EthernetPage.h"
#include "ui/LoginDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 3;
constexpr int kSecond = 1;

std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

// Each holds its own address in its block, so that what the page shows can
// only have come from the one logged in to.
EthernetParams Stored(int device) {
    EthernetParams p;
    p.ip = {192, 168, 7, static_cast<uint8_t>(41 + device)};
    p.gateway = {192, 168, 7, 1};
    p.tcpPort = 502;
    p.mac = {0x02, 0x43, 0x56, 0x11, 0x22, static_cast<uint8_t>(device + 1)};
    return p;
}

class SharedAddressE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
        m_config = testing::TempDir() + "corvian-shared-plant-XXXXXX.json";
        const int fd = mkstemps(m_config.data(), 5);
        ASSERT_GE(fd, 0) << m_config;
        close(fd);
        {
            std::ofstream file(m_config);
            file << "[";
            for (int i = 0; i < kDevices; ++i) {
                const auto block = EncodeBlock(Stored(i));
                file << (i == 0 ? "" : ",") << R"({"cpuId": "FACTORY-000)" << i + 1
                     << R"(", "address": ")" << std::getenv("TESTNET_DEVICE_FIRST")
                     << R"(", "block": ")" << Hex(block) << R"("})";
            }
            file << "]";
        }
        std::string error;
        ASSERT_EQ(m_sim.Start({"--config", m_config, "--quiet"}, error), 0) << error;
        ASSERT_TRUE(m_sim.RefreshState());
        m_before = m_sim.State()["devices"];
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
        m_window->ShowWindow(true);
    }
    void TearDown() override {
        m_window.reset();
        std::filesystem::remove(m_config);
    }

    CListViewCtrl& List() { return *m_window->m_listDevices; }

    int RowOf(const std::string& cpuId) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, 4) == cpuId)
                return row;
        return -1;
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::string m_config;
    CSimProcess m_sim;
    nlohmann::json m_before;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

TEST_F(SharedAddressE2ETest, ALoginToTheSecondAndAWriteChangeTheSecondAlone) {
    m_window->DispatchCommand(IDC_SEARCH);
    ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
    Pump(200ms);
    ASSERT_EQ(List().GetItemCount(), kDevices) << "each is its own row";
    for (int row = 0; row < kDevices; ++row)
        EXPECT_EQ(List().GetItemText(row, 2), std::getenv("TESTNET_DEVICE_FIRST"));

    const std::string second = m_before[kSecond]["cpuId"];
    std::vector<uint8_t> written;
    bool wrote = false;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CConfigWindow&>(window);
        CEthernetPage& page = *config.m_pEthernetPage;
        ASSERT_TRUE(
            PumpUntil([&] { return page.GetDlgItemText(IDC_ETH_IP) == "192.168.7.42"; }, 3s))
            << "the second's block: " << m_log.Text();
        page.SetDlgItemText(IDC_ETH_IP, "192.168.7.52");
        auto* write = page.GetControl<QAbstractButton>(IDC_ETH_WRITE);
        ASSERT_TRUE(write);
        QTest::mouseClick(write, Qt::LeftButton, {}, QPoint(4, write->height() / 2));
        ASSERT_TRUE(PumpUntil([&] { return m_boxes->Count() >= 1; }, 3s));
        EXPECT_EQ(m_boxes->Requests()[0].text, "OK") << m_log.Text();
        const auto request = page.PreparedRequest();
        ASSERT_EQ(request.size(), 193u);
        written.assign(request.begin() + 8, request.begin() + 8 + kEthernetParamsSize);
        wrote = true;
        m_boxes->SetAnswer(MessageBoxResult::No);
        auto* close = config.GetControl<QAbstractButton>(IDCANCEL);
        ASSERT_TRUE(close);
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(4, close->height() / 2));
    });

    const int row = RowOf(second);
    ASSERT_GE(row, 0);
    List().SelectItem(row);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                       List().visualRect(List().model()->index(row, 1)).center());
    CLoginDialog* login = m_window->m_pLoginDialog.get();
    ASSERT_TRUE(login);
    login->SetDlgItemText(IDC_LOGIN_USER, "admin");
    login->SetDlgItemText(IDC_LOGIN_PASSWORD, "admin");
    QTest::mouseClick(login->GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return !m_window->m_pLoginDialog; }, 8s));
    ASSERT_TRUE(PumpUntil([&] { return journey.Ran() && m_window->m_bLoggedIn == 0; }, 8s));
    ASSERT_TRUE(wrote);

    ASSERT_TRUE(m_sim.RefreshState());
    const nlohmann::json after = m_sim.State()["devices"];
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE("controller " + std::to_string(i + 1));
        if (i == kSecond) {
            EXPECT_EQ(after[i]["block"], Hex(written)) << "the block the page built";
            EXPECT_EQ(DecodeFullBlock(written).ip, (Ipv4Bytes{192, 168, 7, 52}));
        } else {
            EXPECT_EQ(after[i]["block"], m_before[i]["block"]) << "untouched";
        }
        if (i == kSecond) {
            EXPECT_GE(after[i]["counts"]["login"], 1);
            EXPECT_GE(after[i]["counts"]["transmit"], 2) << "its read and write";
        } else {
            EXPECT_EQ(after[i]["counts"]["login"], 0) << "no request names it";
            EXPECT_EQ(after[i]["counts"]["transmit"], 0);
        }
    }
}

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
