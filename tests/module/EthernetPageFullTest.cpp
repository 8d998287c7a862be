// The full Ethernet page alone, with a stand-in for the search window: what it
// shows, what it sends, what it refuses, and what a reply does to it.

#include "ui/EthernetPageFull.h"
#include "ConfigTestSupport.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ComboBoxCtrl.h"
#include "platform/IpAddressCtrl.h"
#include "res/StringTable.h"
#include "ui/controls/MaskedEdit.h"
#include "ui/controls/NumEdit2.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// Fixture that drives one page through its controls and its message queue. Tests type and click in
// the fields, a write ends as a UM_TRANSMIT message recorded by m_searchWindow together with the
// request the page prepared, and replies go in through DeliverReply and take effect when the
// posted messages are handled. Message boxes land in m_boxes instead of on screen, so a test
// counts them and reads their texts. A refused write shows as an empty request plus a recorded
// box, which is why tests clear the boxes before the action they judge.
class EthernetPageFullTest : public ::testing::Test {
protected:
    // The application must exist before any widget is built, so the recorder and the page are
    // optionals filled here rather than plain members. The page gets its search window and
    // attached state before Create, so whatever it sends later reaches m_searchWindow. A failed
    // ASSERT here makes googletest skip the test body.
    void SetUp() override {
        EnsureApplication();
        m_boxes.emplace();
        ASSERT_TRUE(m_searchWindow.Create());
        m_page.emplace(nullptr);
        m_page->SetSearchWindow(&m_searchWindow);
        m_page->SetAttached(1);
        ASSERT_TRUE(m_page->Create());
        m_page->ShowWindow(true);
    }
    // The page was handed the address of m_searchWindow, so it goes first, while that window still
    // exists.
    void TearDown() override { m_page.reset(); }

    CEthernetPageFull& Page() { return *m_page; }
    std::string Text(int id) { return Page().GetDlgItemText(id); }
    // Clicks near the left edge at half height, because a check box reacts to its indicator and
    // text and the centre of a wide one can miss both. For a check box this toggles, so callers
    // must know the state it is in. The ASSERT leaves this helper, not the calling test.
    void Click(int id) {
        auto* button = Page().GetControl<QAbstractButton>(id);
        ASSERT_TRUE(button) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    // Replaces a field's text as a user would: select all, type.
    void Type(int id, const std::string& text) {
        QWidget* field = Page().GetDlgItem(id);
        ASSERT_TRUE(field) << id;
        // An address control gets its text set in one go and skips the select, delete and type
        // sequence below.
        if (dynamic_cast<CIpAddressCtrl*>(field)) {
            Page().SetDlgItemText(id, text);
            return;
        }
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Deleting first makes an empty text work too: Type(id, "") leaves the field empty.
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    // Chooses a list entry with the keyboard, as the user would.
    void Choose(int id, int entry) {
        auto* list = Page().GetControl<QComboBox>(id);
        ASSERT_TRUE(list) << id;
        list->setFocus();
        // Home gives a known start at entry 0, so entry 3 takes three Down keys whatever was
        // chosen before. The final check catches a list that is too short or takes no keys.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < entry; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), entry);
    }
    // Presses Write; the write request when one was posted, else empty.
    std::vector<uint8_t> Write() {
        // Earlier arrivals are dropped, so the count below concerns this click alone, and tests
        // may still ask for CountOf(UM_TRANSMIT) after the call.
        m_searchWindow.m_arrivals.clear();
        Click(IDC_ETH_WRITE);
        HandlePostedMessages();
        // An empty result means no transmit message was posted. The page may still hold a prepared
        // request, as it does when it is not attached.
        if (m_searchWindow.CountOf(UM_TRANSMIT) == 0)
            return {};
        EXPECT_EQ(m_searchWindow.m_arrivals.back().pointedAt, CEthernetPage::kOperationWrite);
        const auto request = Page().PreparedRequest();
        return {request.begin(), request.end()};
    }
    // The page shows values read from the controller: the page defaults,
    // unless given.
    void ShowRead(const EthernetParams& stored = {}) {
        Deliver(ReadReply(EncodeBlock(stored)));
        m_boxes->Clear();
    }
    // A write that passes the checks: values read, a MAC and a TCP port the
    // firmware takes.
    void MakeWritable() {
        ShowRead();
        Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
        // Its port field takes typing only while the server is on.
        Click(IDC_FULL_TCP_ENABLE);
        Type(IDC_FULL_TCP_PORT, "8002");
    }
    // Cuts the parameter block out of a write request, dropping the page header in front and the
    // two bytes behind. The offsets that tests use on the result, such as block[24], count from
    // the start of the block. A short request gives an empty block instead of iterators past its
    // end, and callers assert the size before indexing.
    std::vector<uint8_t> BlockOf(const std::vector<uint8_t>& request) {
        EXPECT_EQ(request.size(), kPageHeaderSize + kEthernetParamsSize + 2);
        if (request.size() < kPageHeaderSize + kEthernetParamsSize)
            return {};
        return {request.begin() + kPageHeaderSize,
                request.begin() + kPageHeaderSize + kEthernetParamsSize};
    }
    // DeliverReply stores the reply and posts a message; the page acts on it when the queue is
    // run. Tests that need to step in between call the two parts themselves.
    void Deliver(const std::vector<uint8_t>& reply) {
        Page().DeliverReply(reply);
        HandlePostedMessages();
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    CApplicationFirst m_application;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSearchWindowStandIn m_searchWindow;
    std::optional<CEthernetPageFull> m_page;
};

} // namespace

// Uses the page as SetUp left it, with no reply delivered, so the values are the page's own and
// the timer for the first read is still running.
TEST_F(EthernetPageFullTest, OpensWithTheDefaultsAndReadsHalfASecondLater) {
    EXPECT_EQ(Page().IsDlgButtonChecked(IDC_FULL_WEB_SERVER), 1);
    EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8000");
    EXPECT_EQ(Text(IDC_FULL_TCP_PORT), "8001");
    EXPECT_EQ(Text(IDC_FULL_UDP_PORT), "8002");
    EXPECT_EQ(Text(IDC_FULL_TCP_KEEP_ALIVE), "3");
    EXPECT_EQ(Text(IDC_FULL_TCP_TIMEOUT), "0");
    EXPECT_EQ(Text(IDC_FULL_UDP_TIMEOUT), "0");
    EXPECT_EQ(Text(IDC_ETH_IP), "192.169.0.201");
    EXPECT_EQ(Text(IDC_ETH_MASK), "255.255.255.0");
    EXPECT_EQ(Text(IDC_ETH_GATEWAY), "192.169.0.1");
    EXPECT_EQ(Text(IDC_ETH_PROTOCOL), "MODBUS-TCP RTU");
    EXPECT_EQ(Text(IDC_FULL_TCP_MAX_CLIENTS), "0");
    EXPECT_EQ(Text(IDC_FULL_MAC), "");
    // Targets 3 and 4 both start with 8003, so the list is not a plain count up from 8001.
    const char* ports[] = {"8001", "8002", "8003", "8003", "8004", "8005", "8006", "8007"};
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(Text(kFullTargetPortIds[k]), ports[k]);
        EXPECT_EQ(Text(kFullTargetKeepAliveIds[k]), "3");
        EXPECT_EQ(Text(kFullTargetTimeoutIds[k]), "0");
        EXPECT_EQ(Text(kFullTargetIpIds[k]), "192.169.0." + std::to_string(202 + k));
        EXPECT_EQ(Text(kFullTargetTypeIds[k]), "TCP");
        EXPECT_EQ(Page().IsDlgButtonChecked(kFullTargetEnableIds[k]), 0);
        EXPECT_TRUE(Page().IsDlgItemEnabled(kFullTargetEnableIds[k])) << "usable";
        EXPECT_FALSE(Page().IsDlgItemEnabled(kFullTargetPortIds[k])) << "not enabled";
    }
    // The servers are off: their fields are grey; the web port never is.
    EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_FULL_TCP_PORT));
    EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_FULL_UDP_TIMEOUT));
    // The caption of the UDP port stays enabled although the UDP server is off and its timeout
    // field is grey.
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_FULL_UDP_PORT_LABEL));
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_FULL_TCP_MAX_CLIENTS));
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_FULL_WEB_PORT));
    const auto* mac = Page().GetControl<CMaskedEdit>(IDC_FULL_MAC);
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->GetMask(), "##-##-##-##-##-##");
    struct Range {
        int id, low, high;
    } ranges[] = {{IDC_FULL_WEB_PORT, 0, 65535},     {IDC_FULL_TCP_PORT, 0, 65535},
                  {IDC_FULL_UDP_PORT, 0, 65535},     {IDC_FULL_TCP_KEEP_ALIVE, 0, 600},
                  {IDC_FULL_TCP_TIMEOUT, 0, 600},    {IDC_FULL_UDP_TIMEOUT, 0, 600},
                  {kFullTargetPortIds[7], 0, 65535}, {kFullTargetKeepAliveIds[7], 0, 600},
                  {kFullTargetTimeoutIds[7], 0, 600}};
    for (const Range& r : ranges) {
        const auto* field = Page().GetControl<CNumEdit2>(r.id);
        ASSERT_TRUE(field) << r.id;
        // Both start at -1, which no expected limit equals, so a GetRange that leaves them
        // untouched fails the checks.
        int low = -1, high = -1;
        field->GetRange(low, high);
        EXPECT_EQ(field->GetType(), CNumEdit2::kInteger) << r.id;
        EXPECT_EQ(low, r.low) << r.id;
        EXPECT_EQ(high, r.high) << r.id;
    }
    EXPECT_FALSE(Page().IsDlgItemShown(IDC_FULL_RESET_PLC));
    EXPECT_FALSE(Page().IsDlgItemShown(IDC_FULL_EXIT));

    // The page's timer has been running since SetUp, so the time the checks above take comes off
    // the 100 ms left between this wait and the half second.
    QTest::qWait(400);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u) << "not before half a second";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_searchWindow.CountOf(UM_TRANSMIT) == 1; }, 1000));
    const auto& arrival = m_searchWindow.m_arrivals.back();
    // The message carries the address of the shared s_nOperation, not the operation itself.
    // pointedAt is what the recorded arrival gives for the value found there.
    EXPECT_EQ(arrival.second, reinterpret_cast<intptr_t>(&CEthernetPageFull::s_nOperation));
    EXPECT_EQ(arrival.pointedAt, CEthernetPage::kOperationRead);
    std::array<uint8_t, 512> buffer{};
    int length = 0;
    Page().GetTransmitBlock(buffer, length);
    // A read request is just these three bytes, while a write carries the whole block and is 193
    // bytes long. They differ in the third byte, 0x21 here against 0x20 for a write.
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 3),
              (std::vector<uint8_t>{0x0D, 0x00, 0x21}));
    // Another 600 ms is longer than the timer's half second, so a timer that repeated would show
    // up as a second transmit.
    QTest::qWait(600);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 1u) << "one read by itself";
}

