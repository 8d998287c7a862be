// The exchange of the windows with slow, silent and impersonated
// controllers, through real windows against the simulator in the private
// test network: what the controller then holds, in its state file, is what
// the user saw and meant.

#include "ConfigTestSupport.h"
#include "E2ESupport.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "config/EthernetParams.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "support/ReplyFrames.h"
#include "ui/ConfigWindow.h"
#include "ui/LoginDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 2;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "plant-demo";

std::string Hex(std::span<const uint8_t> bytes) {
    std::string text;
    char pair[3];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        text += pair;
    }
    return text;
}

std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

EthernetParams StoredFull() {
    EthernetParams p;
    p.ip = {192, 168, 7, 40};
    p.gateway = {192, 168, 7, 1};
    p.webPort = 8080;
    p.tcpServer = true;
    p.tcpPort = 9000;
    p.udpServer = true;
    p.udpPort = 9100;
    p.mac = {0x02, 0x43, 0x56, 0x11, 0x22, 0x01};
    return p;
}

EthernetParamsCompact StoredCompact() {
    EthernetParamsCompact p;
    p.ip = {192, 168, 9, 41};
    p.gateway = {192, 168, 9, 1};
    p.keepAlive = 30;
    p.timeout = 120;
    p.socket1Port = 8500;
    return p;
}

