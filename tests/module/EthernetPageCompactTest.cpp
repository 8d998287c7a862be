// The compact Ethernet page alone, with a stand-in for the search window.

#include "ui/EthernetPageCompact.h"
#include "ConfigTestSupport.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "ui/controls/NumEdit2.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QComboBox>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Works the compact Ethernet page without its configuration window and checks the fields, the
// bytes of its requests and the boxes it raises. Replies go in through Deliver; requests come out
// through Write, which clicks the button, runs the posted messages and copies the prepared bytes.
// A write of values that were not read raises a question, so most tests call ShowRead first. The
// page also sends a read by itself about half a second after opening, which tests with long loops
// switch off.
class EthernetPageCompactTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        m_boxes.emplace();
        ASSERT_TRUE(m_searchWindow.Create());
        m_page.emplace(nullptr);
        // The page gets its search window before it is created, because the delayed first read
        // starts with the page and needs somewhere to post to.
        m_page->SetSearchWindow(&m_searchWindow);
        m_page->SetAttached(1);
        ASSERT_TRUE(m_page->Create());
        m_page->ShowWindow(true);
    }
    void TearDown() override { m_page.reset(); }

    CEthernetPageCompact& Page() { return *m_page; }
    std::string Text(int id) { return Page().GetDlgItemText(id); }
    void Click(int id) {
        auto* button = Page().GetControl<QAbstractButton>(id);
        ASSERT_TRUE(button) << id;
        // The click lands near the left edge, at half height. A check box reacts on its box and
        // caption only, so the centre of a wide one could miss.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    void Choose(int id, int entry) {
        auto* list = Page().GetControl<QComboBox>(id);
        ASSERT_TRUE(list) << id;
        list->setFocus();
        // Home gives a known start whatever was selected before: for entry 1 it goes to 0, and one
        // Down leads to 1. The list must be enabled, or the keys do nothing and the check below
        // fails.
        QTest::keyClick(list, Qt::Key_Home);
        for (int i = 0; i < entry; ++i)
            QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex(), entry);
    }
    std::vector<uint8_t> Write() {
        // Earlier arrivals are dropped, so the count of 1 belongs to this click alone.
        m_searchWindow.m_arrivals.clear();
        Click(IDC_ETH_WRITE);
        HandlePostedMessages();
        EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 1u);
        EXPECT_EQ(CEthernetPageCompact::s_nOperation, CEthernetPage::kOperationWrite);
        // The request is copied out, so the result stays as it is when the page later prepares
        // another one.
        const auto request = Page().PreparedRequest();
        return {request.begin(), request.end()};
    }
    std::vector<uint8_t> BlockOfWrite() {
        const std::vector<uint8_t> request = Write();
        EXPECT_EQ(request.size(), 44u);
        // The wrong size has been reported by then. The block of zeros keeps callers that index
        // into the result from reading past its end.
        if (request.size() != 44u)
            return std::vector<uint8_t>(kEthernetParamsCompactSize, 0);
        // The block follows an 8 byte header, so block[0] is request[8] and block[25] is
        // request[33].
        return {request.begin() + 8, request.begin() + 8 + kEthernetParamsCompactSize};
    }
    void Deliver(const std::vector<uint8_t>& reply) {
        Page().DeliverReply(reply);
        // What the page posts while it takes the reply is run before the caller looks at fields
        // and boxes.
        HandlePostedMessages();
    }
    // The page shows values read from the controller: the page defaults,
    // unless given.
    void ShowRead(const EthernetParamsCompact& stored = {}) {
        Deliver(ReadReply(EncodeBlock(stored)));
        // Boxes raised by the reply are dropped, so a test counts from zero after this.
        m_boxes->Clear();
    }

    CApplicationFirst m_application;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSearchWindowStandIn m_searchWindow;
    std::optional<CEthernetPageCompact> m_page;
};

} // namespace