// Runs the checks made before a write, one violation per row, and a last row that passes. The
// first row also breaks the port rule with 8001 and still gets the MAC message, which fixes the
// order: MAC first, ports after. An empty MAC and a malformed one have different texts.
TEST_F(EthernetPageFullTest, WriteRefusesWhatTheControllerWouldNotTake) {
    const std::string macMessage = "MAC address ERROR!";
    struct Case {
        const char* what;
        const char* mac;
        const char* webPort;
        const char* tcpPort;
        std::string message; // empty: the write goes out
    } cases[] = {
        {"nothing typed", "", "8000", "8001", "MAC ERROR!"},
        {"default TCP port", "02-1A-2B-3C-4D-5E", "8000", "8001",
         "The port: 8001 is used by PLC internally, please change to another!"},
        {"a zero first byte", "00-1A-2B-3C-4D-5E", "8000", "8002", macMessage},
        {"partly typed", "02-1A-2B", "8000", "8002", macMessage},
        {"web port is the TCP port", "02-1A-2B-3C-4D-5E", "8002", "8002",
         "The TCP port and the WEB port must not be the same, otherwise the PLC will not work!"},
        {"all well", "02-1A-2B-3C-4D-5E", "8000", "8002", ""},
    };
    ShowRead();
    // Switched on once, outside the loop: a click per row would turn the server off again in every
    // second row and lock its port field.
    Click(IDC_FULL_TCP_ENABLE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes->Clear();
        Type(IDC_FULL_MAC, c.mac);
        Type(IDC_FULL_WEB_PORT, c.webPort);
        Type(IDC_FULL_TCP_PORT, c.tcpPort);
        const std::vector<uint8_t> request = Write();
        // The operation is set to write even when the checks refuse, so s_nOperation alone does
        // not tell that something was sent.
        EXPECT_EQ(CEthernetPageFull::s_nOperation, CEthernetPage::kOperationWrite);
        if (c.message.empty()) {
            EXPECT_EQ(m_boxes->Count(), 0u);
            ASSERT_EQ(request.size(), 193u);
            EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 8),
                      (std::vector<uint8_t>{0x0D, 0x00, 0x20, 0x00, 0xB9, 0, 0, 0}));
            // The MAC sits at offset 172 of the block, which is byte 180 of the request, in the
            // order it was typed.
            EXPECT_EQ(std::vector<uint8_t>(request.begin() + 8 + 172, request.begin() + 8 + 178),
                      (std::vector<uint8_t>{0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
            continue;
        }
        EXPECT_TRUE(request.empty());
        EXPECT_TRUE(Page().PreparedRequest().empty()) << "the areas are cleared";
        ASSERT_EQ(m_boxes->Count(), 1u);
        EXPECT_EQ(m_boxes->Requests()[0].text, c.message);
        EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        EXPECT_EQ(m_boxes->Requests()[0].icon, MessageBoxIcon::Error);
    }
}

TEST_F(EthernetPageFullTest, TranslatedPortMessageIsNoFormat) {
    // A translation is outside text: only its "%s" is filled, nothing else read.
    TheApp().m_translator.AddEntry(
        "The port: %s is used by PLC internally, please change to another!",
        "Port %s belegt (%d %n)");
    // No read was delivered and the TCP port is still 8001. The port refusal is the single box, so
    // this check comes before the question about unread values.
    Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
    Write();
    // Removed before the first ASSERT, which would return from the test and skip the clean-up. The
    // expected text keeps "%d" and "%n" as they are; a printf-style call would take them as
    // conversions and look for arguments that are not there.
    TheApp().m_translator.RemoveAll();
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Port 8001 belegt (%d %n)");
}

// Clients and targets share eight connections: with three clients allowed, 8 - 3 = 5 targets stay
// usable, indexes 0 to 4. Target 7, index 6, is checked beforehand so that it falls outside the
// limit while enabled.
TEST_F(EthernetPageFullTest, MaxClientsLimitsTheTargetsAndTheWriteSendsTheRestDisabled) {
    MakeWritable();
    Click(kFullTargetEnableIds[6]);
    EXPECT_TRUE(Page().IsDlgItemEnabled(kFullTargetPortIds[6])) << "target 7 checked";
    Choose(IDC_FULL_TCP_MAX_CLIENTS, 3);
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k + 1);
        EXPECT_EQ(Page().IsDlgItemEnabled(kFullTargetEnableIds[k]), k < 5);
        // Grey for all eight: the first five are usable but not checked, and target 7 is checked
        // but no longer usable. A target's fields need both.
        EXPECT_EQ(Page().IsDlgItemEnabled(kFullTargetIpIds[k]), false);
    }
    EXPECT_EQ(Page().IsDlgButtonChecked(kFullTargetEnableIds[6]), 1) << "the value stays";
    const std::vector<uint8_t> block = BlockOf(Write());
    ASSERT_EQ(block.size(), kEthernetParamsSize);
    EXPECT_EQ(block[24], 3) << "max clients";
    EXPECT_EQ(block[43], 5) << "target count";
    // The enable bytes of the targets start at 44, one each, so target 7 is byte 50. The box on
    // the page is still checked; the limit is applied when the block is built.
    EXPECT_EQ(block[44 + 6], 0) << "target 7 goes out disabled";
}