std::string Address(const Ipv4Bytes& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

class ExchangeE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
        m_config = testing::TempDir() + "corvian-exchange-plant-XXXXXX.json";
        const int fd = mkstemps(m_config.data(), 5);
        ASSERT_GE(fd, 0) << m_config;
        close(fd);
        std::ofstream(m_config) << "[{\"cpuId\": \"FULL-0001\", \"family\": 0, \"block\": \""
                                << Hex(EncodeBlock(StoredFull())) << "\"},"
                                << " {\"cpuId\": \"COMPACT-0002\", \"family\": 1, \"block\": \""
                                << Hex(EncodeBlock(StoredCompact())) << "\"}]";
        std::vector<std::string> options{"--devices",  std::to_string(kDevices),
                                         "--config",   m_config,
                                         "--user",     kUser,
                                         "--password", kPassword,
                                         "--quiet"};
        if (DelayMs() > 0) {
            options.push_back("--delay");
            options.push_back(std::to_string(DelayMs()));
        }
        std::string error;
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
        m_window->ShowWindow(true);
    }
    void TearDown() override {
        if (m_sim.Pid() > 0)
            ::kill(m_sim.Pid(), SIGCONT);
        m_window.reset();
        std::filesystem::remove(m_config);
    }
    virtual int DelayMs() const { return 0; }
    std::chrono::milliseconds Late(std::chrono::milliseconds more) const {
        return std::chrono::milliseconds(DelayMs()) + more;
    }

    CListViewCtrl& List() { return *m_window->m_listDevices; }
    void Search() {
        m_window->DispatchCommand(IDC_SEARCH);
        ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
        ASSERT_TRUE(PumpUntil([&] { return RowOf("FULL-0001") >= 0 && RowOf("COMPACT-0002") >= 0; },
                              Late(2s)));
    }
    int RowOf(const std::string& cpuId) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, 4) == cpuId)
                return row;
        return -1;
    }
    // Through the list and the Login dialog, with the mouse; returns once the
    // passes are over and the journey, if any, has run.
    void LogIn(const std::string& cpuId, const CConfigJourney* journey) {
        const int row = RowOf(cpuId);
        ASSERT_GE(row, 0) << cpuId;
        List().SelectItem(row);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                           List().visualRect(List().model()->index(row, 1)).center());
        CLoginDialog* login = m_window->m_pLoginDialog.get();
        ASSERT_TRUE(login);
        login->SetDlgItemText(IDC_LOGIN_USER, kUser);
        login->SetDlgItemText(IDC_LOGIN_PASSWORD, kPassword);
        QTest::mouseClick(login->GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !m_window->m_pLoginDialog; }, 8s));
        if (journey) {
            EXPECT_TRUE(PumpUntil([&] { return journey->Ran(); }, Late(4s))) << cpuId;
        }
    }
    nlohmann::json Device(int device) {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"][device];
    }
    std::vector<uint8_t> HeldBlock(int device) { return FromHex(Device(device)["block"]); }
    static void Click(CDialogBase& window, int id) {
        auto* button = window.GetControl<QAbstractButton>(id);
        ASSERT_TRUE(button) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    static void Type(CDialogBase& window, int id, const std::string& text) {
        auto* field = window.GetControl<QLineEdit>(id);
        ASSERT_TRUE(field) << id;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    static void ClickEntry(CConfigWindow& config, int entry) {
        CTreeViewCtrl* tree = config.m_tree;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(entry)).center());
    }
    // Every request of the page answered or timed out, and its late answer
    // in: Read and Write are free and the page shows values read.
    bool Settled(CEthernetPage& page, std::chrono::milliseconds within) {
        return PumpUntil(
            [&] {
                return !page.IsReadUnderWay() && !page.IsWriteUnderWay() && page.ValuesRead() &&
                       !page.InDoubt();
            },
            within);
    }
    // The block of the page's last write request.
    static std::vector<uint8_t> WrittenBlock(CEthernetPage& page, size_t size) {
        const auto request = page.PreparedRequest();
        if (request.size() < kPageHeaderSize + size)
            return {};
        return {request.begin() + kPageHeaderSize, request.begin() + kPageHeaderSize + size};
    }
    // A Write with no edit, once everything has settled, writes back exactly
    // what the controller holds.
    void ExpectWriteBackOfWhatIsHeld(CEthernetPage& page, int device, size_t size) {
        ASSERT_TRUE(Settled(page, Late(Late(8s))));
        const std::vector<uint8_t> held = HeldBlock(device);
        const size_t before = m_boxes->Count();
        Click(page, IDC_ETH_WRITE);
        ASSERT_TRUE(PumpUntil(
            [&] {
                const auto& boxes = m_boxes->Requests();
                return std::any_of(boxes.begin() + static_cast<ptrdiff_t>(before), boxes.end(),
                                   [](const MessageBoxRequest& box) { return box.text == "OK"; });
            },
            Late(5s)));
        ASSERT_TRUE(Settled(page, Late(Late(8s))));
        EXPECT_EQ(WrittenBlock(page, size), held) << "the write sends what the controller holds";
        EXPECT_EQ(HeldBlock(device), held) << "and the controller holds it still";
        for (size_t i = before; i < m_boxes->Count(); ++i)
            EXPECT_EQ(m_boxes->Requests()[i].text.rfind("The controller holds other values", 0),
                      std::string::npos)
                << "the read-back found what was written";
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::string m_config;
    CSimProcess m_sim;
    std::unique_ptr<CCorvianDialog> m_window;
};

// Controllers that answer every request late: 2 s (within the reply
// time-out) and 3.5 s (after it).
class LateExchangeE2ETest : public ExchangeE2ETest, public testing::WithParamInterface<int> {
protected:
    int DelayMs() const override { return GetParam(); }
};

} // namespace

// The first read is still on its way when the user types and writes; its
// answer, the old values, must not come back over the edit, or the next
// Write would undo it.
TEST_P(LateExchangeE2ETest, AnEditWrittenBeforeALateReadStaysAndIsWhatIsHeld) {
    Search();
    m_boxes->SetAnswer(MessageBoxResult::Yes); // "not read": write all the same
    bool ran = false;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialogQ7&>(window);
        CEthernetPage& page = *config.m_pEthernetPage;
        ASSERT_TRUE(PumpUntil([&] { return page.IsReadUnderWay(); }, 2s)) << "the first read";
        Type(page, IDC_COMPACT_SOCKET1_PORT, "8765");
        Click(page, IDC_ETH_WRITE);
        ASSERT_TRUE(
            PumpUntil([&] { return m_log.Count("page read: answered after") == 1; }, Late(3s)))
            << "the late read is not shown";
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PORT), "8765");
        ASSERT_TRUE(Settled(page, Late(Late(8s))));
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PORT), "8765") << "read back";
        EXPECT_EQ(DecodeCompactBlock(HeldBlock(1)).socket1Port, 8765u);
        ExpectWriteBackOfWhatIsHeld(page, 1, kEthernetParamsCompactSize);
        EXPECT_EQ(DecodeCompactBlock(HeldBlock(1)).socket1Port, 8765u) << "the edit stays";
        ran = true;
        m_boxes->SetAnswer(MessageBoxResult::No);
        Click(config, IDCANCEL);
    });
    LogIn("COMPACT-0002", &journey);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(PumpUntil([&] { return Device(1)["counts"]["logout"] == 1; }, Late(3s)));
}