TEST_F(EthernetPageCompactTest, OpensWithTheDefaultsAndReadsHalfASecondLater) {
    EXPECT_EQ(Page().IsDlgButtonChecked(IDC_ETH_DHCP), 0);
    EXPECT_EQ(Text(IDC_ETH_IP), "192.168.0.201");
    EXPECT_EQ(Text(IDC_ETH_MASK), "255.255.255.0");
    EXPECT_EQ(Text(IDC_ETH_GATEWAY), "192.168.0.1");
    EXPECT_EQ(Text(IDC_COMPACT_KEEP_ALIVE), "5");
    EXPECT_EQ(Text(IDC_COMPACT_TIMEOUT), "10");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET1_MODE), "Server");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET1_PORT), "8000");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET1_PROTOCOL), "TCP");
    EXPECT_EQ(Page().IsDlgButtonChecked(IDC_COMPACT_SOCKET2_ENABLE), 0);
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_MODE), "Server");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_SOURCE_PORT), "8001");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_DEST_PORT), "8002");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_DEST_IP), "192.168.0.202");
    EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_PROTOCOL), "TCP");
    EXPECT_EQ(Text(IDC_ETH_PROTOCOL), "MODBUS-TCP RTU");
    // Socket 2 is off by default, which disables its fields. The protocol list and socket 1's mode
    // and protocol are disabled as well, though they still show their values.
    for (int id : std::initializer_list<int>{
             IDC_ETH_PROTOCOL, IDC_COMPACT_SOCKET1_MODE, IDC_COMPACT_SOCKET1_PROTOCOL,
             IDC_COMPACT_SOCKET2_DEST_IP, IDC_COMPACT_SOCKET2_SOURCE_PORT,
             IDC_COMPACT_SOCKET2_DEST_PORT, IDC_COMPACT_SOCKET2_MODE, IDC_COMPACT_SOCKET2_PROTOCOL})
        EXPECT_FALSE(Page().IsDlgItemEnabled(id)) << id;
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_COMPACT_SOCKET2_MODE_LABEL)) << "captions stay";
    struct Range {
        int id, low, high;
    } ranges[] = {{IDC_COMPACT_KEEP_ALIVE, 5, 60},
                  {IDC_COMPACT_TIMEOUT, 10, 255},
                  {IDC_COMPACT_SOCKET1_PORT, 0, 65535},
                  {IDC_COMPACT_SOCKET2_SOURCE_PORT, 0, 65535},
                  {IDC_COMPACT_SOCKET2_DEST_PORT, 0, 65535}};
    for (const Range& r : ranges) {
        const auto* field = Page().GetControl<CNumEdit2>(r.id);
        ASSERT_TRUE(field) << r.id;
        // Both start at -1, which no range here contains, so bounds that GetRange failed to set
        // would be noticed.
        int low = -1, high = -1;
        field->GetRange(low, high);
        EXPECT_EQ(field->GetType(), CNumEdit2::kInteger) << r.id;
        EXPECT_EQ(low, r.low) << r.id;
        EXPECT_EQ(high, r.high) << r.id;
    }

    // The read must not come early: nothing has arrived after 400 ms, and then one message must
    // arrive within a further second. The second wait ends as soon as it does.
    QTest::qWait(400);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_searchWindow.CountOf(UM_TRANSMIT) == 1; }, 1000));
    EXPECT_EQ(m_searchWindow.m_arrivals.back().second,
              reinterpret_cast<intptr_t>(&CEthernetPageCompact::s_nOperation));
    EXPECT_EQ(m_searchWindow.m_arrivals.back().pointedAt, CEthernetPage::kOperationRead);
    const auto request = Page().PreparedRequest();
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.end()),
              (std::vector<uint8_t>{0x0D, 0x00, 0x21}));
}

TEST_F(EthernetPageCompactTest, WriteWithTheDefaults) {
    ShowRead();
    const std::vector<uint8_t> request = Write();
    ASSERT_EQ(request.size(), 44u);
    const std::vector<uint8_t> expected = {0x0D, 0x00, 0x20, 0x00, 0x24, 0x00, 0x00, 0x00, 0x02,
                                           0xC0, 0xA8, 0x00, 0xC9, 0xFF, 0xFF, 0xFF, 0x00, 0xC0,
                                           0xA8, 0x00, 0x01, 0x01, 0x05, 0x0A, 0x01, 0x40, 0x1F};
    // 27 bytes are the header and the first 19 of the block, up to and including the port of
    // socket 1.
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 27), expected);
    EXPECT_EQ(m_boxes->Count(), 0u) << "no checks in this variant";
}