TEST_F(EthernetPageFullTest, DhcpGreysTheLocalAddressesButTheyAreStillWritten) {
    MakeWritable();
    Type(IDC_ETH_IP, "192.169.0.3");
    Click(IDC_ETH_DHCP);
    for (int id :
         std::initializer_list<int>{IDC_ETH_IP, IDC_ETH_MASK, IDC_ETH_GATEWAY, IDC_FULL_IP_LABEL})
        EXPECT_FALSE(Page().IsDlgItemEnabled(id)) << id;
    const std::vector<uint8_t> block = BlockOf(Write());
    ASSERT_EQ(block.size(), kEthernetParamsSize);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 1, block.begin() + 5),
              (std::vector<uint8_t>{192, 169, 0, 3}));
    // The second click turns DHCP off again and must give the fields back.
    Click(IDC_ETH_DHCP);
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_ETH_IP));
}

TEST_F(EthernetPageFullTest, TcpServerOffGreysItsFieldsAndWritesZeroTimes) {
    MakeWritable();
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_FULL_TCP_KEEP_ALIVE));
    // 20 and 30 are neither the defaults nor equal, so swapped fields or a value that was not
    // taken would show in the block.
    Type(IDC_FULL_TCP_KEEP_ALIVE, "20");
    Type(IDC_FULL_TCP_TIMEOUT, "30");
    std::vector<uint8_t> block = BlockOf(Write());
    ASSERT_EQ(block.size(), kEthernetParamsSize);
    EXPECT_EQ(block[25], 1);
    EXPECT_EQ(block[28], 20);
    EXPECT_EQ(block[32], 30);
    // MakeWritable left the server on, so this click switches it off.
    Click(IDC_FULL_TCP_ENABLE);
    for (int id : std::initializer_list<int>{IDC_FULL_TCP_PORT, IDC_FULL_TCP_KEEP_ALIVE,
                                             IDC_FULL_TCP_TIMEOUT, IDC_FULL_TCP_PORT_LABEL})
        EXPECT_FALSE(Page().IsDlgItemEnabled(id)) << id;
    block = BlockOf(Write());
    ASSERT_EQ(block.size(), kEthernetParamsSize);
    EXPECT_EQ(block[25], 0);
    // Bytes 28 to 35 cover both times written above, the 20 at byte 28 and the 30 at byte 32. They
    // go out as zero although nobody emptied the fields.
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 28, block.begin() + 36),
              std::vector<uint8_t>(8, 0));
}

// The same block is delivered twice, once with a wrong checksum. The error box is a warning only:
// the values reach the controls in both rounds.
TEST_F(EthernetPageFullTest, ReadReplyFillsTheControlsEvenWithABadChecksum) {
    EthernetParams stored;
    stored.dhcp = true;
    stored.ip = {10, 0, 0, 7};
    stored.webPort = 8080;
    stored.tcpServer = true;
    stored.tcpPort = 502;
    stored.tcpKeepAlive = 60;
    stored.maxClients = 2;
    stored.targets[1].enabled = true;
    stored.targets[1].udp = true;
    // One above 32767, the largest signed 16-bit value; a port decoded as signed would come out as
    // -32768.
    stored.targets[1].port = 32768;
    // The zero byte and 0x10 check that each byte is shown as two hexadecimal digits, "00" and
    // "10".
    stored.mac = {0x02, 0xAB, 0x00, 0x10, 0x20, 0x30};
    stored.protocolEntry = 1;
    const auto block = EncodeBlock(stored);
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right checksum" : "bad checksum");
        m_boxes->Clear();
        Deliver(ReadReply(block, right));
        if (right) {
            EXPECT_EQ(m_boxes->Count(), 0u);
        } else {
            ASSERT_EQ(m_boxes->Count(), 1u);
            EXPECT_EQ(m_boxes->Requests()[0].text, "Checksum ERROR!");
            EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        }
        EXPECT_EQ(Page().IsDlgButtonChecked(IDC_ETH_DHCP), 1);
        EXPECT_EQ(Text(IDC_ETH_IP), "10.0.0.7");
        EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_ETH_IP));
        EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8080");
        EXPECT_EQ(Text(IDC_FULL_TCP_PORT), "502");
        EXPECT_EQ(Text(IDC_FULL_TCP_KEEP_ALIVE), "60");
        EXPECT_EQ(Text(IDC_FULL_TCP_MAX_CLIENTS), "2");
        // Two clients leave 8 - 2 = 6 usable targets, so index 6, target 7, is the first one
        // greyed.
        EXPECT_FALSE(Page().IsDlgItemEnabled(kFullTargetEnableIds[6])) << "6 targets usable";
        EXPECT_EQ(Page().IsDlgButtonChecked(kFullTargetEnableIds[1]), 1);
        EXPECT_EQ(Text(kFullTargetTypeIds[1]), "UDP");
        EXPECT_EQ(Text(kFullTargetPortIds[1]), "32768");
        EXPECT_EQ(Text(IDC_FULL_MAC), "02-AB-00-10-20-30");
        EXPECT_EQ(Text(IDC_ETH_PROTOCOL), "MODBUS-RTU");
        // Back to the defaults for the second round.
        Deliver(ReadReply(EncodeBlock(EthernetParams{})));
        // Without this reset the second round would pass on values left from the first, even if a
        // reply with a bad checksum were dropped.
        EXPECT_EQ(Text(IDC_ETH_IP), "192.169.0.201");
    }
}

