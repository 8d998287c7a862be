#include "config/EthernetParams.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/WindowMessages.h"
#include "protocol/OemCode.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/ReplyFrames.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/BasicDialog.h"
#include "ui/controls/TextProgressCtrl.h"
#include "util/MessageBoxRecorder.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace {

const std::array<uint8_t, 4> kFirst{198, 18, 1, 1};
const std::array<uint8_t, 4> kSecond{198, 18, 1, 2};
const std::vector<uint8_t> kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x5E};

std::vector<uint8_t> SearchReply(std::string_view name, std::string_view cpuId,
                                 std::optional<std::array<uint8_t, 3>> extension = std::nullopt) {
    std::vector<uint8_t> fields = Concat({Text(name), Text(cpuId), kMac});
    if (extension)
        fields.insert(fields.end(),
                      {(*extension)[0], (*extension)[1], (*extension)[2], 9, 8, 7, 6});
    return Reply(CMD_SEARCH, fields);
}

std::vector<uint8_t> StatusReply(uint8_t code, std::string_view cpuId, uint8_t status) {
    return Reply(code, Concat({Text(cpuId), {status}}));
}

class SearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        m_boxes.emplace();
        TheApp().m_strAdapterIp = kLoopback;
        g_nNextLocalPort = FindFreePorts(3);
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
    }
    void TearDown() override { m_window.reset(); }

    CListViewCtrl& List() { return *m_window->m_listDevices; }
    // A double click on the list, below its rows or on the first row.
    void DoubleClickList(bool onFirstRow) {
        QWidget* area = List().viewport();
        const QPoint at = onFirstRow ? List().visualRect(List().model()->index(0, 1)).center()
                                     : QPoint(area->width() / 2, area->height() - 5);
        QTest::mouseDClick(area, Qt::LeftButton, {}, at);
    }
    int Receive(const std::array<uint8_t, 4>& sender, const std::vector<uint8_t>& frame) {
        return m_window->OnRecvData(Received(sender, frame));
    }
    // A device listed from the first address and chosen as the login target.
    CModelInfoObj* ListAndSelect(uint8_t model = 0) {
        EXPECT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A",
                                              std::array<uint8_t, 3>{model, CurrentOemCode(), 0})),
                  1);
        List().SelectItem(0);
        auto* entry = reinterpret_cast<CModelInfoObj*>(List().GetItemData(0));
        m_window->m_lists.SelectDeviceEntry(entry);
        return entry;
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

TEST_F(SearchWindowTest, SearchRepliesBecomeRows) {
    g_nDeviceCount = 0;
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC-1", "CPU001")), 1);
    const std::array<uint8_t, 3> model1{1, CurrentOemCode(), 5};
    ASSERT_EQ(Receive(kSecond, SearchReply("PLC-2", "CPU002", model1)), 1);

    ASSERT_EQ(List().GetItemCount(), 2);
    const char* expected[2][5] = {
        {"1", "PLC-1", "198.18.1.1", "02-11-22-33-44-5E", "CPU001"},
        {"2", "PLC-2", "198.18.1.2", "02-11-22-33-44-5E", "CPU002"},
    };
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            EXPECT_EQ(List().GetItemText(row, column), expected[row][column]) << row << column;

    auto* plain = reinterpret_cast<CModelInfoObj*>(List().GetItemData(0));
    auto* extended = reinterpret_cast<CModelInfoObj*>(List().GetItemData(1));
    ASSERT_TRUE(plain && extended);
    EXPECT_EQ(plain->m_byModel, 0) << "no extension lists as model 0";
    EXPECT_EQ(extended->m_byModel, 1);
    EXPECT_EQ(extended->m_byVariant, 5);
    EXPECT_EQ(extended->m_extra, (std::array<uint8_t, 4>{9, 8, 7, 6}));
}

