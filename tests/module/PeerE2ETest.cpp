// The real search and configuration windows against an independent
// controller peer (tests/peer/controller_peer.py) instead of the simulator:
// the peer was written from the wire format alone and decodes every request
// itself, so a misreading that the module and the simulator share shows up.

#include "E2ESupport.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ComboBoxCtrl.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "support/PeerProcess.h"
#include "ui/ConfigWindow.h"
#include "ui/EthernetPageCompact.h"
#include "ui/EthernetPageFull.h"
#include "ui/LoginDialog.h"
#include "ui/PasswordPage.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <filesystem>
#include <fstream>
#include <optional>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Must match the number of controllers in PeerConfig: main passes it to the test network, and each
// controller takes one device address.
constexpr int kDevices = 4;
// The login of controllers 0 and 1. ChangePassword also relies on this pair being the one in force
// when it starts.
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "peer-pass";

// Settings unlike the pages' defaults, in the peer's own field names.
json StoredFull() {
    // Targets 0, 1, 5 and 6 start enabled, and ports, keep-alives and timeouts count up from 7001,
    // 11 and 21. Each row thus has its own values, and a row read from the wrong place shows up.
    json targets = json::array();
    for (int i = 0; i < 8; ++i)
        targets.push_back({{"enabled", i < 2 || i == 5 || i == 6 ? 1 : 0},
                           {"type", i == 0 ? 1 : 0},
                           {"ip", "10.20.30." + std::to_string(50 + i)},
                           {"port", 7001 + i},
                           {"keepalive", 11 + i},
                           {"timeout", 21 + i}});
    // Values that read as 0.
    targets[5]["port"] = 0xFFFF;
    // Row 5 keeps its timeout of 26, so the test also shows that only the port and keep-alive turn
    // to 0.
    targets[5]["keepalive"] = 0xFFFFFFFFu;
    // The two clients and six targets make up the eight rows. Target 6 is stored as enabled
    // although it lies beyond the count, which the write test relies on.
    return {{"dhcp", 0},
            {"ip", "10.20.30.40"},
            {"mask", "255.255.0.0"},
            {"gateway", "10.20.0.1"},
            {"web_enabled", 1},
            {"web_port", 8088},
            {"max_clients", 2},
            {"tcp_enabled", 1},
            {"tcp_port", 9001},
            {"tcp_keepalive", 45},
            {"tcp_timeout", 60},
            {"udp_enabled", 1},
            {"udp_port", 9101},
            {"udp_timeout", 30},
            {"target_count", 6},
            {"targets", targets},
            {"mac", "02-43-56-AA-BB-01"},
            {"protocol", 1}};
}

// The flag bytes are chosen to show differently: 0x07 reads as a UDP client and 0x03 as a TCP
// client. Switching socket 2 to UDP must therefore turn 0x03 into 0x07.
json StoredCompact() {
    return {{"flags", 0x02},
            {"ip", "192.168.9.41"},
            {"mask", "255.255.255.0"},
            {"gateway", "192.168.9.1"},
            {"constant", 1},
            {"keepalive", 200},
            {"timeout", 120},
            {"socket1_flags", 0x07},
            {"socket1_port", 8500},
            {"socket2_flags", 0x03},
            {"socket2_src_port", 8601},
            {"socket2_dst_port", 8600},
            {"socket2_dst_ip", "192.168.9.2"}};
}

// 啊-NOEXT-03 in GBK: a CPU ID that is no UTF-8, sent back byte for byte.
constexpr const char* kGbkCpuIdHex = "b0a12d4e4f4558542d3033";