// Counts boxes to tell replies apart: an acknowledgement raises "OK", a posted UM_PAGE_ERROR
// raises the communication error, and the ignored deliveries raise nothing.
TEST_F(EthernetPageFullTest, RepliesThePageActsOnAndThoseItIgnores) {
    Deliver(WriteAcknowledgement());
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "OK");
    EXPECT_EQ(m_boxes->Requests()[0].caption, TheApp().ApplicationName());
    EXPECT_EQ(m_boxes->Requests()[0].icon, MessageBoxIcon::None);

    // "OK" whatever else an acknowledgement holds.
    std::vector<uint8_t> odd = WriteAcknowledgement();
    // The fourth byte is changed and the length grown to 40, and the page still answers "OK".
    odd[3] = 0xFF;
    odd.resize(40, 0xEE);
    Deliver(odd);
    EXPECT_EQ(m_boxes->Count(), 2u);

    m_boxes->Clear();
    std::vector<uint8_t> longest = ReadReply(EncodeBlock(EthernetParams{}));
    longest.resize(260, 0);
    Deliver(longest); // 260 bytes: ignored
    Deliver({0x01});  // nothing from the third byte on
    Deliver({});
    std::vector<uint8_t> otherCommand = ReadReply(EncodeBlock(EthernetParams{}));
    // With 0x22 in the sixth byte the reply answers neither a read nor a write, so no box appears.
    otherCommand[5] = 0x22;
    Deliver(otherCommand);
    EXPECT_EQ(m_boxes->Count(), 0u);

    Page().PostMessage(UM_PAGE_ERROR);
    HandlePostedMessages();
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Comm ERROR!");
    EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
    EXPECT_EQ(m_boxes->Requests()[0].icon, MessageBoxIcon::Error);
}

// A delivery the page takes replaces the reply it holds, even before that
// reply's message is handled; one it refuses leaves it.
TEST_F(EthernetPageFullTest, DeliveredCountsThatReplaceTheLastReply) {
    EthernetParams stored;
    stored.webPort = 8080;
    const std::vector<uint8_t> read = ReadReply(EncodeBlock(stored));
    struct Case {
        size_t count;
        bool replaces;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {259, true}, {260, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Deliver(ReadReply(EncodeBlock(EthernetParams{})));
        ASSERT_EQ(Text(IDC_FULL_WEB_PORT), "8000");
        Page().DeliverReply(read);
        // For count 2 the zeros overwrite the stored read answer, so 8080 is lost and the field
        // keeps 8000. For count 260 they are refused, and the waiting message decodes 8080.
        Page().DeliverReply(std::vector<uint8_t>(c.count, 0));
        HandlePostedMessages();
        EXPECT_EQ(Text(IDC_FULL_WEB_PORT), c.replaces ? "8000" : "8080");
    }
    EXPECT_EQ(m_boxes->Count(), 0u);
}

// The page looks at the low byte of the first parameter and the low 16 bits
// of the second; the reply itself waits in the reply area.
TEST_F(EthernetPageFullTest, PageReplyMessageParameters) {
    EthernetParams stored;
    stored.webPort = 8080;
    const std::vector<uint8_t> read = ReadReply(EncodeBlock(stored));
    struct Case {
        uintptr_t first;
        intptr_t second;
        bool decoded;
        bool acknowledged;
    } cases[] = {
        {13, 0x0021, true, false},    {0x10D, 0x0021, true, false}, {12, 0x0021, false, false},
        {0x0E, 0x0021, false, false}, {13, 0x10021, true, false},   {13, 0x0121, false, false},
        {13, 0x10020, false, true},   {13, 0x0022, false, false},   {0x10C, 0x0020, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first << " " << c.second);
        Deliver(ReadReply(EncodeBlock(EthernetParams{})));
        m_boxes->Clear();
        Page().DeliverReply(read);
        // DeliverReply has already posted a proper message. Left in the queue it would decode the
        // reply whatever the row's parameters are, so it is removed and the hand-made one acts
        // alone.
        QCoreApplication::removePostedEvents(&Page());
        Page().PostMessage(UM_PAGE_REPLY, c.first, c.second);
        HandlePostedMessages();
        EXPECT_EQ(Text(IDC_FULL_WEB_PORT), c.decoded ? "8080" : "8000");
        EXPECT_EQ(m_boxes->Count(), c.acknowledged ? 1u : 0u);
    }
}

// A page that is not attached sends nothing and decodes nothing, but a read
// answer still puts its values into the controls under the enable rules.
TEST_F(EthernetPageFullTest, APageNotAttachedSendsAndDecodesNothing) {
    Page().SetAttached(0);
    MakeWritable();
    // Nothing decoded, so the write asks first.
    m_boxes->SetAnswer(MessageBoxResult::Yes);
    EXPECT_TRUE(Write().empty());
    // The request is built before the page finds that it may not send, so Write() returns empty
    // while PreparedRequest() holds the full 193 bytes.
    EXPECT_EQ(Page().PreparedRequest().size(), 193u) << "prepared all the same";
    m_searchWindow.m_arrivals.clear();
    Click(IDC_ETH_READ);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u);

    EthernetParams stored;
    stored.webPort = 8080;
    // Set directly in the member, with the check box untouched. The box changing after the
    // delivery proves that the page copies its members to the controls even though it did not
    // decode the reply.
    Page().m_bUdpServer = 1;
    Deliver(ReadReply(EncodeBlock(stored)));
    EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8000") << "not decoded";
    EXPECT_EQ(Page().IsDlgButtonChecked(IDC_FULL_UDP_ENABLE), 1) << "the values reach the controls";
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_FULL_UDP_PORT)) << "under the enable rules";
}

TEST(ApplicationNameTest, IsTheModuleFileNameWithoutItsExtension) {
    EXPECT_EQ(FileNameWithoutExtension("/opt/plc/libCorvian.so"), "libCorvian");
    // Everything from the first dot on goes; cutting at the last dot would leave "libCorvian.so".
    EXPECT_EQ(FileNameWithoutExtension("libCorvian.so.1"), "libCorvian");
    EXPECT_EQ(FileNameWithoutExtension("/opt/plc/corvian"), "corvian");
}

// Accepts whole numbers from 100 to 60000, both ends included. Outside that range the result is
// the fallback 3000, not the nearest limit: 99 gives 3000, not 100. A trailing unit, a sign or a
// number too large for an integer gives the fallback as well.
TEST(ReplyTimeoutSettingTest, ReadsMillisecondsAndFallsBackOnAnythingElse) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"", 3000},     {"1500", 1500},   {"100", 100},
                 {"99", 3000},   {"60000", 60000}, {"60001", 3000},
                 {"12ms", 3000}, {"-5", 3000},     {"99999999999999999999", 3000}};
    for (const Case& c : cases)
        EXPECT_EQ(ParseReplyTimeout(c.text, 3000), c.expected) << c.text;
}

