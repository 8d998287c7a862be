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
#include "ui/ConfigWindow.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/BasicDialog.h"
#include "ui/controls/TextProgressCtrl.h"
#include "util/MessageBoxRecorder.h"

#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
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

    // As if a request of the kind to the controller had just gone out.
    void Await(CReplyMatcher::Kind kind, const std::string& cpuId = "CPU-A") {
        const uint16_t pageCommand = kind == CReplyMatcher::Kind::TransmitWrite  ? kPageCommandWrite
                                     : kind == CReplyMatcher::Kind::TransmitRead ? kPageCommandRead
                                                                                 : 0;
        m_window->m_replyMatcher.Sent({kind, cpuId, pageCommand}, CReplyMatcher::Clock::now());
    }
    // Sends fail from here on, so that a request the window makes never
    // leaves the machine (this fixture has no test network); the log still
    // shows what was built.
    void SendNothing() {
        m_window->m_hRecvThread.ReplaceSocket(-1);
        m_window->m_socket.Close();
    }
    // Whenever a configuration window runs, calls the action inside its
    // modal run, then ends the run. It ends without the reboot question,
    // whose log-out would send a request: nothing here may leave the machine.
    void WhileConfigWindowRuns(std::function<void(CBasicDialog&)> action) {
        m_configAction = std::move(action);
        m_closer.setInterval(5);
        QObject::connect(&m_closer, &QTimer::timeout, [this] {
            CBasicDialog* config = m_window->m_pConfigWindow.get();
            if (!config || !config->HasWindow() || !config->isVisible())
                return;
            if (m_configAction)
                m_configAction(*config);
            config->EndDialog(IDCANCEL);
        });
        m_closer.start();
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::unique_ptr<CCorvianDialog> m_window;
    QTimer m_closer;
    std::function<void(CBasicDialog&)> m_configAction;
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

// Wire texts are bytes in the controllers' code page: shown decoded, kept as
// received, and compared as bytes.
TEST_F(SearchWindowTest, WireTextsAreShownDecodedAndKeptAsBytes) {
    g_nDeviceCount = 0;
    const std::string gbkName = "\xD6\xD0\xCE\xC4PLC"; // 中文PLC in GBK
    const std::string gbkCpuId = "\xB0\xA1";           // 啊 in GBK
    ASSERT_EQ(Receive(kFirst, SearchReply(gbkName, gbkCpuId)), 1);
    // The same character in UTF-8 is another CPU ID, and it reads as GBK like
    // every wire text: E5 95 is 鍟, the lone 8A is no character. D5 BE is 站
    // in GBK although it is valid UTF-8 too.
    ASSERT_EQ(Receive(kSecond, SearchReply("PUMP\xD5\xBE", "啊")), 1);
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_EQ(List().GetItemText(0, 1), "中文PLC");
    EXPECT_EQ(List().GetItemText(0, 4), "啊");
    EXPECT_EQ(List().GetItemText(1, 1), "PUMP站");
    EXPECT_EQ(List().GetItemText(1, 4), "鍟\xEF\xBF\xBD");
    EXPECT_TRUE(m_window->IsCpuIdListed(gbkCpuId));
    EXPECT_TRUE(m_window->IsCpuIdListed("啊"));
    EXPECT_FALSE(m_window->IsCpuIdListed("\xB0")) << "the whole text, byte for byte";

    // The duplicate check and its log line take the bytes as received.
    EXPECT_EQ(Receive(kSecond, SearchReply("again", gbkCpuId)), 0);
    EXPECT_EQ(m_log.Count("cpuid " + gbkCpuId + " is exist"), 1u);
    EXPECT_EQ(List().GetItemCount(), 2);

    // A login reply names the CPU ID by its bytes: the selected row's match,
    // the other row's UTF-8 form of the same character does not.
    List().SelectItem(0);
    m_window->m_lists.SelectDeviceEntry(reinterpret_cast<CModelInfoObj*>(List().GetItemData(0)));
    Await(CReplyMatcher::Kind::Login, gbkCpuId);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "啊", 0)), 0);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    int loggedInMeanwhile = 0;
    WhileConfigWindowRuns([&](CBasicDialog&) { loggedInMeanwhile = m_window->m_bLoggedIn; });
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, gbkCpuId, 0)), 1);
    EXPECT_EQ(loggedInMeanwhile, 1);
}