TEST_F(EthernetPageCompactTest, SocketTwoAndDhcpSetTheirFlags) {
    ShowRead();
    // Enabling comes first: the two lists of socket 2 are disabled until then and would not take
    // the keys of Choose.
    Click(IDC_COMPACT_SOCKET2_ENABLE);
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_COMPACT_SOCKET2_MODE));
    Choose(IDC_COMPACT_SOCKET2_MODE, 1);
    Choose(IDC_COMPACT_SOCKET2_PROTOCOL, 1);
    Click(IDC_ETH_DHCP);
    EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_ETH_IP)) << "DHCP greys nothing here";
    const std::vector<uint8_t> block = BlockOfWrite();
    // Enabling, mode and protocol each set one bit: 1 + 2 + 4 = 7.
    EXPECT_EQ(block[25], 0x07);
    // The default block starts with 0x02, as in the test above; DHCP adds 0x04 to it.
    EXPECT_EQ(block[0], 0x06);
}

TEST_F(EthernetPageCompactTest, ReadReplyIsShownAndWrittenBackAsItCame) {
    EthernetParamsCompact stored;
    stored.socket1Client = true;
    stored.socket1Udp = true; // socket 1 flags 0x07 when encoded
    stored.keepAlive = 200;   // beyond the field's range
    stored.ip = {10, 9, 8, 7};
    stored.gateway = {10, 9, 8, 254};
    stored.socket2Enabled = true;
    stored.socket2DestIp = {10, 9, 8, 1};
    auto block = EncodeBlock(stored);
    // The change is made before ReadReply computes the checksum, so the altered block still counts
    // as intact in the round with the right one.
    block[16] = 0x06; // as a controller may store it: bit 0 clear
    // The bad checksum comes first, while the page still shows its defaults, so the values found
    // in that round can only come from the bad reply: it raises an error and is shown all the
    // same.
    for (bool right : {false, true}) {
        SCOPED_TRACE(right ? "right checksum" : "bad checksum");
        m_boxes->Clear();
        Deliver(ReadReply(block, right));
        if (right) {
            EXPECT_EQ(m_boxes->Count(), 0u);
        } else {
            ASSERT_EQ(m_boxes->Count(), 1u);
            EXPECT_EQ(m_boxes->Requests()[0].text, "校验错误!");
            EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
            EXPECT_EQ(m_boxes->Requests()[0].icon, MessageBoxIcon::Error);
        }
        EXPECT_EQ(Text(IDC_COMPACT_SOCKET1_MODE), "Client");
        EXPECT_EQ(Text(IDC_COMPACT_SOCKET1_PROTOCOL), "UDP");
        EXPECT_EQ(Text(IDC_COMPACT_KEEP_ALIVE), "200");
        EXPECT_EQ(Text(IDC_ETH_IP), "10.9.8.7");
        EXPECT_EQ(Text(IDC_COMPACT_SOCKET2_DEST_IP), "10.9.8.1");
        EXPECT_EQ(Page().IsDlgButtonChecked(IDC_COMPACT_SOCKET2_ENABLE), 1);
        EXPECT_TRUE(Page().IsDlgItemEnabled(IDC_COMPACT_SOCKET2_DEST_IP));
    }
    const std::vector<uint8_t> written = BlockOfWrite();
    // The block came with 0x06 and goes back with 0x07: the page sets bit 0 of the socket 1 flags
    // when it encodes them.
    EXPECT_EQ(written[16], 0x07);
    // 200 lies above the field's limit of 60 and is still written unchanged; a value that was read
    // is not forced into the range.
    EXPECT_EQ(written[14], 200);
    EXPECT_EQ(std::vector<uint8_t>(written.begin() + 1, written.begin() + 5),
              (std::vector<uint8_t>{10, 9, 8, 7}));

    Deliver(WriteAcknowledgement());
    // The count was last cleared before the good reply, so exactly one box also means that the
    // write itself raised none.
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text, "OK");
    EXPECT_EQ(m_boxes->Requests()[0].caption, TheApp().ApplicationName());
}