namespace {

// What a refused write shows: one error box with the text, nothing posted,
// nothing prepared, and the focus in the field named (unless 0).
void ExpectRefusedAt(CMessageBoxRecorder& boxes, CSearchWindowStandIn& searchWindow,
                     CEthernetPage& page, const std::string& text, int focusId) {
    EXPECT_EQ(searchWindow.CountOf(UM_TRANSMIT), 0u) << "nothing sent";
    EXPECT_TRUE(page.PreparedRequest().empty());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, text);
    EXPECT_EQ(boxes.Requests()[0].caption, "ERR");
    EXPECT_EQ(boxes.Requests()[0].icon, MessageBoxIcon::Error);
    if (focusId == 0)
        return;
    QWidget* field = page.GetDlgItem(focusId);
    ASSERT_TRUE(field);
    // Asks the page for its focus child, which Qt remembers even while the window is not the
    // active one. For a control built from child widgets the focus lies in a child, hence the
    // ancestor test.
    QWidget* focused = page.focusWidget();
    EXPECT_TRUE(focused == field || (focused && field->isAncestorOf(focused)))
        << "the focus is in the field named";
}

// Builds the expected message; the caption must be the name the page gives the field, for example
// "Target 3 Port" for index 2.
std::string NoNumber(const std::string& caption) {
    return "The field \"" + caption + "\" holds no number. Please enter one.";
}

} // namespace

// Delete empties a numeric field and a lone sign is allowed; the write then
// had only the value the field held before, which nobody sees.
TEST_F(EthernetPageFullTest, WriteRefusesANumberFieldWithoutANumberAndNamesIt) {
    // The first read by itself is not what this test is about.
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    struct Case {
        const char* what;
        int id;
        const char* lone; // typed over the selection; empty: emptied with Delete
        std::string message;
        int focusId;
        bool emptyMac = false;
    };
    const Case cases[] = {
        {"web port emptied", IDC_FULL_WEB_PORT, "", NoNumber("Web Port"), IDC_FULL_WEB_PORT},
        // Without the check the port rule would refuse the hidden 8001.
        {"TCP port emptied", IDC_FULL_TCP_PORT, "", NoNumber("TCP Server Port"), IDC_FULL_TCP_PORT},
        {"TCP keep-alive a lone minus", IDC_FULL_TCP_KEEP_ALIVE, "-",
         NoNumber("TCP Server Keep Alive"), IDC_FULL_TCP_KEEP_ALIVE},
        {"UDP timeout a lone plus", IDC_FULL_UDP_TIMEOUT, "+", NoNumber("UDP Server Timeout"),
         IDC_FULL_UDP_TIMEOUT},
        {"target 3 port emptied", kFullTargetPortIds[2], "", NoNumber("Target 3 Port"),
         kFullTargetPortIds[2]},
        {"target 8 timeout emptied", kFullTargetTimeoutIds[7], "", NoNumber("Target 8 Timeout"),
         kFullTargetTimeoutIds[7]},
        // The MAC check comes first, as it always has (and moves no focus).
        {"empty MAC and an emptied web port", IDC_FULL_WEB_PORT, "", "MAC ERROR!", 0, true},
    };
    MakeWritable();
    Click(IDC_FULL_UDP_ENABLE);
    // Indexes 2 and 7 are targets 3 and 8; their fields take typing once the targets are enabled.
    for (const int target : {2, 7})
        Click(kFullTargetEnableIds[static_cast<size_t>(target)]);
    // The refused port is put in on purpose: in the first row the empty web port is reported
    // although 8001 is wrong too, so the number check comes before the port rule.
    Type(IDC_FULL_TCP_PORT, "8001");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Type(IDC_FULL_MAC, c.emptyMac ? "" : "02-1A-2B-3C-4D-5E");
        QWidget* field = Page().GetDlgItem(c.id);
        ASSERT_TRUE(field);
        EmptyWithDelete(field);
        QTest::keyClicks(field, c.lone);
        ASSERT_EQ(Text(c.id), c.lone);
        m_boxes->Clear();
        ASSERT_TRUE(Write().empty());
        ExpectRefusedAt(*m_boxes, m_searchWindow, Page(), c.message, c.focusId);
        EXPECT_EQ(Text(c.id), c.lone) << "the field is left as it is";
        // Typed over the selection the refusal left.
        QTest::keyClicks(field, "7");
        // The lone sign must be replaced, since appending would give "-7". After the first two
        // rows both ports hold 7, which the rule against equal ports would refuse; the later rows
        // still get their own message because numbers are checked first.
        ASSERT_EQ(Text(c.id), "7");
    }
    // Every field holds a number again: the TCP port rule speaks.
    Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
    Type(IDC_FULL_WEB_PORT, "8000");
    Type(IDC_FULL_TCP_PORT, "8001");
    m_boxes->Clear();
    EXPECT_TRUE(Write().empty());
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text,
              "The port: 8001 is used by PLC internally, please change to another!");
}