TEST_F(SearchWindowTest, AReplyWithASixByteExtensionIsListed) {
    g_nDeviceCount = 0;
    const std::vector<uint8_t> frame =
        Reply(CMD_SEARCH,
              Concat({Text("PLC-6"), Text("CPU006"), kMac, {1, CurrentOemCode(), 3, 9, 8, 7}}));
    ASSERT_EQ(Receive(kFirst, frame), 1);
    ASSERT_EQ(List().GetItemCount(), 1);
    auto* entry = reinterpret_cast<CModelInfoObj*>(List().GetItemData(0));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->m_byModel, 1);
    EXPECT_EQ(entry->m_byVariant, 3);
    EXPECT_EQ(entry->m_extra, (std::array<uint8_t, 4>{9, 8, 7, frame[frame.size() - 2]}));
}

TEST_F(SearchWindowTest, RepliesThatAreDropped) {
    g_nDeviceCount = 0;
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC-1", "CPU001")), 1);
    const uint8_t foreign = static_cast<uint8_t>(CurrentOemCode() + 1);

    struct Case {
        const char* what = "";
        RECVDATA record;
        int result = 0;
        const char* logLine = "";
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
    Await(CReplyMatcher::Kind::Login);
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
    Await(CReplyMatcher::Kind::Login);
    // Another device, or a reply naming another CPU ID, is not the login's.
    EXPECT_EQ(Receive(kSecond, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-B", 0)), 0);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);

    // The window runs inside the reply's handling; the later passes' replies
    // arrive meanwhile and are only logged.
    int nested = -1;
    WhileConfigWindowRuns([&](CBasicDialog& config) {
        EXPECT_TRUE(dynamic_cast<CCorvianConfigDialog*>(&config));
        EXPECT_EQ(m_window->m_bLoggedIn, 1);
        nested = Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0));
    });
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 1);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(m_log.Count("CMD_LOGIN: 已经打开配置窗口"), 1u);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

// Family 0, then 1, then 0 again: a window of the other class is deleted
// first; one of the same class is used again.
TEST_F(SearchWindowTest, EachModelFamilyGetsItsConfigurationWindow) {
    const std::array<uint8_t, 3> full{0, CurrentOemCode(), 0};
    const std::array<uint8_t, 3> compact{1, CurrentOemCode(), 0};
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A", full)), 1);
    ASSERT_EQ(Receive(kSecond, SearchReply("PLC", "CPU-B", compact)), 1);
    std::vector<std::pair<const CBasicDialog*, bool>> opened; // object, of the compact family
    WhileConfigWindowRuns([&](CBasicDialog& config) {
        opened.emplace_back(&config, dynamic_cast<CCorvianConfigDialogQ7*>(&config) != nullptr);
    });
    const auto logIn = [&](int row, const std::array<uint8_t, 4>& from, const char* cpuId) {
        List().SelectItem(row);
        m_window->m_lists.SelectDeviceEntry(
            reinterpret_cast<CModelInfoObj*>(List().GetItemData(row)));
        Await(CReplyMatcher::Kind::Login, cpuId);
        EXPECT_EQ(Receive(from, StatusReply(CMD_LOGIN, cpuId, 0)), 1);
        m_window->m_bLoggedIn = 0; // as the log-out would leave it
    };
    logIn(0, kFirst, "CPU-A");
    logIn(0, kFirst, "CPU-A");
    logIn(1, kSecond, "CPU-B");
    logIn(0, kFirst, "CPU-A");
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_FALSE(opened[0].second);
    EXPECT_EQ(opened[1].first, opened[0].first) << "the same class is used again";
    EXPECT_TRUE(opened[2].second);
    EXPECT_FALSE(opened[3].second);
    EXPECT_TRUE(dynamic_cast<CCorvianConfigDialog*>(m_window->m_pConfigWindow.get()));
    EXPECT_FALSE(m_window->m_pConfigWindow->HasWindow()) << "held without its window";
}

// The message ends the login: the copies of the reply show nothing more, and
// the next login to a controller of a family opens its window.
TEST_F(SearchWindowTest, UnsupportedModelIsShownAndEndsTheLogin) {
    SendNothing();
    ListAndSelect(2);
    ASSERT_EQ(Receive(kSecond,
                      SearchReply("PLC", "CPU-B", std::array<uint8_t, 3>{1, CurrentOemCode(), 0})),
              1);
    Await(CReplyMatcher::Kind::Login);
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0);
    ASSERT_EQ(m_boxes->Count(), 1u);
    const MessageBoxRequest box = m_boxes->Requests()[0];
    EXPECT_EQ(box.text, "Unsupported modules");
    EXPECT_EQ(box.caption, "ERR");
    EXPECT_EQ(box.icon, MessageBoxIcon::Error);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    EXPECT_EQ(m_log.Count("model byte 2 (0x02) is neither family"), 1u) << m_log.Text();
    EXPECT_EQ(m_log.Count("退出登录"), 1u) << "the accepted login is logged out";
    EXPECT_EQ(Receive(kFirst, StatusReply(CMD_LOGIN, "CPU-A", 0)), 0) << "a copy of the reply";
    EXPECT_EQ(m_boxes->Count(), 1u);

    bool opened = false;
    WhileConfigWindowRuns([&](CBasicDialog& config) {
        opened = dynamic_cast<CCorvianConfigDialogQ7*>(&config) != nullptr;
    });
    List().SelectItem(1);
    m_window->m_lists.SelectDeviceEntry(reinterpret_cast<CModelInfoObj*>(List().GetItemData(1)));
    Await(CReplyMatcher::Kind::Login, "CPU-B");
    EXPECT_EQ(Receive(kSecond, StatusReply(CMD_LOGIN, "CPU-B", 0)), 1);
    EXPECT_TRUE(opened);
}