TEST_F(SearchWindowTest, RepliesThatAreDropped) {
    g_nDeviceCount = 0;
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC-1", "CPU001")), 1);
    const uint8_t foreign = static_cast<uint8_t>(CurrentOemCode() + 1);

    struct Case {
        const char* what;
        RECVDATA record;
        int result;
        const char* logLine;
    };
    std::vector<uint8_t> badChecksum = SearchReply("X", "CPU009");
    badChecksum.back() ^= 0xFF;
    RECVDATA shortRecord = Received(kFirst, SearchReply("X", "CPU008"));
    shortRecord.Length() = 6;
    const Case cases[] = {
        {"foreign OEM code",
         Received(kSecond, SearchReply("F", "CPU003", std::array<uint8_t, 3>{0, foreign, 0})), 0,
         "oemid"},
        {"CPU ID already listed, other address", Received(kSecond, SearchReply("PLC-1b", "CPU001")),
         0, "cpuid CPU001 is exist"},
        {"short record", shortRecord, 0, "len = 6"},
        {"bad checksum", Received(kFirst, badChecksum), -2, "校验和错误"},
        {"fields past the checksum",
         Received(kFirst, Reply(CMD_SEARCH, Concat({Text("N"), {60, 'c'}}))), 0,
         "run past the checksum"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_window->OnRecvData(c.record), c.result) << c.what;
        EXPECT_GE(m_log.Count(c.logLine), 1u) << c.what;
    }
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(g_nDeviceCount, 1);
    EXPECT_TRUE(m_window->IsCpuIdListed("CPU001"));
    EXPECT_FALSE(m_window->IsCpuIdListed("cpu001")) << "case counts";

    // A frame of an unknown code that checks is archived and handled.
    EXPECT_EQ(Receive(kFirst, Reply(7, {1, 2, 3})), 1);
    EXPECT_GE(m_log.Count("接收到的存档数据"), 1u);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

TEST_F(SearchWindowTest, LoginRepliesShowOneMessageForThreeRefusals) {
    ListAndSelect();
    struct Case {
        uint8_t status;
        size_t boxes;
        const char* text;
    } cases[] = {
        {1, 1, "Username Error!"},
        {2, 1, "Password Error!"},
        {3, 1, "Other Error!"},
        {9, 3, "Unknown Error!"},
    };
    for (const Case& c : cases) {
        m_boxes->Clear();
        m_window->m_bLoginErrorShown = 0;
        for (int i = 0; i < 3; ++i)
            Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", c.status));
        ASSERT_EQ(m_boxes->Count(), c.boxes) << int(c.status);
        EXPECT_EQ(m_boxes->Requests()[0].text, c.text);
        EXPECT_EQ(m_window->m_bLoggedIn, 0);
    }
}

TEST_F(SearchWindowTest, AcceptedLoginIsTakenOnceAndOnlyFromTheSelectedDevice) {
    ListAndSelect();
    // Another device, or a reply naming another CPU ID, is not the login's.
    EXPECT_EQ(Receive(kSecond, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-B", 0)), 0);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);

    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 1);
    EXPECT_EQ(m_window->m_bLoggedIn, 1);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    EXPECT_EQ(m_log.Count("CMD_LOGIN: 已经打开配置窗口"), 1u);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

TEST_F(SearchWindowTest, UnsupportedModelIsShown) {
    ListAndSelect(2);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    ASSERT_EQ(m_boxes->Count(), 1u);
    const MessageBoxRequest box = m_boxes->Requests()[0];
    EXPECT_EQ(box.text, "Unsupported modules");
    EXPECT_EQ(box.caption, "ERR");
    EXPECT_EQ(box.icon, MessageBoxIcon::Error);
    EXPECT_EQ(m_window->m_bLoggedIn, 1);
}

TEST_F(SearchWindowTest, OtherRepliesAreLoggedOrShown) {
    ListAndSelect();
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 0)), 1);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 1)), 1);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 4)), 1);
    ASSERT_EQ(m_boxes->Count(), 3u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Save Param Success");
    EXPECT_EQ(m_boxes->Requests()[1].text, "Save Param failed");
    EXPECT_EQ(m_boxes->Requests()[2].text, "Save Param unknown error");

    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGOUT_RESET, "CPU-A", 0)), 1);
    EXPECT_EQ(m_log.Count("CMD_LOGOUT_RESET: 操作正确"), 1u);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_TRANSMIT_DATA, "CPU-A", 1)), 1);
    EXPECT_EQ(m_log.Count("CMD_TRANSMIT_DATA: 失效的登录状态"), 1u);
    // Status 0 with data, but no configuration window open: only logged.
    EXPECT_EQ(
        Receive(kFirst, Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-A"), {0, 2, 0xAB, 0xCD}}))), 1);
    EXPECT_EQ(m_log.Count("有效数据包,长度 2 字节"), 1u);
    // A data count beyond the frame is refused, not read.
    EXPECT_EQ(Receive(kFirst, Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-A"), {0, 200, 1}}))), 1);
    EXPECT_EQ(m_log.Count("CMD_TRANSMIT_DATA: reply fields run past the checksum"), 1u);
    EXPECT_EQ(m_boxes->Count(), 3u);
}

TEST_F(SearchWindowTest, RepliesNotFromTheSelectedDeviceAreDropped) {
    ListAndSelect();
    struct Case {
        const char* what;
        std::array<uint8_t, 4> sender;
        std::vector<uint8_t> frame;
        int result;          // only a refused login reply gives 0
        const char* handled; // the log line the handler would have written
    };
    const Case cases[] = {
        {"set password", kSecond, StatusReply(CMD_SET_PASSWORD, "CPU-A", 0), 1, nullptr},
        {"transmit", kSecond, StatusReply(CMD_TRANSMIT_DATA, "CPU-A", 1), 1, "失效的登录状态"},
        {"log out", kSecond, StatusReply(CMD_LOGOUT_RESET, "CPU-A", 0), 1, "操作正确"},
        {"login", kSecond, StatusReply(CMD_LOGIN, "CPU-A", 2), 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Receive(c.sender, c.frame), c.result) << c.what;
        if (c.handled) {
            EXPECT_EQ(m_log.Count(c.handled), 0u) << c.what;
        }
    }
    EXPECT_EQ(m_log.Count("reply from 198.18.1.2 is not from the selected device"), 4u);

    // With no row selected no reply has a device to come from.
    List().SelectItem(-1);
    Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 0));
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    EXPECT_EQ(m_log.Count("reply from 198.18.1.1 is not from the selected device"), 2u);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

// A full-block read reply grows with the controller's CPU ID; past 251
// bytes of datagram its length byte wraps, and only the real length beside
// the record lets it be read.
TEST_F(SearchWindowTest, LongTransmitRepliesReachTheConfigurationWindowWhole) {
    class CRecordingConfig : public CBasicDialog {
    public:
        CRecordingConfig() : CBasicDialog(IDD_CONFIG) {}
        void DeliverReply(std::span<const uint8_t> reply) override {
            replies.emplace_back(reply.begin(), reply.end());
        }
        void GetTransmitBlock(std::span<uint8_t>, int&) override {}
        void GetPasswordChange(PasswordChange*) override {}
        std::vector<std::vector<uint8_t>> replies;
    };
    std::vector<uint8_t> page(kReadReplyCount);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i * 13 + 1);

    for (const size_t cpuIdLength : {45u, 46u, 50u, 53u, 100u}) {
        SCOPED_TRACE(cpuIdLength);
        const std::string cpuId(cpuIdLength, 'Q');
        m_window->m_listDevices->DeleteAllItems();
        ASSERT_EQ(Receive(kFirst, SearchReply("PLC", cpuId)), 1);
        List().SelectItem(0);
        auto* config = new CRecordingConfig;
        m_window->m_pConfigWindow.reset(config);

        std::vector<uint8_t> fields = Concat({Text(cpuId), {0, kReadReplyCount}, page});
        const ReceivedDatagram datagram =
            ReceivedFrom(kFirst, 5000, Reply(CMD_TRANSMIT_DATA, fields));
        ASSERT_GT(datagram.length, 0);
        EXPECT_EQ(m_window->OnRecvData(datagram), 1);
        ASSERT_EQ(config->replies.size(), 1u) << m_log.Text();
        EXPECT_EQ(config->replies[0], page);
    }
    EXPECT_EQ(m_log.Count("校验和错误"), 0u);
    EXPECT_EQ(m_log.Count("长度不足"), 0u);
}

// Datagrams that reach the window through its socket and receive thread: each
// is handled once, in arrival order, also while a search runs, and a handler
// that shows a box holds no list lock meanwhile.
TEST_F(SearchWindowTest, ReceivedDatagramsAreHandledOnceInOrderWithNoLockHeld) {
    using namespace std::chrono_literals;
    const CUdpSocket peer = BindLoopback();
    ASSERT_TRUE(peer.IsOpen());
    size_t sent = 0;
    const auto send = [&](const std::vector<uint8_t>& frame) {
        std::array<uint8_t, 512> envelope{};
        const int length = CDeviceManager().Wrap(frame, envelope);
        ASSERT_GT(length, 0);
        ASSERT_EQ(peer.SendTo(kLoopback, m_window->m_socket.LocalPort(),
                              std::span(envelope).first(static_cast<size_t>(length))),
                  length);
        ++sent;
    };
    const auto handled = [&] { return m_log.Count("解密前") == sent; };

    // Set directly: the Search button would broadcast.
    m_window->m_bSearching = 1;
    g_nDeviceCount = 0;
    for (const char* cpuId : {"CPU-A", "CPU-B", "CPU-A", "CPU-C"})
        send(SearchReply(cpuId, cpuId));
    ASSERT_TRUE(QTest::qWaitFor(handled, 3000)) << m_log.Text();
    ASSERT_EQ(List().GetItemCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(List().GetItemText(row, 0), std::to_string(row + 1));
        EXPECT_EQ(List().GetItemText(row, 4), std::string("CPU-") + char('A' + row));
        EXPECT_EQ(List().GetItemText(row, 2), kLoopback);
    }
    EXPECT_EQ(m_log.Count("cpuid CPU-A is exist"), 1u);

    // The login's replies go to the first row's controller.
    List().SelectItem(0);
    std::optional<std::future<size_t>> otherThread;
    bool listsFree = false;
    const MessageBoxFunction previous = SetMessageBoxFunction([&](const MessageBoxRequest&) {
        otherThread =
            std::async(std::launch::async, [&] { return m_window->m_lists.ReceivedCount(); });
        listsFree = otherThread->wait_for(1s) == std::future_status::ready;
        return MessageBoxResult::Ok;
    });
    send(StatusReply(CMD_LOGIN, "CPU-A", 9));
    send(SearchReply("late", "CPU-D"));
    const bool done = QTest::qWaitFor(handled, 3000);
    SetMessageBoxFunction(previous);
    ASSERT_TRUE(done) << m_log.Text();
    ASSERT_TRUE(otherThread.has_value()) << "one box for the refused login";
    EXPECT_TRUE(listsFree) << "the receive thread's side of the lists stayed open";
    EXPECT_EQ(List().GetItemCount(), 4);
    EXPECT_EQ(m_log.Count("cpuid"), 1u) << "no reply handled a second time";
}

TEST_F(SearchWindowTest, OperationsWithoutASelectedRowSendNothing) {
    int ok = 1, cancel = 2, write = 1, three = 3, reboot = 1, logout = 2;
    EXPECT_EQ(m_window->SendMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&cancel)), -1);
    EXPECT_EQ(m_boxes->Count(), 0u) << "Cancel asks for nothing";
    EXPECT_EQ(m_window->SendMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&ok)), -2);
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Please select device you want to login");

    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD, 0, 0), -1) << "no configuration window";
    EXPECT_EQ(m_window->SendMessage(UM_TRANSMIT, 0, reinterpret_cast<intptr_t>(&write)), -1);
    EXPECT_EQ(m_window->SendMessage(UM_NOP, 5, 6), 1);

    EXPECT_EQ(m_window->SendMessage(UM_LOGOUT_RESET, 0, reinterpret_cast<intptr_t>(&three)), 0);
    EXPECT_EQ(m_log.Count("param error, value: 3"), 1u);
    EXPECT_EQ(m_log.Count("reboot device or logout"), 0u);
    EXPECT_EQ(m_window->SendMessage(UM_LOGOUT_RESET, 0, reinterpret_cast<intptr_t>(&reboot)), 0);
    EXPECT_EQ(m_log.Count("reboot device or logout, param: 0"), 1u);
    EXPECT_EQ(m_window->SendMessage(UM_LOGOUT_RESET, 0, reinterpret_cast<intptr_t>(&logout)), 0);
    EXPECT_EQ(m_log.Count("reboot device or logout, param: 1"), 1u);
    EXPECT_EQ(m_log.Count("Please select device you want to operate"), 2u);
    EXPECT_EQ(m_log.Count("退出登录"), 0u);
}