// Addresses that would cut the controller off: refused, the field named and
// focused, nothing sent; the Part's own checks come first.
TEST_F(EthernetPageFullTest, WriteRefusesAddressesThatCutTheControllerOff) {
    // The first read by itself is not what this test is about.
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    const std::string reserved = " lies in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4: "
                                 "the controller could not be reached at it.";
    const std::string subnetEdge = " is the network or broadcast address of its subnet mask: the "
                                   "controller could not be reached at it.";
    const std::string gatewayNoHost = " is no host address. For no gateway, give 0.0.0.0.";
    struct Case {
        const char* what;
        int id;
        const char* address;
        std::string message; // empty: written
        int targetEnabled = -1;
    };
    const Case cases[] = {
        {"first number left empty", IDC_ETH_IP, ".169.0.201",
         "The address in \"IP Address\" has an empty part. Please fill in all four numbers."},
        {"loopback", IDC_ETH_IP, "127.0.0.1", "The address in \"IP Address\"" + reserved},
        {"multicast", IDC_ETH_IP, "224.0.0.1", "The address in \"IP Address\"" + reserved},
        {"limited broadcast", IDC_ETH_IP, "255.255.255.255",
         "The address in \"IP Address\"" + reserved},
        {"the subnet's broadcast", IDC_ETH_IP, "192.169.0.255",
         "The address in \"IP Address\"" + subnetEdge},
        {"the subnet's network", IDC_ETH_IP, "192.169.0.0",
         "The address in \"IP Address\"" + subnetEdge},
        {"a mask with a hole", IDC_ETH_MASK, "255.0.255.0",
         "The mask in \"Subnet Mask\" is not contiguous: its ones must come first, as in "
         "255.255.255.0."},
        {"no mask", IDC_ETH_MASK, "0.0.0.0",
         "The mask in \"Subnet Mask\" is 0.0.0.0, which is no subnet mask."},
        {"a gateway elsewhere", IDC_ETH_GATEWAY, "10.0.0.1",
         "The address in \"Default Gateway\" lies outside the local subnet. For no gateway, give "
         "0.0.0.0."},
        {"a gateway on the subnet's broadcast", IDC_ETH_GATEWAY, "192.169.0.255",
         "The address in \"Default Gateway\"" + gatewayNoHost},
        {"no gateway", IDC_ETH_GATEWAY, "0.0.0.0", ""},
        {"an enabled target at 0.0.0.0", kFullTargetIpIds[1], "0.0.0.0",
         "The address in \"Target 2 IP Address\" is not that of a single host, and the "
         "connection is enabled.",
         1},
        {"a disabled target at 0.0.0.0", kFullTargetIpIds[4], "0.0.0.0", ""},
        {"the gateway at the controller itself", IDC_ETH_GATEWAY, "192.169.0.201",
         "The address in \"Default Gateway\" is the controller's own address. For no gateway, "
         "give 0.0.0.0."},
        {"an enabled target at the subnet's broadcast", kFullTargetIpIds[0], "192.169.0.255",
         "The address in \"Target 1 IP Address\" is the network or broadcast address of the local "
         "subnet, and the connection is enabled.",
         0},
        {"an enabled target at the controller itself", kFullTargetIpIds[2], "192.169.0.201",
         "The address in \"Target 3 IP Address\" is the controller's own address, and the "
         "connection is enabled.",
         2},
        {"all well", IDC_ETH_IP, "192.169.0.77", ""},
    };
    MakeWritable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowRead();
        Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
        Click(IDC_FULL_TCP_ENABLE);
        Type(IDC_FULL_TCP_PORT, "502");
        if (c.targetEnabled >= 0)
            Click(kFullTargetEnableIds[static_cast<size_t>(c.targetEnabled)]);
        QWidget* field = Page().GetDlgItem(c.id);
        ASSERT_TRUE(field);
        TypeAddressKeys(field, c.address);
        m_boxes->Clear();
        const std::vector<uint8_t> request = Write();
        if (c.message.empty()) {
            EXPECT_EQ(m_boxes->Count(), 0u);
            EXPECT_EQ(request.size(), 193u) << "written";
            continue;
        }
        ExpectRefusedAt(*m_boxes, m_searchWindow, Page(), c.message, c.id);
    }
    // The Part's own checks come first: an empty MAC with a loopback address.
    ShowRead();
    TypeAddressKeys(Page().GetDlgItem(IDC_ETH_IP), "127.0.0.1");
    Type(IDC_FULL_MAC, "");
    m_boxes->Clear();
    EXPECT_TRUE(Write().empty());
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "MAC ERROR!");
}

// A write while the page shows no values read from this controller asks
// first; No sends nothing. Only a read answer's values end the question.
TEST_F(EthernetPageFullTest, WriteOfValuesNotReadAsksFirst) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    const std::string question =
        "The values shown were not read from the controller. Do you want to write them all the "
        "same?";
    Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
    Click(IDC_FULL_TCP_ENABLE);
    Type(IDC_FULL_TCP_PORT, "502");
    struct Case {
        const char* what;
        std::function<void()> before;
        MessageBoxResult answer;
        bool asked;
        bool sent;
    };
    EthernetParams stored;
    stored.mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.tcpServer = true;
    stored.tcpPort = 502;
    stored.webPort = 8080;
    std::vector<uint8_t> notARead = ReadReply(EncodeBlock(stored));
    notARead[5] = 0x22;
    std::vector<uint8_t> noCount = ReadReply(EncodeBlock(stored));
    noCount[3] = 0;
    const Case cases[] = {
        {"nothing read yet, No", [] {}, MessageBoxResult::No, true, false},
        {"nothing read yet, Yes", [] {}, MessageBoxResult::Yes, true, true},
        {"the read timed out",
         [&] {
             Page().DeliverError();
             HandlePostedMessages();
         },
         MessageBoxResult::No, true, false},
        {"a reply that answers no read", [&] { Deliver(notARead); }, MessageBoxResult::No, true,
         false},
        {"a read reply without a count", [&] { Deliver(noCount); }, MessageBoxResult::No, true,
         false},
        {"an acknowledgement", [&] { Deliver(WriteAcknowledgement()); }, MessageBoxResult::No, true,
         false},
        // Shown with its message, but not known to be what the controller holds.
        {"a read answer with a wrong block checksum",
         [&] { Deliver(ReadReply(EncodeBlock(stored), false)); }, MessageBoxResult::No, true,
         false},
        // However late: the page now shows what the controller holds.
        {"a read answer", [&] { Deliver(ReadReply(EncodeBlock(stored))); }, MessageBoxResult::No,
         false, true},
        {"and later writes", [] {}, MessageBoxResult::No, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        m_boxes->Clear();
        m_boxes->SetAnswer(c.answer);
        const std::vector<uint8_t> request = Write();
        EXPECT_EQ(request.size(), c.sent ? 193u : 0u);
        EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), c.sent ? 1u : 0u);
        ASSERT_EQ(m_boxes->Count(), c.asked ? 1u : 0u);
        if (c.asked) {
            const MessageBoxRequest box = m_boxes->Requests()[0];
            EXPECT_EQ(box.text, question);
            EXPECT_EQ(box.caption, "Info");
            EXPECT_EQ(box.icon, MessageBoxIcon::Question);
            EXPECT_EQ(box.buttons, MessageBoxButtons::YesNo);
        }
    }
    EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8080") << "the read answer was shown";
}

namespace {

// The page's requests as the search window takes them: each fetched and sent
// under the next id.
uint64_t SendPosted(CEthernetPage& page, uint64_t& nextId) {
    std::array<uint8_t, 512> buffer{};
    int length = 0;
    page.GetTransmitBlock(buffer, length);
    page.RequestSent(length > 0 ? nextId : 0);
    return length > 0 ? nextId++ : 0;
}

} // namespace

// A request that timed out leaves the page in doubt: "Comm ERROR!", and the
// next Write asks, saying the controller may hold either; a read answered
// ends the doubt. One read at a time meanwhile.
TEST_F(EthernetPageFullTest, ATimedOutRequestLeavesThePageInDoubtUntilAReadIsAnswered) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParams stored;
    stored.mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.tcpServer = true;
    stored.tcpPort = 502;
    uint64_t nextId = 1;
    Click(IDC_ETH_READ);
    HandlePostedMessages();
    const uint64_t read = SendPosted(Page(), nextId);
    EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_ETH_READ)) << "one read at a time";
    Page().DeliverAnswer(ReadReply(EncodeBlock(stored)), read, false);
    HandlePostedMessages();
    ASSERT_TRUE(Page().ValuesRead());
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_ETH_READ));

    const std::vector<uint8_t> first = Write();
    ASSERT_EQ(first.size(), 193u);
    const uint64_t write = SendPosted(Page(), nextId);
    EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_ETH_WRITE)) << "one write at a time";
    Page().RequestTimedOut(write);
    HandlePostedMessages();
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "Comm ERROR!");
    EXPECT_TRUE(Page().InDoubt());
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_ETH_WRITE));

    m_boxes->Clear();
    m_boxes->SetAnswer(MessageBoxResult::No);
    EXPECT_TRUE(Write().empty());
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text,
              "A request got no answer in time: the controller may hold the old values or the "
              "ones written. Do you want to write the values shown all the same?");
    EXPECT_EQ(m_boxes->Requests()[0].buttons, MessageBoxButtons::YesNo);

    Click(IDC_ETH_READ);
    HandlePostedMessages();
    Page().DeliverAnswer(ReadReply(EncodeBlock(stored)), SendPosted(Page(), nextId), true);
    HandlePostedMessages();
    EXPECT_FALSE(Page().InDoubt()) << "a late read, nothing edited since: shown";
    m_boxes->Clear();
    EXPECT_EQ(Write().size(), 193u);
    EXPECT_EQ(m_boxes->Count(), 0u) << "no question once read";
}