TEST_F(SearchWindowTest, OtherRepliesAreLoggedOrShown) {
    ListAndSelect();
    for (int i = 0; i < 3; ++i)
        Await(CReplyMatcher::Kind::SetPassword);
    Await(CReplyMatcher::Kind::LogoutReset);
    Await(CReplyMatcher::Kind::TransmitRead);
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
    ASSERT_EQ(m_boxes->Count(), 4u) << "the login's end is shown";
    EXPECT_EQ(m_boxes->Requests()[3].text,
              "The controller no longer holds this login. Close the configuration window and "
              "log in again.");
    // Status 0 with data, but no configuration window open: only logged.
    Await(CReplyMatcher::Kind::TransmitRead);
    EXPECT_EQ(
        Receive(kFirst, Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-A"), {0, 2, 0xAB, 0xCD}}))), 1);
    EXPECT_EQ(m_log.Count("有效数据包,长度 2 字节"), 1u);
    // A data count beyond the frame is refused, not read.
    EXPECT_EQ(Receive(kFirst, Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-A"), {0, 200, 1}}))), 1);
    EXPECT_EQ(m_log.Count("CMD_TRANSMIT_DATA: reply fields run past the checksum"), 1u);
    EXPECT_EQ(m_boxes->Count(), 4u);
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
    page[4] = 0x00; // a read answer: its page command ties it to the read
    page[5] = 0x21;

    for (const size_t cpuIdLength : {45u, 46u, 50u, 53u, 100u}) {
        SCOPED_TRACE(cpuIdLength);
        const std::string cpuId(cpuIdLength, 'Q');
        m_window->m_listDevices->DeleteAllItems();
        ASSERT_EQ(m_window->OnRecvData(ReceivedFrom(kFirst, 5000, SearchReply("PLC", cpuId))), 1);
        List().SelectItem(0);
        Await(CReplyMatcher::Kind::TransmitRead, cpuId);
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
    Await(CReplyMatcher::Kind::Login);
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

    EXPECT_EQ(m_window->m_progress->frameShape(), QFrame::StyledPanel)
        << "the template asks for a border";
    m_window->SetProgress(1, 4);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "25%");
    m_window->SetProgress(4, 4);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "100%");
}

TEST_F(SearchWindowTest, ASearchRequestThatCannotBeBuiltIsLoggedAsSuch) {
    // Transaction 0 is refused by the request builder: nothing goes out.
    m_window->m_nTransaction = 0;
    m_window->m_timeSearchStart = GetLocalTime();
    errno = EACCES; // left over from something else
    m_window->SendProc();
    EXPECT_EQ(
        m_log.Count("SendProc: the search request could not be built (frame -1, envelope -1), "
                    "nothing sent"),
        1u)
        << m_log.Text();
    EXPECT_EQ(m_log.Count("error code is"), 0u) << "no stale error code";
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

// A click on the empty part of the list clears the selection before it is
// handled, as the platform does: the login hint shows and no row stays chosen.
TEST_F(SearchWindowTest, ClicksOffTheRowsClearTheSelectionAndShowTheHint) {
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    QWidget* area = List().viewport();
    const QPoint empty(area->width() / 2, area->height() - 5);
    const QPoint onRow = List().visualRect(List().model()->index(0, 1)).center();

    List().SelectItem(0);
    QTest::mouseClick(area, Qt::RightButton, {}, empty);
    EXPECT_EQ(List().GetSelectedItem(), -1);
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Please select device you want to login");

    QTest::mouseClick(area, Qt::RightButton, {}, onRow);
    EXPECT_EQ(List().GetSelectedItem(), 0) << "a right click on a row chooses it";
    EXPECT_EQ(m_boxes->Count(), 1u);

    QTest::mouseDClick(area, Qt::LeftButton, {}, empty);
    EXPECT_EQ(List().GetSelectedItem(), -1);
    EXPECT_EQ(m_boxes->Count(), 2u);
    EXPECT_FALSE(m_window->m_pLoginDialog) << "no Login dialog without a device";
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

namespace {

// A configuration window that keeps what the search window hands it.
class CRecordingConfigWindow : public CBasicDialog {
public:
    CRecordingConfigWindow() : CBasicDialog(IDD_CONFIG) {}
    void DeliverReply(std::span<const uint8_t> reply) override {
        replies.emplace_back(reply.begin(), reply.end());
    }
    void GetTransmitBlock(std::span<uint8_t>, int&) override {}
    void GetPasswordChange(PasswordChange* out) override {
        if (out)
            *out = change;
    }
    void DeliverPageError() override { ++pageErrors; }
    PasswordChange change;
    std::vector<std::vector<uint8_t>> replies;
    int pageErrors = 0;
};

} // namespace

// Only the controller's own port, and only while a request of the reply's
// kind is outstanding: anything else on its address could be forging.
TEST_F(SearchWindowTest, RepliesCountOnlyFromTheRowsPortWhileAwaited) {
    ASSERT_EQ(m_window->OnRecvData(ReceivedFrom(kFirst, 5000, SearchReply("PLC", "CPU-A"))), 1);
    List().SelectItem(0);
    m_window->m_lists.SelectDeviceEntry(reinterpret_cast<CModelInfoObj*>(List().GetItemData(0)));
    auto* config = new CRecordingConfigWindow;
    m_window->m_pConfigWindow.reset(config);
    const auto from = [&](uint16_t port, const std::vector<uint8_t>& frame) {
        return m_window->OnRecvData(ReceivedFrom(kFirst, port, frame));
    };
    const std::vector<uint8_t> saved = StatusReply(CMD_SET_PASSWORD, "CPU-A", 0);
    const std::vector<uint8_t> accepted = StatusReply(CMD_LOGIN, "CPU-A", 0);
    const std::vector<uint8_t> page =
        Reply(CMD_TRANSMIT_DATA, Concat({Text("CPU-A"), {0, 2, 0xAB, 0xCD}}));

    // Nothing asked for: from the controller's own port, still dropped.
    from(5000, saved);
    EXPECT_EQ(from(5000, accepted), 0);
    from(5000, page);
    EXPECT_EQ(m_boxes->Count(), 0u);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    EXPECT_TRUE(config->replies.empty());
    EXPECT_EQ(m_log.Count("no request of ours awaits this reply"), 3u);

    // Asked for, but from another port of the controller's address.
    Await(CReplyMatcher::Kind::SetPassword);
    Await(CReplyMatcher::Kind::TransmitRead);
    for (int i = 0; i < 100; ++i)
        from(5001, saved);
    from(5001, page);
    EXPECT_EQ(m_boxes->Count(), 0u);
    EXPECT_TRUE(config->replies.empty());
    EXPECT_EQ(m_log.Count("port 5001, the selected device answers from port 5000"), 101u);

    // One request, one outcome, however many copies come.
    for (int i = 0; i < 3; ++i)
        from(5000, saved);
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Save Param Success");
    from(5000, page);
    from(5000, page);
    EXPECT_EQ(config->replies.size(), 1u);

    // A log-out ends what the login still awaited (no row is selected, so
    // nothing is sent).
    Await(CReplyMatcher::Kind::Login);
    List().SelectItem(-1);
    int logout = 2;
    m_window->SendMessage(UM_LOGOUT_RESET, 0, reinterpret_cast<intptr_t>(&logout));
    List().SelectItem(0);
    EXPECT_EQ(from(5000, accepted), 0);
    EXPECT_EQ(m_window->m_bLoggedIn, 0) << "no login state without credentials sent";
}

// One password change at a time; a slow controller's answer is still the
// user's, told as the result of the change it answers, never of a later one.
TEST_F(SearchWindowTest, ALatePasswordResultIsToldAsTheResultOfTheChangeItAnswers) {
    using namespace std::chrono_literals;
    SendNothing();
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    List().SelectItem(0);
    auto* config = new CRecordingConfigWindow;
    m_window->m_pConfigWindow.reset(config);
    m_window->m_replyMatcher.SetTimeout(100ms);
    config->change = {1, "admin", "old", "first", "one"};
    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD), 0);
    config->change.newName = "second";
    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD), -1) << "the first is still awaited";
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text,
              "A password change is under way. Please wait for its answer.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_boxes->Count() == 2; }, 2000));
    EXPECT_EQ(m_boxes->Requests()[1].text,
              "No answer came to the password change to the user \"first\". The controller may "
              "hold the old or the new user name and password.");

    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD), 0) << "the first timed out";
    Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 0));
    Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 1));
    Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 1));
    ASSERT_EQ(m_boxes->Count(), 4u) << "one outcome per change";
    EXPECT_EQ(m_boxes->Requests()[2].text,
              "The answer to the earlier password change to the user \"first\", which had timed "
              "out: Save Param Success");
    EXPECT_EQ(m_boxes->Requests()[3].text, "Save Param failed") << "the second's own";
    EXPECT_EQ(m_log.Count("设置用户名密码"), 2u);

    // A log-out ends them all.
    config->change.newName = "third";
    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD), 0);
    int logout = 2;
    m_window->SendMessage(UM_LOGOUT_RESET, 0, reinterpret_cast<intptr_t>(&logout));
    Receive(kFirst, StatusReply(CMD_SET_PASSWORD, "CPU-A", 0));
    EXPECT_EQ(m_boxes->Count(), 4u);
}