TEST_F(SearchWindowTest, SearchButtonStartsAFreshSearch) {
    ListAndSelect();
    m_window->m_bLoggedIn = 1;
    m_window->m_bLoginErrorShown = 1;
    m_window->DispatchCommand(IDC_SEARCH);

    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(m_window->m_lists.DeviceCount(), 0u);
    EXPECT_FALSE(m_window->IsCpuIdListed("CPU-A"));
    EXPECT_EQ(g_nDeviceCount, 0);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    EXPECT_EQ(m_window->m_bLoginErrorShown, 0);
    EXPECT_EQ(m_window->m_bSearching, 1);
    EXPECT_EQ(m_window->m_bTimerRunning, 1);
    EXPECT_FALSE(m_window->IsDlgItemEnabled(IDC_SEARCH));
    EXPECT_GE(m_window->m_nTransaction, 1);
    EXPECT_LE(m_window->m_nTransaction, 65534);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "0%");

    m_window->SetProgress(1, 4);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "25%");
    m_window->SetProgress(4, 4);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "100%");
}

TEST_F(SearchWindowTest, ListClicksWithoutASelectionShowTheLoginHint) {
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    m_window->m_bSearching = 1;
    List().SelectItem(-1);
    DoubleClickList(false);
    EXPECT_EQ(m_window->m_bSearching, 0);
    EXPECT_EQ(m_boxes->Count(), 1u);
    EXPECT_FALSE(m_window->m_pLoginDialog) << "no Login dialog without a device";

    List().SelectItem(0);
    DoubleClickList(true);
    CLoginDialog* login = m_window->m_pLoginDialog.get();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->isVisible());
    DoubleClickList(true);
    EXPECT_EQ(m_window->m_pLoginDialog.get(), login) << "one Login dialog, shown again";
    EXPECT_EQ(m_boxes->Count(), 1u);
}

