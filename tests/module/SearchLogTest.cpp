// The search window's log of a search, line for line against the lines the
// window has always written for the same datagrams (tests/module/data), the
// times of the entries and the peer's port aside.

#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/WindowMessages.h"
#include "protocol/Envelope.h"
#include "protocol/OemCode.h"
#include "protocol/ScreenedReply.h"
#include "support/LogCapture.h"
#include "support/Loopback.h"
#include "support/ReplyFrames.h"
#include "ui/CorvianDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace {

const std::array<uint8_t, 4> kFirst{198, 18, 1, 1};
const std::array<uint8_t, 4> kSecond{198, 18, 1, 2};
const std::vector<uint8_t> kMac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x5E};

std::vector<uint8_t> SearchReply(std::string_view name, std::string_view cpuId,
                                 std::optional<uint8_t> oemCode = std::nullopt) {
    std::vector<uint8_t> fields = Concat({Text(name), Text(cpuId), kMac});
    if (oemCode)
        fields.insert(fields.end(), {1, *oemCode, 0, 9, 8, 7, 6});
    return Reply(CMD_SEARCH, fields);
}

// The frame in an envelope with a key of its own: the same bytes every run.
std::vector<uint8_t> Envelope(const std::vector<uint8_t>& frame, uint32_t seed) {
    SeedRandom(seed);
    std::vector<uint8_t> envelope(frame.size() + 16);
    const int length = CDeviceManager(1).Wrap(frame, envelope);
    envelope.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return envelope;
}

// The log without the entries' times and with the peer's port as "PORT".
std::string Normalised(const std::string& log) {
    static const std::regex time(R"(\[\d\d:\d\d:\d\d\.\d\d\d\])");
    static const std::regex port(R"(127\.0\.0\.1:\d+)");
    return std::regex_replace(std::regex_replace(log, time, "[T]"), port, "127.0.0.1:PORT");
}

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

} // namespace

TEST(SearchLogTest, ASearchIsLoggedLineForLineAsBefore) {
    EnsureApplication();
    CMessageBoxRecorder boxes;
    TheApp().m_strAdapterIp = kLoopback;
    g_nNextLocalPort = FindFreePorts(2);
    CLogCapture log;
    CCorvianDialog window;
    ASSERT_TRUE(window.Create());
    const CUdpSocket peer = BindLoopback();
    ASSERT_TRUE(peer.IsOpen());

    const uint8_t oem = CurrentOemCode();
    std::vector<uint8_t> badChecksum = SearchReply("X", "CPU009");
    badChecksum.back() ^= 0xFF;
    const std::string longText(100, 'L');
    // Each datagram with the text its handling logs last.
    const std::vector<std::pair<std::vector<uint8_t>, const char*>> datagrams = {
        {Envelope(SearchReply("PLC-1", "CPU-A", oem), 1), "接收到的存档数据"},
        {Envelope(SearchReply("PLC-2", "CPU-B"), 2), "接收到的存档数据"},
        {Envelope(SearchReply("PLC-1", "CPU-A", oem), 3), "is exist"},
        {Envelope(SearchReply("F", "CPU-F", static_cast<uint8_t>(oem + 1)), 4), "oemid"},
        {Envelope(badChecksum, 5), "校验和错误"},
        {{0x00, 0x01}, "长度不足"},
        {Envelope(SearchReply("100%s %d", "CPU-%n"), 6), "接收到的存档数据"},
        {Envelope(SearchReply(longText, longText + "-cpu"), 7), "接收到的存档数据"},
        // Its lines pass the longest message and are cut.
        {Envelope(Reply(CMD_SEARCH, Concat({Text(longText),
                                            Text("CPU-P"),
                                            kMac,
                                            {1, oem, 0, 9, 8, 7, 6},
                                            std::vector<uint8_t>(300, 0xAB)})),
                  12),
         "接收到的存档数据"},
        {Envelope(Reply(CMD_SEARCH, Concat({Text("N"), {60, 'c'}})), 8), "run past"},
        {Envelope(Reply(9, {1, 2, 3}), 9), "接收到的存档数据"},
    };
    // As during a search; set directly, since the Search button would broadcast.
    window.m_bSearching = 1;
    g_nDeviceCount = 0;
    for (const auto& datagram : datagrams) {
        const std::vector<uint8_t>& bytes = datagram.first;
        const char* const last = datagram.second;
        const size_t before = log.Count(last);
        ASSERT_EQ(peer.SendTo(kLoopback, window.m_socket.LocalPort(), bytes),
                  static_cast<ssize_t>(bytes.size()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.Count(last) > before; }, 5000)) << last << "\n"
                                                                                     << log.Text();
    }
    // Records handed to the window directly, from two addresses.
    const std::vector<uint8_t> third = Envelope(SearchReply("PLC-3", "CPU-C"), 10);
    EXPECT_EQ(window.OnRecvData(RECVDATA::FromDatagram(kFirst, third)), 1);
    EXPECT_EQ(window.OnRecvData(RECVDATA::FromDatagram(kSecond, third)), 0);
    ASSERT_EQ(window.m_listDevices->GetItemCount(), 6);
    window.DestroyWindow();

    const std::string path = std::string(CORVIAN_TEST_DATA_DIR) + "/search_log.txt";
    const std::string written = Normalised(log.Text());
    if (std::getenv("CORVIAN_WRITE_GOLDEN") != nullptr)
        std::ofstream(path, std::ios::binary) << written;
    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << path;
    EXPECT_EQ(written, expected);
}