// Controller 0 full family, 1 compact, 2 without the model extension (its
// name and password given as text, which the peer holds in GBK, its CPU ID
// as GBK bytes), 3 of another OEM code.
json PeerConfig(uint8_t oem) {
    // Differs from the module's code for every value, since the cast wraps 255 round to 0.
    const uint8_t foreign = static_cast<uint8_t>(oem + 1);
    // Controllers 2 and 3 both have the foreign code. Controller 2 sends no model extension and is
    // still expected in the list; controller 3 does not have the extension switched off and must
    // be left out.
    return {{"controllers",
             {{{"address", DeviceAddress(0)},
               {"name", "Peer Full"},
               {"cpu_id", "PEER-FULL-01"},
               {"mac", "02-11-22-33-44-01"},
               {"model", 0},
               {"oem", oem},
               {"variant", 3},
               {"extra", "0a0b0c0d"},
               {"user", kUser},
               {"password", kPassword},
               {"block", StoredFull()}},
              {{"address", DeviceAddress(1)},
               {"name", "Peer Compact"},
               {"cpu_id", "PEER-Q7-02"},
               {"mac", "02-11-22-33-44-02"},
               {"model", 1},
               {"oem", oem},
               {"user", kUser},
               {"password", kPassword},
               {"block", StoredCompact()}},
              {{"address", DeviceAddress(2)},
               {"name", "控制器"},
               {"cpu_id", {{"hex", kGbkCpuIdHex}}},
               {"mac", "0A-BC-DE-F0-12-34"},
               {"extension", false},
               {"oem", foreign},
               {"user", kUser},
               {"password", "密码"}},
              {{"address", DeviceAddress(3)},
               {"name", "Peer Foreign"},
               {"cpu_id", "PEER-FOREIGN-04"},
               {"model", 0},
               {"oem", foreign}}}}};
}