TEST_F(SearchWindowTest, TransmitRepliesThePageCannotUseReportAnErrorAtOnce) {
    ListAndSelect();
    auto* config = new CRecordingConfigWindow;
    m_window->m_pConfigWindow.reset(config);
    const std::string loginEnded =
        "The controller no longer holds this login. Close the configuration window and log in "
        "again.";
    struct Case {
        const char* what;
        std::vector<uint8_t> fields;
        int pageErrors;
        std::string box; // empty: none
    } cases[] = {
        {"page data", Concat({Text("CPU-A"), {0, 2, 0xAB, 0xCD}}), 0, ""},
        {"accepted without data", Concat({Text("CPU-A"), {0, 0}}), 1, ""},
        // Not a communication error: every further request would meet it.
        {"login no longer valid", Concat({Text("CPU-A"), {1}}), 0, loginEnded},
        {"unknown status", Concat({Text("CPU-A"), {7}}), 1, ""},
    };
    for (const Case& c : cases) {
        config->pageErrors = 0;
        m_boxes->Clear();
        Await(CReplyMatcher::Kind::TransmitRead);
        Receive(kFirst, Reply(CMD_TRANSMIT_DATA, c.fields));
        EXPECT_EQ(config->pageErrors, c.pageErrors) << c.what;
        ASSERT_EQ(m_boxes->Count(), c.box.empty() ? 0u : 1u) << c.what;
        if (!c.box.empty()) {
            EXPECT_EQ(m_boxes->Requests()[0].text, c.box);
            EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        }
    }
    EXPECT_EQ(config->replies.size(), 1u);
}