// The shared write checks on this page: a number field without a number, an
// address that cuts the controller off, each named and focused; and the
// question while nothing was read.
TEST_F(EthernetPageCompactTest, WriteRefusesWhatWouldBeWrittenUnseenOrUnreachable) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    const std::string noNumber = " holds no number. Please enter one.";
    struct Case {
        const char* what;
        int id;
        const char* typed; // a number field: over the emptied text; an address: by its parts
        std::string message;
        bool socket2 = false;
    };
    const Case cases[] = {
        {"keep-alive emptied", IDC_COMPACT_KEEP_ALIVE, "", "The field \"Keep Alive\"" + noNumber},
        {"timeout a lone minus", IDC_COMPACT_TIMEOUT, "-", "The field \"Timeout\"" + noNumber},
        {"socket 1 port emptied", IDC_COMPACT_SOCKET1_PORT, "",
         "The field \"Socket 1 Port\"" + noNumber},
        {"source port emptied", IDC_COMPACT_SOCKET2_SOURCE_PORT, "",
         "The field \"Source Port\"" + noNumber, true},
        {"dest port emptied", IDC_COMPACT_SOCKET2_DEST_PORT, "",
         "The field \"Dest Port\"" + noNumber, true},
        {"first number of the IP address empty", IDC_ETH_IP, ".168.0.201",
         "The address in \"IP Address\" has an empty part. Please fill in all four numbers."},
        {"a mask with a hole", IDC_ETH_MASK, "255.255.0.255",
         "The mask in \"Subnet Mask\" is not contiguous: its ones must come first, as in "
         "255.255.255.0."},
        {"a gateway elsewhere", IDC_ETH_GATEWAY, "192.168.1.1",
         "The address in \"Default Gateway\" lies outside the local subnet. For no gateway, give "
         "0.0.0.0."},
        {"socket 2 aimed at a multicast group", IDC_COMPACT_SOCKET2_DEST_IP, "239.1.2.3",
         "The address in \"Dest IP Address\" is not that of a single host, and the connection is "
         "enabled.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShowRead();
        if (c.socket2)
            Click(IDC_COMPACT_SOCKET2_ENABLE);
        QWidget* field = Page().GetDlgItem(c.id);
        ASSERT_TRUE(field);
        if (dynamic_cast<CNumEdit2*>(field)) {
            EmptyWithDelete(field);
            QTest::keyClicks(field, c.typed);
        } else {
            TypeAddressKeys(field, c.typed);
        }
        m_boxes->Clear();
        m_searchWindow.m_arrivals.clear();
        Click(IDC_ETH_WRITE);
        HandlePostedMessages();
        EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u) << "nothing sent";
        EXPECT_TRUE(Page().PreparedRequest().empty());
        ASSERT_EQ(m_boxes->Count(), 1u);
        EXPECT_EQ(m_boxes->Requests()[0].text, c.message);
        EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        QWidget* focused = Page().focusWidget();
        EXPECT_TRUE(focused == field || (focused && field->isAncestorOf(focused)));
    }
    // Socket 2 off: its destination is not looked at.
    ShowRead();
    Click(IDC_COMPACT_SOCKET2_ENABLE);
    TypeAddressKeys(Page().GetDlgItem(IDC_COMPACT_SOCKET2_DEST_IP), "0.0.0.0");
    Click(IDC_COMPACT_SOCKET2_ENABLE);
    const std::vector<uint8_t> block = BlockOfWrite();
    EXPECT_EQ(block[25], 0x00) << "socket 2 off";
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 30, block.begin() + 34),
              std::vector<uint8_t>(4, 0));
    EXPECT_EQ(m_boxes->Count(), 0u);
}