class PeerE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        // In place before any window exists, so a box raised while the window is being created is
        // recorded too.
        m_boxes.emplace();
        std::string error;
        ASSERT_TRUE(m_peer.Start(Config(TheApp().GetOemCode()), error)) << error;
        // Set before the window is created; ExpectOneTransaction later checks that requests come
        // from this address.
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
        m_window->ShowWindow(true);
    }
    // The window goes first, so it sends nothing more while the log is examined, and the peer is
    // stopped last.
    void TearDown() override {
        m_window.reset();
        // Whatever else happened: the peer found nothing to object to.
        const json log = m_peer.Log();
        // When SetUp failed there may be no log object, and looking up a key in a JSON value of
        // another type would throw.
        if (log.is_object()) {
            for (const auto& entry : log["requests"])
                EXPECT_TRUE(entry["problems"].empty()) << entry.dump(1);
        }
        m_peer.Stop();
    }

    // A derived fixture changes the controllers here. The override is reached because SetUp calls
    // it after construction, not from a constructor.
    virtual json Config(uint8_t oem) { return PeerConfig(oem); }

    CListViewCtrl& List() { return *m_window->m_listDevices; }
    void Search() {
        m_window->DispatchCommand(IDC_SEARCH);
        ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
        Pump(200ms);
    }
    int RowOf(const std::string& cpuId) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, 4) == cpuId)
                return row;
        return -1;
    }
    void LogIn(const std::string& cpuId, const char* user, const char* password) {
        const int row = RowOf(cpuId);
        ASSERT_GE(row, 0) << cpuId << " listed";
        List().SelectItem(row);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                           List().visualRect(List().model()->index(row, 1)).center());
        CLoginDialog* login = m_window->m_pLoginDialog.get();
        ASSERT_TRUE(login);
        login->SetDlgItemText(IDC_LOGIN_USER, user);
        login->SetDlgItemText(IDC_LOGIN_PASSWORD, password);
        QTest::mouseClick(login->GetControl<QAbstractButton>(IDOK), Qt::LeftButton);
        ASSERT_TRUE(PumpUntil([&] { return !m_window->m_pLoginDialog; }, 8s));
        Pump(200ms);
    }
    std::string AwaitBox(size_t count, std::chrono::milliseconds timeout = 3s) {
        if (!PumpUntil([&] { return m_boxes->Count() >= count; }, timeout))
            return "(no box)";
        return m_boxes->Requests()[count - 1].text;
    }
    static void Click(CDialogBase& window, int id) {
        auto* button = window.GetControl<QAbstractButton>(id);
        ASSERT_TRUE(button) << id;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
    }
    static void Type(CDialogBase& window, int id, const std::string& text) {
        auto* field = window.GetControl<QLineEdit>(id);
        ASSERT_TRUE(field) << id;
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    static void TypeOver(CDialogBase& window, int id, int start, int length,
                         const std::string& text) {
        auto* field = window.GetControl<QLineEdit>(id);
        ASSERT_TRUE(field) << id;
        field->setFocus();
        field->setSelection(start, length);
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    // Chooses a list entry as a user does: the selection, then its notification.
    static void Choose(CDialogBase& window, int id, int index) {
        auto* combo = window.GetControl<CComboBoxCtrl>(id);
        ASSERT_TRUE(combo) << id;
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
    static void ClickEntry(CConfigWindow& config, int entry) {
        CTreeViewCtrl* tree = config.m_tree;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(entry)).center());
    }
    bool AwaitRead(CEthernetPage& page, const std::string& address) {
        return PumpUntil([&] { return page.GetDlgItemText(IDC_ETH_IP) == address; }, 3s);
    }
    // Writes the page and returns what the peer decoded from the request.
    json WriteAndDecode(CEthernetPage& page) {
        const size_t before = m_peer.Requests("transmit").size();
        const size_t boxes = m_boxes->Count();
        Click(page, IDC_ETH_WRITE);
        EXPECT_EQ(AwaitBox(boxes + 1), "OK") << m_log.Text();
        // The page reads its block back after the "OK".
        EXPECT_TRUE(
            PumpUntil([&] { return m_peer.Requests("transmit").size() == before + 2; }, 3s));
        const json transmits = m_peer.Requests("transmit");
        if (transmits.size() != before + 2)
            return json::object();
        EXPECT_EQ(transmits.back()["page_command"], 0x21) << "the read-back";
        Pump(300ms); // its answer is compared with what was written
        EXPECT_EQ(m_boxes->Count(), boxes + 1) << "no difference to show";
        const json& entry = transmits[before];
        EXPECT_EQ(entry["page_command"], 0x20);
        EXPECT_EQ(entry["answers"][0]["status"], 0);
        return entry.value("written", json::object());
    }
    // A wrong old password first (the peer refuses, status 1), then the right one.
    void ChangePassword(CConfigWindow& config, int controller, const char* newUser,
                        const char* newPassword) {
        ClickEntry(config, 1);
        CPasswordPage& page = *config.m_pPasswordPage;
        ASSERT_TRUE(page.isVisible());
        Type(page, IDC_OLD_NAME, kUser);
        Type(page, IDC_OLD_PASSWORD, "not-it");
        Type(page, IDC_NEW_NAME, newUser);
        Type(page, IDC_NEW_PASSWORD, newPassword);
        size_t boxes = m_boxes->Count();
        Click(page, IDOK);
        EXPECT_EQ(AwaitBox(boxes + 1), "Save Param failed");
        EXPECT_EQ(m_peer.Controller(controller)["password"], kPassword);
        Type(page, IDC_OLD_NAME, kUser);
        Type(page, IDC_OLD_PASSWORD, kPassword);
        Type(page, IDC_NEW_NAME, newUser);
        Type(page, IDC_NEW_PASSWORD, newPassword);
        boxes = m_boxes->Count();
        Click(page, IDOK);
        EXPECT_EQ(AwaitBox(boxes + 1), "Save Param Success");
        const json changes = m_peer.Requests("set_password");
        ASSERT_EQ(changes.size(), 2u);
        EXPECT_EQ(changes[0]["answers"][0]["status"], 1);
        EXPECT_EQ(changes[1]["answers"][0]["status"], 0);
        EXPECT_EQ(changes[1]["old_user"], kUser);
        EXPECT_EQ(changes[1]["old_password"], kPassword);
        EXPECT_EQ(changes[1]["new_user"], newUser);
        EXPECT_EQ(changes[1]["new_password"], newPassword);
        const json state = m_peer.Controller(controller);
        EXPECT_EQ(state["user"], newUser);
        EXPECT_EQ(state["password"], newPassword);
    }
    void Close(CConfigWindow& config, MessageBoxResult answer) {
        m_boxes->SetAnswer(answer);
        Click(config, IDCANCEL);
    }
    // Every request after the search carries the search's transaction number.
    void ExpectOneTransaction() {
        const json log = m_peer.Log();
        ASSERT_FALSE(log["requests"].empty());
        const int transaction = log["requests"][0]["transaction"];
        EXPECT_GE(transaction, 1);
        EXPECT_LE(transaction, 65534);
        for (const auto& entry : log["requests"]) {
            EXPECT_EQ(entry["transaction"], transaction) << entry["command"];
            EXPECT_EQ(entry["from"].get<std::string>().rfind(
                          std::getenv("TESTNET_CLIENT") + std::string(":"), 0),
                      0u);
        }
    }

    // Members are destroyed in reverse order, so the log capture outlives the recorder, the peer
    // and the window.
    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    CPeerProcess m_peer;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

TEST_F(PeerE2ETest, SearchListsThePeersControllersWithTheirTexts) {
    Search();
    ASSERT_EQ(List().GetItemCount(), 3) << "the foreign OEM code is not listed\n" << m_log.Text();
    struct Row {
        const char* cpuId;
        const char* name;
        int device;
        const char* mac;
    };
    // The third CPU ID is expected as readable text although the peer was given only its GBK
    // bytes, so the list must have converted it.
    const Row rows[] = {{"PEER-FULL-01", "Peer Full", 0, "02-11-22-33-44-01"},
                        {"PEER-Q7-02", "Peer Compact", 1, "02-11-22-33-44-02"},
                        {"啊-NOEXT-03", "控制器", 2, "0A-BC-DE-F0-12-34"}};
    for (const Row& expected : rows) {
        const int row = RowOf(expected.cpuId);
        ASSERT_GE(row, 0) << expected.cpuId;
        // The first column numbers the rows from 1, whatever order the replies came in.
        EXPECT_EQ(List().GetItemText(row, 0), std::to_string(row + 1));
        EXPECT_EQ(List().GetItemText(row, 1), expected.name);
        EXPECT_EQ(List().GetItemText(row, 2), DeviceAddress(expected.device))
            << "the sender's address";
        EXPECT_EQ(List().GetItemText(row, 3), expected.mac);
    }
    // RowOf gives -1 for a controller that is not in the list.
    EXPECT_LT(RowOf("PEER-FOREIGN-04"), 0);

    const json searches = m_peer.Requests("search");
    ASSERT_EQ(searches.size(), 3u) << "three requests, a second apart";
    for (const auto& request : searches) {
        EXPECT_EQ(request["oem"], TheApp().GetOemCode());
        EXPECT_EQ(request["padding"], "000000");
        EXPECT_EQ(request["to"], "255.255.255.255");
        EXPECT_EQ(request["length"], 14);
        // The count includes the foreign controller. It did answer, so its absence from the list
        // is the module's choice and not a silent peer.
        EXPECT_EQ(request["answers"].size(), 4u) << "every controller answers a search";
    }
    ExpectOneTransaction();
}

// No model extension: model 0, the full window. The GBK CPU ID goes back as
// its bytes, and a password typed as 密码 as its GBK bytes.
TEST_F(PeerE2ETest, ControllerWithoutExtensionTakesItsGbkTextsBackAsBytes) {
    Search();
    bool full = false;
    // Created before the login, so it is waiting when the configuration window opens. The callback
    // has to close that window for the test to go on.
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        // A pointer cast gives null for another kind of window, so the wrong family is reported
        // below instead of throwing here.
        full = dynamic_cast<CCorvianConfigDialog*>(&window) != nullptr;
        Close(dynamic_cast<CConfigWindow&>(window), MessageBoxResult::No);
    });
    LogIn("啊-NOEXT-03", kUser, "密码");
    ASSERT_TRUE(journey.Ran()) << m_log.Text();
    EXPECT_TRUE(full);
    // The log-out goes out as the window closes, and the peer may log it only after LogIn has
    // returned.
    ASSERT_TRUE(PumpUntil([&] { return m_peer.Requests("logout_reset").size() == 1; }, 3s));
    const json login = m_peer.Requests("login")[0];
    // Compares bytes, not text: an ID converted for display and sent in that form would differ
    // here.
    EXPECT_EQ(login["target_hex"], kGbkCpuIdHex);
    // Two GBK bytes for each of the two characters, c3dc and c2eb; in UTF-8 there would be six
    // bytes.
    EXPECT_EQ(login["password_hex"], "c3dcc2eb");
    EXPECT_EQ(login["answers"][0]["status"], 0);
    const json logout = m_peer.Requests("logout_reset")[0];
    EXPECT_EQ(logout["target_hex"], kGbkCpuIdHex);
    EXPECT_EQ(logout["param"], 1);
    EXPECT_EQ(logout["answers"][0]["status"], 0);
}