// Four credentials of 255 bytes and a CPU ID of 100 make a password change
// longer than a datagram a controller takes: refused with a message, not
// only a log line, and nothing is sent.
TEST_F(SearchWindowTest, APasswordChangeTooLongForADatagramIsRefusedWithAMessage) {
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", std::string(100, 'C'))), 1);
    List().SelectItem(0);
    auto* config = new CRecordingConfigWindow;
    m_window->m_pConfigWindow.reset(config);
    config->change.flag = 1;
    config->change.oldName = config->change.oldPassword = std::string(255, 'o');
    config->change.newName = config->change.newPassword = std::string(255, 'n');
    EXPECT_EQ(m_window->SendMessage(UM_SET_PASSWORD), -1);
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text,
              "The request is too long for one datagram to the controller. Nothing was sent.");
    EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
    EXPECT_EQ(m_log.Count("CDeviceManager.GenLoginData ERROR!"), 1u);
    EXPECT_EQ(m_log.Count("设置用户名密码"), 0u) << "nothing sent";
}

TEST_F(SearchWindowTest, ASecondAddressClaimingAListedCpuIdIsLogged) {
    ASSERT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 1);
    EXPECT_EQ(Receive(kSecond, SearchReply("PLC", "CPU-A")), 0);
    EXPECT_EQ(List().GetItemCount(), 1);
    EXPECT_EQ(List().GetItemText(0, 2), "198.18.1.1") << "the first row is kept";
    EXPECT_EQ(m_log.Count("cpuid CPU-A is exist"), 1u);
    EXPECT_EQ(m_log.Count("cpuid CPU-A: listed from 198.18.1.1, also claimed by 198.18.1.2"), 1u);
    // The same controller answering again is no conflict.
    EXPECT_EQ(Receive(kFirst, SearchReply("PLC", "CPU-A")), 0);
    EXPECT_EQ(m_log.Count("also claimed by"), 1u);
}

// A translation file written on the controllers' home systems is GBK.
TEST_F(SearchWindowTest, AGbkTranslationFileTranslatesTheWindow) {
    const std::string path = "corvian-gbk-translation.txt"; // in the log capture's folder
    // "Search;搜索" and "Index;索引" in GBK.
    std::ofstream(path, std::ios::binary)
        << "Search;\xCB\xD1\xCB\xF7\r\nIndex;\xCB\xF7\xD2\xFD\r\n";
    TheApp().LoadTranslation(path);
    CCorvianDialog window;
    const bool created = window.Create();
    TheApp().LoadTranslation(""); // English again for the other tests
    ASSERT_TRUE(created);
    EXPECT_EQ(window.GetDlgItemText(IDC_SEARCH), "搜索");
    EXPECT_EQ(window.m_listDevices->GetColumnHeading(0), "索引");
    EXPECT_EQ(window.m_listDevices->GetColumnHeading(1), "DeviceName");
}