TEST_F(SearchWindowTest, ARebuiltWindowListsTheSameDevicesAgain) {
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    ASSERT_TRUE(m_window->DestroyWindow());
    ASSERT_TRUE(m_window->Create());
    EXPECT_FALSE(m_window->IsCpuIdListed("CPU-A")) << "its row went with the window";
    g_nDeviceCount = 0;
    EXPECT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    EXPECT_EQ(List().GetItemCount(), 1);
}

TEST_F(SearchWindowTest, SocketsTakeConsecutiveLocalPorts) {
    const uint32_t first = g_nNextLocalPort - 1; // this fixture's window took one
    EXPECT_EQ(m_window->m_socket.LocalPort(), first);
    CCorvianDialog second;
    EXPECT_EQ(second.m_socket.LocalPort(), first + 1);
    // Net Card Select replaces the socket even when the adapter stays.
    const std::string moduleDir = TheApp().m_strModuleDir;
    TheApp().m_strModuleDir = "/nonexistent/"; // no adapter library: the address clears
    m_window->DispatchCommand(IDC_NETCARD_SELECT);
    TheApp().m_strModuleDir = moduleDir;
    EXPECT_EQ(m_window->m_socket.LocalPort(), first + 2);
    EXPECT_TRUE(TheApp().m_strAdapterIp.empty());
}