TEST_F(PeerE2ETest, FullFamilyReadsWritesChangesThePasswordAndReboots) {
    Search();
    // A wrong password first: the peer refuses with status 2, three times; one message.
    LogIn("PEER-FULL-01", kUser, "wrong");
    EXPECT_EQ(AwaitBox(1), "Password Error!");
    // The refused login brings three replies. The extra time lets the later ones arrive, so a
    // repeated message would be counted.
    Pump(300ms);
    EXPECT_EQ(m_boxes->Count(), 1u);
    EXPECT_EQ(m_window->m_bLoggedIn, 0);

    // Both copies live outside the callback: it compares the page with the stored block, and the
    // typed block is needed again after the window has closed.
    const json stored = StoredFull();
    json typed;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialog&>(window);
        // A cast to a reference throws if the window or page is of the other family, so the lines
        // below can rely on the type.
        auto& page = dynamic_cast<CEthernetPageFull&>(*config.m_pEthernetPage);
        ASSERT_TRUE(AwaitRead(page, "10.20.30.40")) << m_log.Text();
        EXPECT_EQ(m_boxes->Count(), 1u) << "no checksum message";
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_MASK), "255.255.0.0");
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_GATEWAY), "10.20.0.1");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_ETH_DHCP), 0);
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_PROTOCOL), "MODBUS-RTU");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_FULL_WEB_SERVER), 1);
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_WEB_PORT), "8088");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_MAC), "02-43-56-AA-BB-01");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_FULL_TCP_ENABLE), 1);
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_PORT), "9001");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_KEEP_ALIVE), "45");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_TIMEOUT), "60");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_MAX_CLIENTS), "2");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_FULL_UDP_ENABLE), 1);
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_UDP_PORT), "9101");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_UDP_TIMEOUT), "30");
        // Row 5 is the exception, because its port and keep-alive were stored with every bit set
        // and must show as 0. Row 3, for example, shows 7004, 14 and 24.
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const json& t = stored["targets"][i];
            EXPECT_EQ(page.IsDlgButtonChecked(kFullTargetEnableIds[i]), t["enabled"].get<int>());
            EXPECT_EQ(page.GetDlgItemText(kFullTargetTypeIds[i]), t["type"] == 1 ? "UDP" : "TCP");
            EXPECT_EQ(page.GetDlgItemText(kFullTargetIpIds[i]), t["ip"]);
            EXPECT_EQ(page.GetDlgItemText(kFullTargetPortIds[i]),
                      i == 5 ? "0" : std::to_string(7001 + i));
            EXPECT_EQ(page.GetDlgItemText(kFullTargetKeepAliveIds[i]),
                      i == 5 ? "0" : std::to_string(11 + i));
            EXPECT_EQ(page.GetDlgItemText(kFullTargetTimeoutIds[i]), std::to_string(21 + i));
            // Two of the eight connections go to clients, which leaves rows 0 to 5 for targets.
            // Row 6 must still show its stored tick although it cannot be changed.
            EXPECT_EQ(page.IsDlgItemEnabled(kFullTargetEnableIds[i]), i < 6) << "two max clients";
        }
        const json reads = m_peer.Requests("transmit");
        // The page reads once without a click on any read button.
        ASSERT_EQ(reads.size(), 1u) << "one read by itself";
        EXPECT_EQ(reads[0]["page_command"], 0x21);
        EXPECT_EQ(reads[0]["block"], "010d000400218000"
                                     "9d0d");

        // What the user types, and what the block must then hold.
        typed = stored;
        page.SetDlgItemText(IDC_ETH_IP, "10.20.30.41");
        page.SetDlgItemText(IDC_ETH_MASK, "255.255.255.0");
        page.SetDlgItemText(IDC_ETH_GATEWAY, "10.20.30.1");
        // A click toggles: DHCP was stored as 0, so the block must now hold 1.
        Click(page, IDC_ETH_DHCP);
        // The written value is not the list index: entry 0 is sent as 2, while the stored 1 was
        // shown as MODBUS-RTU.
        Choose(page, IDC_ETH_PROTOCOL, 0);
        Type(page, IDC_FULL_WEB_PORT, "8090");
        page.SetDlgItemText(IDC_FULL_MAC, "02-AB-CD-EF-01-23");
        Click(page, IDC_FULL_TCP_ENABLE); // off: keep-alive and timeout go as 0
        // Three clients leave five of the eight connections for targets, which is why the expected
        // target count falls from 6 to 5.
        Choose(page, IDC_FULL_TCP_MAX_CLIENTS, 3);
        Type(page, IDC_FULL_UDP_TIMEOUT, "35");
        Type(page, kFullTargetPortIds[0], "7101");
        Choose(page, kFullTargetTypeIds[1], 1);
        Click(page, kFullTargetEnableIds[2]);
        page.SetDlgItemText(kFullTargetIpIds[2], "10.20.30.99");
        // Replaces only the keys named here. The others keep their stored values, so a write that
        // disturbs an untouched field fails the comparison.
        typed.update(json{{"dhcp", 1},
                          {"ip", "10.20.30.41"},
                          {"mask", "255.255.255.0"},
                          {"gateway", "10.20.30.1"},
                          {"protocol", 2},
                          {"web_port", 8090},
                          {"mac", "02-AB-CD-EF-01-23"},
                          {"tcp_enabled", 0},
                          {"tcp_keepalive", 0},
                          {"tcp_timeout", 0},
                          {"max_clients", 3},
                          {"target_count", 5},
                          {"udp_timeout", 35}});
        // The targets are changed one by one, because update would replace the whole array.
        typed["targets"][0]["port"] = 7101;
        typed["targets"][1]["type"] = 1;
        typed["targets"][2]["enabled"] = 1;
        typed["targets"][2]["ip"] = "10.20.30.99";
        typed["targets"][5]["port"] = 0; // read as 0, written as shown
        typed["targets"][5]["keepalive"] = 0;
        // With a count of 5 only rows 0 to 4 may stay enabled. Rows 5 and 6 were stored enabled
        // and must be cleared; row 7 was off already.
        typed["targets"][5]["enabled"] = 0; // beyond the new target count
        typed["targets"][6]["enabled"] = 0; // beyond the stored one as well
        // The peer's decoding lists the reserved places that are not zero, and the expected list
        // is empty.
        typed["reserved_nonzero"] = json::array();
        const json written = WriteAndDecode(page);
        EXPECT_EQ(written, typed) << "written:\n"
                                  << written.dump(1) << "\ntyped:\n"
                                  << typed.dump(1);

        // Comes after the write and before closing, so the new pair is in force when the window
        // logs out.
        ChangePassword(config, 0, "operator", "n3w-pass");
        Close(config, MessageBoxResult::Yes);
    });
    LogIn("PEER-FULL-01", kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_TRUE(PumpUntil([&] { return m_peer.Requests("logout_reset").size() == 1; }, 3s));
    const json logout = m_peer.Requests("logout_reset")[0];
    EXPECT_EQ(logout["param"], 0) << "Yes reboots";
    EXPECT_EQ(logout["target"], "PEER-FULL-01");
    // Waits for the module to log the reply to its log-out, since the logged-in flag is checked
    // next.
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    const json state = m_peer.Controller(0);
    EXPECT_EQ(state["reboots"], 1);
    EXPECT_FALSE(state["logged_in"]);
    // The state is read after the reboot and the password change, so it also shows that neither
    // altered the block.
    EXPECT_EQ(state["block"], typed) << "the controller keeps the written block";

    // The refused login sends all three passes; the accepted one opens the
    // window at its first reply, and the log-out cancels passes still due.
    const json logins = m_peer.Requests("login");
    // Three refused passes plus one to three of the accepted login: the later passes may or may
    // not go out before the log-out cancels them.
    ASSERT_GE(logins.size(), 4u);
    ASSERT_LE(logins.size(), 6u);
    for (size_t i = 0; i < logins.size(); ++i) {
        EXPECT_EQ(logins[i]["target"], "PEER-FULL-01");
        EXPECT_EQ(logins[i]["user"], kUser);
        // The log keeps the order of arrival, so entries 0 to 2 belong to the refused login and
        // the rest to the accepted one.
        EXPECT_EQ(logins[i]["password"], i < 3 ? "wrong" : kPassword);
        EXPECT_EQ(logins[i]["answers"][0]["status"], i < 3 ? 2 : 0);
    }
    ExpectOneTransaction();
}