namespace {

class SearchLogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        m_boxes.emplace();
        TheApp().m_strAdapterIp = kLoopback;
        g_nNextLocalPort = FindFreePorts(2);
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
        g_nDeviceCount = 0;
    }
    void TearDown() override { m_window.reset(); }

    int Receive(const std::array<uint8_t, 4>& sender, const std::vector<uint8_t>& frame) {
        return m_window->OnRecvData(Received(sender, frame));
    }
    // The tick four seconds and more after the start: the search ends and
    // nothing is sent.
    void EndSearch() {
        m_window->m_timeSearchStart = GetLocalTime();
        m_window->m_pfnLocalTime = [] {
            LocalTime later = GetLocalTime();
            later.year = static_cast<uint16_t>(later.year + 1);
            return later;
        };
        m_window->SendProc();
        m_window->m_pfnLocalTime = &GetLocalTime;
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

// A datagram handed over with what the receive thread found in it is taken
// as found: the window reads none of it again.
TEST_F(SearchLogWindowTest, TheWindowTakesWhatTheReceiveThreadRead) {
    const ReceivedDatagram datagram =
        ReceivedFrom(kFirst, 5000, SearchReply("PLC-1", "CPU-A", CurrentOemCode()));
    ScreenedReply found;
    ASSERT_EQ(ScreenReply(datagram, CurrentOemCode(), found), ReplyRejection::None);
    ASSERT_TRUE(found.search.has_value());
    found.search->name = "as read";
    found.search->cpuId = "CPU-READ";
    ASSERT_EQ(m_window->m_lists.QueueDatagram(&datagram, &found), 1);
    m_window->SendMessage(UM_RECV_DATA, 0, 0);
    CListViewCtrl& list = *m_window->m_listDevices;
    ASSERT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 1), "as read");
    EXPECT_EQ(list.GetItemText(0, 4), "CPU-READ");
    EXPECT_EQ(list.GetItemText(0, 2), "198.18.1.1");
    EXPECT_EQ(list.GetItemText(0, 3), "02-11-22-33-44-5E");
    EXPECT_EQ(list.GetItemText(0, 0), "1");
    const auto* entry = reinterpret_cast<const CModelInfoObj*>(list.GetItemData(0));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_byModel, 1);
    EXPECT_EQ(entry->m_extra, (std::array<uint8_t, 4>{9, 8, 7, 6}));

    // One the screen did not look at is read here.
    const ReceivedDatagram unread = ReceivedFrom(kSecond, 5000, SearchReply("PLC-2", "CPU-B"));
    ASSERT_EQ(m_window->m_lists.QueueDatagram(&unread), 1);
    m_window->SendMessage(UM_RECV_DATA, 0, 0);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 4), "CPU-B");
}

// Factory-fresh controllers answer from one address, each its own row; the
// search's end says once how many share it.
TEST_F(SearchLogWindowTest, TheSearchsEndSaysHowManyControllersShareAnAddress) {
    for (const char* cpuId : {"CPU-1", "CPU-2", "CPU-3"})
        ASSERT_EQ(Receive(kFirst, SearchReply("fresh", cpuId)), 1);
    ASSERT_EQ(Receive(kSecond, SearchReply("alone", "CPU-4")), 1);
    ASSERT_EQ(Receive(kFirst, SearchReply("fresh", "CPU-2")), 0) << "a second answer";
    EXPECT_EQ(m_window->m_listDevices->GetItemCount(), 4);
    EXPECT_EQ(m_log.Count("share"), 0u) << "not before the search ends";
    EndSearch();
    EXPECT_EQ(m_window->m_bSearching, 0);
    EXPECT_EQ(m_log.Count("3 controllers share 198.18.1.1\n"), 1u) << m_log.Text();
    EXPECT_EQ(m_log.Count("share"), 1u) << "nothing for an address of one";
    EndSearch();
    EXPECT_EQ(m_log.Count("share"), 1u) << "once per search";
}

TEST_F(SearchLogWindowTest, NoLineWhenEveryControllerHasItsOwnAddress) {
    ASSERT_EQ(Receive(kFirst, SearchReply("one", "CPU-1")), 1);
    ASSERT_EQ(Receive(kSecond, SearchReply("two", "CPU-2")), 1);
    EndSearch();
    EXPECT_EQ(m_log.Count("share"), 0u) << m_log.Text();
}