// Both families, nothing edited: after the late answers have settled, a
// Write sends back exactly the controller's block.
TEST_P(LateExchangeE2ETest, AWriteWithNoEditWritesBackWhatTheControllerHolds) {
    Search();
    const auto journeyOf = [&](int device, size_t size, const std::string& address) {
        return [this, device, size, address](CBasicDialog& window) {
            auto& config = dynamic_cast<CConfigWindow&>(window);
            CEthernetPage& page = *config.m_pEthernetPage;
            ASSERT_TRUE(PumpUntil([&] { return page.GetDlgItemText(IDC_ETH_IP) == address; },
                                  Late(Late(4s))));
            ExpectWriteBackOfWhatIsHeld(page, device, size);
            m_boxes->SetAnswer(MessageBoxResult::No);
            Click(config, IDCANCEL);
        };
    };
    CConfigJourney full(*m_window, journeyOf(0, kEthernetParamsSize, Address(StoredFull().ip)));
    LogIn("FULL-0001", &full);
    const auto stored = EncodeBlock(StoredFull());
    EXPECT_EQ(HeldBlock(0), std::vector<uint8_t>(stored.begin(), stored.end()));
    ASSERT_TRUE(PumpUntil([&] { return Device(0)["counts"]["logout"] == 1; }, Late(3s)));
    CConfigJourney compact(*m_window,
                           journeyOf(1, kEthernetParamsCompactSize, Address(StoredCompact().ip)));
    LogIn("COMPACT-0002", &compact);
}

INSTANTIATE_TEST_SUITE_P(Delays, LateExchangeE2ETest, testing::Values(2000, 3500),
                         [](const testing::TestParamInfo<int>& delay) {
                             return "Late" + std::to_string(delay.param) + "ms";
                         });

// A controller that answers no login: the user is told, naming it; its late
// acceptance afterwards is logged out, not left open.
TEST_F(ExchangeE2ETest, ALoginNobodyAnswersIsToldNamingTheController) {
    Search();
    const int row = RowOf("FULL-0001");
    const std::string address = List().GetItemText(row, 2);
    ASSERT_EQ(::kill(m_sim.Pid(), SIGSTOP), 0);
    LogIn("FULL-0001", nullptr);
    const std::string told = "The controller FULL-0001 (" + address + ") did not answer the login.";
    ASSERT_TRUE(PumpUntil([&] { return m_boxes->Count() >= 1; }, 6s));
    EXPECT_EQ(m_boxes->Requests()[0].text, told);
    EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
    EXPECT_FALSE(m_window->m_pConfigWindow && m_window->m_pConfigWindow->HasWindow());

    ASSERT_EQ(::kill(m_sim.Pid(), SIGCONT), 0);
    EXPECT_TRUE(PumpUntil([&] { return Device(0)["counts"]["logout"] == 1; }, 4s))
        << "the late acceptance is logged out";
    EXPECT_EQ(Device(0)["loggedIn"].size(), 0u);
    EXPECT_EQ(m_boxes->Count(), 1u);
    EXPECT_FALSE(m_window->m_pConfigWindow && m_window->m_pConfigWindow->HasWindow());
}