TEST_F(PeerE2ETest, CompactFamilyReadsWritesChangesThePasswordAndLogsOut) {
    Search();
    json typed;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        // Model 1 must open this family's window; any other kind makes the cast throw.
        auto& config = dynamic_cast<CCorvianConfigDialogQ7&>(window);
        auto& page = dynamic_cast<CEthernetPageCompact&>(*config.m_pEthernetPage);
        ASSERT_TRUE(AwaitRead(page, "192.168.9.41")) << m_log.Text();
        EXPECT_EQ(m_boxes->Count(), 0u) << "no checksum message";
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_MASK), "255.255.255.0");
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_GATEWAY), "192.168.9.1");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_ETH_DHCP), 0);
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_KEEP_ALIVE), "200") << "taken at face value";
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_TIMEOUT), "120");
        // Socket 1 was stored with 0x07 and socket 2 with 0x03, so the mode is the same and the
        // protocol differs.
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_MODE), "Client");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PROTOCOL), "UDP");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PORT), "8500");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_COMPACT_SOCKET2_ENABLE), 1);
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_MODE), "Client");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_PROTOCOL), "TCP");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_SOURCE_PORT), "8601");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_DEST_PORT), "8600");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_DEST_IP), "192.168.9.2");

        typed = StoredCompact();
        page.SetDlgItemText(IDC_ETH_IP, "192.168.9.42");
        // Ticking DHCP must add a single bit to the general flags, 0x02 becoming 0x06, and leave
        // the stored bit alone.
        Click(page, IDC_ETH_DHCP);
        // Over the first digit: 120 becomes 220 (a lone 2 is below the range).
        TypeOver(page, IDC_COMPACT_TIMEOUT, 0, 1, "2");
        Type(page, IDC_COMPACT_SOCKET1_PORT, "8501");
        Choose(page, IDC_COMPACT_SOCKET2_PROTOCOL, 1);
        Type(page, IDC_COMPACT_SOCKET2_DEST_PORT, "8700");
        // Socket 2 goes from 0x03 to 0x07 through the choice of UDP. Socket 1's flags are not
        // named here, so they must come back unchanged.
        typed.update(json{{"flags", 0x06},
                          {"ip", "192.168.9.42"},
                          {"timeout", 220},
                          {"socket1_port", 8501},
                          {"socket2_flags", 0x07},
                          {"socket2_dst_port", 8700}});
        typed["reserved_nonzero"] = json::array();
        // The second comparison, after log-out, uses the same typed block against what the
        // controller then holds.
        const json written = WriteAndDecode(page);
        EXPECT_EQ(written, typed) << "written:\n"
                                  << written.dump(1) << "\ntyped:\n"
                                  << typed.dump(1);

        ChangePassword(config, 1, "q7-user", "q7-pass");
        // No must log out without a reboot, so the controller's reboot count is expected to stay
        // 0.
        Close(config, MessageBoxResult::No);
    });
    LogIn("PEER-Q7-02", kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_TRUE(PumpUntil([&] { return m_peer.Requests("logout_reset").size() == 1; }, 3s));
    EXPECT_EQ(m_peer.Requests("logout_reset")[0]["param"], 1) << "No logs out";
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    const json state = m_peer.Controller(1);
    EXPECT_EQ(state["reboots"], 0);
    EXPECT_FALSE(state["logged_in"]);
    EXPECT_EQ(state["block"], typed);

    // The old pair is gone: the peer refuses the user name (status 1).
    const size_t boxes = m_boxes->Count();
    // The user name itself was changed to q7-user, so the old pair fails on the name with status
    // 1, not on the password with status 2. No journey is needed, as no window opens.
    LogIn("PEER-Q7-02", kUser, kPassword);
    EXPECT_EQ(AwaitBox(boxes + 1), "Username Error!");
    EXPECT_EQ(m_peer.Requests("login").back()["answers"][0]["status"], 1);
    ExpectOneTransaction();
}