// After a write's "OK" the page reads its block back and names each field
// the controller holds otherwise.
TEST_F(EthernetPageFullTest, AReadBackThatDiffersNamesTheFields) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParams stored;
    stored.mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.tcpServer = true;
    stored.tcpPort = 502;
    uint64_t nextId = 1;
    Click(IDC_ETH_READ);
    HandlePostedMessages();
    Page().DeliverAnswer(ReadReply(EncodeBlock(stored)), SendPosted(Page(), nextId), false);
    HandlePostedMessages();
    Type(IDC_FULL_WEB_PORT, "8090");
    ASSERT_EQ(Write().size(), 193u);
    m_searchWindow.m_arrivals.clear();
    Page().DeliverAnswer(WriteAcknowledgement(), SendPosted(Page(), nextId), false);
    HandlePostedMessages();
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "OK");
    ASSERT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 1u) << "the read-back";
    EXPECT_EQ(Page().PreparedRequest().size(), 193u) << "the request area keeps the write";

    // The controller kept its old web port and took another TCP port.
    EthernetParams held = stored;
    held.tcpPort = 503;
    const uint64_t readBack = SendPosted(Page(), nextId);
    ASSERT_NE(readBack, 0u);
    Page().DeliverAnswer(ReadReply(EncodeBlock(held)), readBack, false);
    HandlePostedMessages();
    ASSERT_EQ(m_boxes->Count(), 2u);
    EXPECT_EQ(m_boxes->Requests()[1].text,
              "The controller holds other values than were written, in: Web Port, TCP Server Port");
    EXPECT_EQ(m_boxes->Requests()[1].caption, "ERR");
    EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8000") << "the page shows what the controller holds";
}

// A read answer that comes while the question is open replaces the values it
// asked about: Yes then writes nothing, and the next Write asks nothing.
TEST_F(EthernetPageFullTest, AReadAnswerDuringTheQuestionStopsTheWrite) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParams stored;
    stored.mac = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.tcpPort = 502;
    stored.webPort = 8080;
    Type(IDC_FULL_MAC, "02-1A-2B-3C-4D-5E");
    Click(IDC_FULL_TCP_ENABLE);
    Type(IDC_FULL_TCP_PORT, "502");
    int questions = 0;
    std::vector<std::string> told;
    const MessageBoxFunction recorder = SetMessageBoxFunction([&](const MessageBoxRequest& box) {
        if (box.buttons != MessageBoxButtons::YesNo) {
            told.push_back(box.text);
            return MessageBoxResult::Ok;
        }
        ++questions;
        Page().DeliverReply(ReadReply(EncodeBlock(stored)));
        HandlePostedMessages();
        return MessageBoxResult::Yes;
    });
    EXPECT_TRUE(Write().empty());
    SetMessageBoxFunction(recorder);
    EXPECT_EQ(questions, 1);
    ASSERT_EQ(told.size(), 1u) << "the Yes that wrote nothing says so";
    EXPECT_EQ(told[0], "The controller's answer came while the question was open and changed what "
                       "the page shows. Nothing was written: check the values and press Write "
                       "again.");
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u);
    EXPECT_EQ(Text(IDC_FULL_WEB_PORT), "8080");
    m_boxes->Clear();
    EXPECT_EQ(Write().size(), 193u);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

// The "S" after a seconds field is a unit, not a caption: whatever the
// switches, it is never greyed.
TEST_F(EthernetPageFullTest, UnitLabelsAreNeverGreyed) {
    MakeWritable();
    std::vector<int> units{IDC_FULL_TCP_KEEP_ALIVE_UNIT, IDC_FULL_TCP_TIMEOUT_UNIT,
                           IDC_FULL_UDP_TIMEOUT_UNIT};
    units.insert(units.end(), kFullTargetKeepAliveUnitIds.begin(),
                 kFullTargetKeepAliveUnitIds.end());
    units.insert(units.end(), kFullTargetTimeoutUnitIds.begin(), kFullTargetTimeoutUnitIds.end());
    const auto expectAllEnabled = [&](const char* when) {
        for (int id : units)
            EXPECT_TRUE(Page().IsDlgItemEnabled(id)) << id << " " << when;
    };
    expectAllEnabled("as opened");
    Click(IDC_FULL_TCP_ENABLE);
    Click(IDC_FULL_UDP_ENABLE);
    Click(kFullTargetEnableIds[0]);
    expectAllEnabled("with the switches changed");
    Click(IDC_FULL_TCP_ENABLE);
    Click(IDC_FULL_UDP_ENABLE);
    Click(kFullTargetEnableIds[0]);
    expectAllEnabled("with them back");
    // Target 2 was not enabled, so its field must be grey. This shows that greying is at work and
    // that the checks above do not pass merely because nothing is greyed.
    EXPECT_FALSE(Page().IsDlgItemEnabled(kFullTargetKeepAliveIds[1])) << "the fields still are";
}

namespace {

std::string NotWhole(const std::string& caption, int low, int high, const std::string& holds) {
    return "The field \"" + caption + "\" takes a whole number from " + std::to_string(low) +
           " to " + std::to_string(high) + ", but it holds \"" + holds + "\". Nothing was sent.";
}

uint16_t Get16(const std::vector<uint8_t>& block, size_t at) {
    return static_cast<uint16_t>(block[at] | block[at + 1] << 8);
}

} // namespace