// Enter held down on the focused default button "Set into PLC": one press,
// one password change.
TEST_F(ExchangeE2ETest, AHeldEnterOnSetIntoPlcSendsOneChange) {
    Search();
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CConfigWindow&>(window);
        ClickEntry(config, 1);
        CPasswordPage& page = *config.m_pPasswordPage;
        Type(page, IDC_OLD_NAME, kUser);
        Type(page, IDC_OLD_PASSWORD, kPassword);
        Type(page, IDC_NEW_NAME, "operator");
        Type(page, IDC_NEW_PASSWORD, "n3w-pass");
        auto* button = page.GetControl<QAbstractButton>(IDOK);
        ASSERT_TRUE(button);
        button->setFocus();
        for (int i = 0; i < 5; ++i) { // the press, then the keyboard's repeats
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(button, &press);
            Pump(40ms);
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(button, &release);
        EXPECT_TRUE(PumpUntil([&] { return m_boxes->Count() >= 1; }, 3s));
        Pump(500ms);
        EXPECT_EQ(m_boxes->Count(), 1u) << "no second change, nor a refusal of one";
        m_boxes->SetAnswer(MessageBoxResult::No);
        Click(config, IDCANCEL);
    });
    LogIn("FULL-0001", &journey);
    ASSERT_TRUE(journey.Ran());
    const nlohmann::json device = Device(0);
    EXPECT_EQ(device["counts"]["setPassword"], 1) << m_log.Text();
    EXPECT_EQ(device["user"], "operator");
    ASSERT_GE(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Save Param Success");
}

namespace {

// The simulator answers a second late, so that a forged reply can come
// first.
class ForgedReplyE2ETest : public ExchangeE2ETest {
protected:
    int DelayMs() const override { return 1000; }
};

} // namespace

// A reply from the selected controller's own address and port that names
// another CPU ID (another controller there, or someone forging) is dropped:
// its values are never shown, so never written.
TEST_F(ForgedReplyE2ETest, AReplyNamingAnotherCpuIdIsDropped) {
    Search();
    const int row = RowOf("FULL-0001");
    ASSERT_GE(row, 0);
    std::array<uint8_t, 4> sender{};
    ASSERT_EQ(std::sscanf(List().GetItemText(row, 2).c_str(), "%hhu.%hhu.%hhu.%hhu", &sender[0],
                          &sender[1], &sender[2], &sender[3]),
              4);
    EthernetParams forged = StoredFull();
    forged.ip = {10, 66, 6, 6};
    forged.webPort = 6666;
    const std::vector<uint8_t> page = ReadReply(EncodeBlock(forged));
    const std::vector<uint8_t> frame =
        Reply(CMD_TRANSMIT_DATA,
              Concat({Text("OTHER-0666"), {0, static_cast<uint8_t>(page.size())}, page}));
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CConfigWindow&>(window);
        CEthernetPage& ethernet = *config.m_pEthernetPage;
        ASSERT_TRUE(PumpUntil([&] { return ethernet.IsReadUnderWay(); }, 2s));
        EXPECT_EQ(m_window->OnRecvData(ReceivedFrom(sender, 5000, frame)), 1);
        EXPECT_EQ(m_log.Count("reply for CPU ID OTHER-0666 is not the selected device's, dropped"),
                  1u);
        ASSERT_TRUE(Settled(ethernet, 4s));
        EXPECT_EQ(ethernet.GetDlgItemText(IDC_ETH_IP), Address(StoredFull().ip));
        EXPECT_EQ(ethernet.GetDlgItemText(IDC_FULL_WEB_PORT), "8080");
        ExpectWriteBackOfWhatIsHeld(ethernet, 0, kEthernetParamsSize);
        m_boxes->SetAnswer(MessageBoxResult::No);
        Click(config, IDCANCEL);
    });
    LogIn("FULL-0001", &journey);
    ASSERT_TRUE(journey.Ran());
    const auto stored = EncodeBlock(StoredFull());
    EXPECT_EQ(HeldBlock(0), std::vector<uint8_t>(stored.begin(), stored.end()));
}

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