TEST_F(EthernetPageCompactTest, WriteOfValuesNotReadAsksFirst) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    // No comes first: the question must then come up again for Yes, so an answer is not remembered
    // from one write to the next.
    for (const MessageBoxResult answer : {MessageBoxResult::No, MessageBoxResult::Yes}) {
        m_boxes->Clear();
        m_boxes->SetAnswer(answer);
        m_searchWindow.m_arrivals.clear();
        Click(IDC_ETH_WRITE);
        HandlePostedMessages();
        ASSERT_EQ(m_boxes->Count(), 1u);
        EXPECT_EQ(m_boxes->Requests()[0].text,
                  "The values shown were not read from the controller. Do you want to write them "
                  "all the same?");
        EXPECT_EQ(m_boxes->Requests()[0].buttons, MessageBoxButtons::YesNo);
        const bool yes = answer == MessageBoxResult::Yes;
        EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), yes ? 1u : 0u);
        // After No there is no request at all; after Yes it has the same 44 bytes as a write of
        // values that were read.
        EXPECT_EQ(Page().PreparedRequest().size(), yes ? 44u : 0u);
    }
    ShowRead();
    EXPECT_EQ(BlockOfWrite().size(), kEthernetParamsCompactSize);
    EXPECT_EQ(m_boxes->Count(), 0u) << "read: no question";
}

// A pasted number goes through the typing rules, and a number the typing
// rules let stand outside the range (Delete is not checked) is refused,
// naming the field, its range and what it holds.
TEST_F(EthernetPageCompactTest, WriteSendsTheNumberAFieldShowsOrRefusesIt) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    ShowRead();
    QWidget* timeout = Page().GetDlgItem(IDC_COMPACT_TIMEOUT);
    ASSERT_TRUE(timeout);
    ASSERT_TRUE(PasteWithMenu(timeout, QStringLiteral("1000")));
    EXPECT_EQ(Text(IDC_COMPACT_TIMEOUT), "255");
    EXPECT_EQ(BlockOfWrite()[15], 255) << "what is shown";

    // Keep Alive 30 with its 3 deleted leaves 0, out of 5 to 60.
    QWidget* keepAlive = Page().GetDlgItem(IDC_COMPACT_KEEP_ALIVE);
    ASSERT_TRUE(keepAlive);
    EmptyWithDelete(keepAlive);
    QTest::keyClicks(keepAlive, "30");
    QTest::keyClick(keepAlive, Qt::Key_Home);
    QTest::keyClick(keepAlive, Qt::Key_Delete);
    ASSERT_EQ(Text(IDC_COMPACT_KEEP_ALIVE), "0");
    m_searchWindow.m_arrivals.clear();
    m_boxes->Clear();
    Click(IDC_ETH_WRITE);
    HandlePostedMessages();
    EXPECT_EQ(m_searchWindow.CountOf(UM_TRANSMIT), 0u) << "nothing sent";
    ASSERT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_boxes->Requests()[0].text,
              "The field \"Keep Alive\" takes a whole number from 5 to 60, but it holds \"0\". "
              "Nothing was sent.");
    EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
}

// The bytes no control shows go back as read: reserved bytes, the constant
// byte, unknown flag bits.
TEST_F(EthernetPageCompactTest, AWriteWithNoEditSendsBackTheBlockAsRead) {
    Page().KillTimer(CEthernetPage::kFirstReadTimerId);
    EthernetParamsCompact stored;
    stored.socket2Enabled = true;
    auto held = EncodeBlock(stored);
    held[0] |= 0x81;                                       // unknown flags
    held[13] = 7;                                          // the constant byte
    std::fill(held.begin() + 19, held.begin() + 25, 0xA5); // reserved
    held[16] |= 0x40;
    held[25] |= 0x18;
    Deliver(ReadReply(held));
    m_boxes->Clear();
    const std::vector<uint8_t> written = BlockOfWrite();
    EXPECT_EQ(written, std::vector<uint8_t>(held.begin(), held.end()));

    // What the user changes is written; the rest stays.
    Click(IDC_ETH_DHCP);
    Choose(IDC_COMPACT_SOCKET2_PROTOCOL, 1);
    const std::vector<uint8_t> edited = BlockOfWrite();
    EXPECT_EQ(edited[0], 0x83 | 0x04) << "DHCP on, the unknown bits kept";
    EXPECT_EQ(edited[25], 0x18 | 0x01 | 0x04) << "UDP, the unknown bits kept";
    EXPECT_EQ(edited[13], 7);
}