// A write sends the number the field shows, or nothing: a paste goes through
// the typing rules, and a text that is no whole number in the range, which
// the typing rules let stand, is refused naming the field, its range and
// what it holds.
TEST_F(EthernetPageFullTest, WriteSendsTheNumberAFieldShowsOrRefusesIt) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    struct Case {
        const char* what;
        int id;
        const char* text;
        bool paste; // through the edit menu; otherwise typed
        const char* shown;
        std::string refusal; // empty: written, the value as shown
        size_t offset = 14;  // where the block holds it (16-bit)
    };
    const Case cases[] = {
        {"menu Paste of 99999 into Web Port", IDC_FULL_WEB_PORT, "99999", true, "65535", ""},
        {"menu Paste of 1.5e3 into Web Port", IDC_FULL_WEB_PORT, "1.5e3", true, "1.5e3",
         NotWhole("Web Port", 0, 65535, "1.5e3")},
        {"80.9 typed into Web Port", IDC_FULL_WEB_PORT, "80.9", false, "80.9",
         NotWhole("Web Port", 0, 65535, "80.9")},
        {"menu Paste of 70000 into target 2 port", kFullTargetPortIds[1], "70000", true, "65535",
         "", 92 + 2},
        {"menu Paste of 8080 into Web Port", IDC_FULL_WEB_PORT, "8080", true, "8080", ""},
    };
    MakeWritable();
    Click(kFullTargetEnableIds[1]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* field = Page().GetDlgItem(c.id);
        ASSERT_TRUE(field);
        if (c.paste)
            ASSERT_TRUE(PasteWithMenu(field, QString::fromLatin1(c.text)));
        else
            Type(c.id, c.text);
        EXPECT_EQ(Text(c.id), c.shown);
        m_boxes->Clear();
        const std::vector<uint8_t> written = Write();
        if (!c.refusal.empty()) {
            ExpectRefusedAt(*m_boxes, m_searchWindow, Page(), c.refusal, c.id);
            Type(c.id, "8000");
            continue;
        }
        ASSERT_FALSE(written.empty()) << "written";
        EXPECT_EQ(Get16(BlockOf(written), c.offset), std::stoi(c.shown)) << "what is shown";
    }
}

// Emptying one number of an address with Ctrl+A and Delete left a hidden 0
// that was written; the write is refused, naming the field.
TEST_F(EthernetPageFullTest, WriteRefusesAnAddressWithAnEmptiedNumber) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    struct Case {
        const char* what;
        int id;
        const char* caption;
        int part;
    };
    const Case cases[] = {
        {"IP address, third number", IDC_ETH_IP, "IP Address", 2},
        {"IP address, first number", IDC_ETH_IP, "IP Address", 0},
        {"mask, fourth number", IDC_ETH_MASK, "Subnet Mask", 3},
        {"gateway, second number", IDC_ETH_GATEWAY, "Default Gateway", 1},
        {"target 1, third number", kFullTargetIpIds[0], "Target 1 IP Address", 2},
    };
    EthernetParams stored;
    stored.ip = {10, 1, 7, 3};
    stored.mask = {255, 255, 0, 0};
    stored.gateway = {10, 1, 0, 1};
    stored.targets[0].enabled = true;
    stored.targets[0].ip = {10, 1, 9, 9};
    stored.tcpPort = 502;
    stored.mac = {2, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowRead(stored);
        QWidget* field = Page().GetDlgItem(c.id);
        ASSERT_TRUE(field);
        const QList<QLineEdit*> parts = field->findChildren<QLineEdit*>();
        ASSERT_EQ(parts.size(), 4);
        QTest::mouseClick(parts[c.part], Qt::LeftButton);
        EmptyWithDelete(parts[c.part]);
        ASSERT_TRUE(parts[c.part]->text().isEmpty());
        ASSERT_TRUE(Write().empty());
        ExpectRefusedAt(*m_boxes, m_searchWindow, Page(),
                        std::string("The address in \"") + c.caption +
                            "\" has an empty part. Please fill in all four numbers.",
                        c.id);
        m_boxes->Clear();
    }
    ShowRead(stored);
    EXPECT_FALSE(Write().empty()) << "every number filled in again by the read";
}

// Bytes no control shows go back as the controller gave them: the protocol
// byte without a list entry (the list says so) and the reserved bytes.
TEST_F(EthernetPageFullTest, AWriteWithNoEditSendsBackTheBlockAsRead) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParams stored;
    stored.tcpPort = 502;
    stored.mac = {2, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.targets[0].enabled = true;
    auto held = EncodeBlock(stored);
    held[180] = 7;                                         // protocol without a list entry
    std::fill(held.begin() + 16, held.begin() + 24, 0x5A); // reserved
    held[178] = 0x11;
    held[181] = 0x22;
    held[182] = 0x33;
    Deliver(ReadReply(held));
    auto* protocol = Page().GetControl<QComboBox>(IDC_ETH_PROTOCOL);
    ASSERT_TRUE(protocol);
    EXPECT_EQ(protocol->currentIndex(), -1) << "no entry chosen";
    EXPECT_EQ(protocol->placeholderText().toStdString(), "unknown (7)");

    const std::vector<uint8_t> written = BlockOf(Write());
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written, std::vector<uint8_t>(held.begin(), held.end()));

    // What the user changes is written; the rest stays as read.
    Choose(IDC_ETH_PROTOCOL, 1);
    Click(kFullTargetEnableIds[2]);
    Type(kFullTargetPortIds[2], "8003");
    const std::vector<uint8_t> edited = BlockOf(Write());
    ASSERT_FALSE(edited.empty());
    EXPECT_EQ(edited[180], 1) << "MODBUS-RTU chosen";
    EXPECT_EQ(edited[44 + 2], 1) << "target 3 enabled";
    EXPECT_EQ(Get16(edited, 92 + 4), 8003);
    EXPECT_EQ(edited[16], 0x5A);
    EXPECT_EQ(edited[182], 0x33);

    // A read that gives a listed protocol ends the "unknown".
    Deliver(ReadReply(EncodeBlock(stored)));
    EXPECT_EQ(Text(IDC_ETH_PROTOCOL), "MODBUS-TCP RTU");
    EXPECT_TRUE(protocol->placeholderText().isEmpty());
}

// A /32 mask with no gateway cuts the controller off; with DHCP on, the
// static settings the controller does not use are not checked, so a stored
// 0.0.0.0 does not refuse every write.
TEST_F(EthernetPageFullTest, AddressRulesOfTheStaticSettingsOnlyWithDhcpOff) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParams stored;
    stored.tcpPort = 502;
    stored.mac = {2, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    stored.mask = {255, 255, 255, 255};
    stored.gateway = {0, 0, 0, 0};
    ShowRead(stored);
    EXPECT_TRUE(Write().empty());
    ExpectRefusedAt(*m_boxes, m_searchWindow, Page(),
                    "The mask in \"Subnet Mask\" is 255.255.255.255 and no gateway is given: the "
                    "controller could reach no other host.",
                    IDC_ETH_MASK);

    stored.dhcp = true;
    stored.ip = {0, 0, 0, 0};
    stored.mask = {0, 0, 0, 0};
    ShowRead(stored);
    EXPECT_FALSE(Page().IsDlgItemEnabled(IDC_ETH_IP)) << "not editable with DHCP on";
    const std::vector<uint8_t> written = BlockOf(Write());
    ASSERT_FALSE(written.empty()) << "written";
    EXPECT_EQ(m_boxes->Count(), 0u);
    EXPECT_EQ(written[0], 1) << "DHCP on";

    // DHCP off again: the static 0.0.0.0 is what the controller would use.
    Click(IDC_ETH_DHCP);
    EXPECT_TRUE(Write().empty());
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_NE(m_boxes->Requests()[0].text.find("\"IP Address\" lies in 0.0.0.0/8"),
              std::string::npos);
}