namespace {

// Replies in other shapes than the module's own simulator sends: a read
// reply with a wrong block checksum, one without the page reply's trailing
// checksum, and a search reply whose model extension has only six bytes.
class PeerReplyShapesE2ETest : public PeerE2ETest {
protected:
    // Starts from the usual controllers and changes only how they reply, so addresses, IDs and
    // logins stay the same.
    json Config(uint8_t oem) override {
        json config = PeerConfig(oem);
        config["controllers"][0]["corrupt_block_crc"] = true;
        config["controllers"][1]["pack_crc"] = false;
        // Now that this controller sends a model extension, it must carry the module's own OEM
        // code to be listed. Model 1 also needs a compact block in place of none.
        config["controllers"][2].update(json{{"extension", true},
                                             {"extension_bytes", 6},
                                             {"model", 1},
                                             {"oem", oem},
                                             {"block", StoredCompact()}});
        return config;
    }
};

} // namespace

TEST_F(PeerReplyShapesE2ETest, PagesTakeEveryShapeOfReadReply) {
    Search();
    ASSERT_EQ(List().GetItemCount(), 3) << m_log.Text();
    // A wrong block checksum: the message, then the values all the same.
    CConfigJourney full(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialog&>(window);
        // Waiting for the values first means that the message, if it comes, has been raised by the
        // time it is checked.
        EXPECT_TRUE(AwaitRead(*config.m_pEthernetPage, "10.20.30.40"));
        ASSERT_GE(m_boxes->Count(), 1u);
        EXPECT_EQ(m_boxes->Requests()[0].text, "Checksum ERROR!");
        EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        EXPECT_EQ(config.m_pEthernetPage->GetDlgItemText(IDC_FULL_MAC), "02-43-56-AA-BB-01");
        Close(config, MessageBoxResult::No);
    });
    LogIn("PEER-FULL-01", kUser, kPassword);
    ASSERT_TRUE(full.Ran());
    // The first log-out must have reached the peer before the next controller is logged in to.
    ASSERT_TRUE(PumpUntil([&] { return m_peer.Requests("logout_reset").size() == 1; }, 3s));

    // The page reply ends with the block checksum: nothing after it is needed.
    for (const char* cpuId : {"PEER-Q7-02", "啊-NOEXT-03"}) {
        SCOPED_TRACE(cpuId);
        // Includes the checksum message of the first controller, so the check inside the callback
        // looks only for new boxes.
        const size_t boxes = m_boxes->Count();
        bool compact = false;
        CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
            // The pointer cast lets the callback close whichever window opened. A wrong family
            // then fails through the flag below, without an exception.
            auto* config = dynamic_cast<CCorvianConfigDialogQ7*>(&window);
            compact = config != nullptr;
            if (config) {
                EXPECT_TRUE(AwaitRead(*config->m_pEthernetPage, "192.168.9.41"));
                EXPECT_EQ(config->m_pEthernetPage->GetDlgItemText(IDC_COMPACT_SOCKET2_DEST_IP),
                          "192.168.9.2");
                EXPECT_EQ(m_boxes->Count(), boxes + 0) << "no checksum message";
            }
            Close(dynamic_cast<CConfigWindow&>(window), MessageBoxResult::No);
        });
        // Controller 2 keeps its own password from PeerConfig; the ID's prefix tells the two
        // apart.
        LogIn(cpuId, kUser, std::string(cpuId).starts_with("PEER") ? kPassword : "密码");
        ASSERT_TRUE(journey.Ran());
        EXPECT_TRUE(compact) << "model 1";
        // Leaves time for this round's log-out before the next login starts.
        Pump(300ms);
    }
}

int main(int argc, char** argv) {
    // Comes before GoogleTest is set up, so it still sees the full command line; InitGoogleTest
    // removes the options it recognises.
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
