// The whole journey through the configuration windows of both model
// families, against simulated controllers inside the private test network:
// log in through the real windows, see the stored settings, change and write
// them, change the password, close with or without a reboot.

#include "E2ESupport.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "config/EthernetParams.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "ui/ConfigWindow.h"
#include "ui/EthernetPageCompact.h"
#include "ui/EthernetPageFull.h"
#include "ui/LoginDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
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

constexpr int kDevices = 6;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "plant-demo";
constexpr const char* kNewUser = "operator";
constexpr const char* kNewPassword = "n3w-pass";
// Longer than a search, which must find the rebooting controller silent.
constexpr int kRebootSilenceMs = 6000;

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

std::string Address(const Ipv4Bytes& a) {
    return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." +
           std::to_string(a[3]);
}

// Settings unlike the page's defaults, so that what the page shows can only
// have come from the controller.
EthernetParams StoredFull() {
    EthernetParams p;
    p.ip = {192, 168, 7, 40};
    p.gateway = {192, 168, 7, 1};
    p.webPort = 8080;
    p.tcpServer = true;
    p.tcpPort = 9000;
    p.tcpKeepAlive = 45;
    p.maxClients = 2;
    p.udpPort = 9100;
    p.targets[0].enabled = true;
    p.targets[0].port = 7001;
    p.targets[0].ip = {192, 168, 7, 50};
    p.mac = {0x02, 0x43, 0x56, 0x11, 0x22, 0x01}; // no zero byte: the page writes it
    return p;
}

EthernetParamsCompact StoredCompact() {
    EthernetParamsCompact p;
    p.ip = {192, 168, 9, 41};
    p.gateway = {192, 168, 9, 1};
    p.keepAlive = 30;
    p.timeout = 120;
    p.socket1Port = 8500;
    p.socket2Enabled = true;
    p.socket2DestPort = 8600;
    p.socket2DestIp = {192, 168, 9, 2};
    return p;
}

// Answers the reboot question as a user does, with a click on its real box,
// once it has been on screen for a while; notes whether it stayed there all
// that time.
// One repeat of a held Escape key, as the keyboard sends it.
void SendHeldEscape(QWidget* to) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(to, &release);
}

class CQuestionAnswerer {
public:
    // heldEscape: while it waits, the Escape that asked the question is held
    // down, and the keyboard repeats it into the box.
    CQuestionAnswerer(std::chrono::milliseconds wait, QMessageBox::StandardButton answer,
                      bool heldEscape = false)
        : m_wait(wait), m_answer(answer), m_bHeldEscape(heldEscape) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool Answered() const { return m_answered; }
    // Seen, then on screen without a break until the answer.
    bool StayedShown() const { return m_answered && !m_vanished; }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        const bool shown = box && box->isVisible() &&
                           box->text() == QStringLiteral("Do you want to reboot the system ?");
        if (!m_seen.isValid()) {
            if (shown)
                m_seen.start();
            return;
        }
        if (!shown) {
            m_vanished = true;
            m_timer.stop();
            return;
        }
        if (m_seen.elapsed() < m_wait.count()) {
            if (m_bHeldEscape)
                SendHeldEscape(QApplication::focusWidget() ? QApplication::focusWidget() : box);
            return;
        }
        m_timer.stop();
        m_answered = true;
        QAbstractButton* button = box->button(m_answer);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    std::chrono::milliseconds m_wait;
    QMessageBox::StandardButton m_answer;
    bool m_bHeldEscape;
    QTimer m_timer;
    QElapsedTimer m_seen;
    bool m_vanished = false;
    bool m_answered = false;
};

class ConfigE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
        // Every test runs in a process namespace of its own, where process IDs
        // repeat: the name must be unique by itself.
        m_config = testing::TempDir() + "corvian-config-plant-XXXXXX.json";
        const int fd = mkstemps(m_config.data(), 5);
        ASSERT_GE(fd, 0) << m_config;
        close(fd);
        WritePlant();
        std::string error;
        std::vector<std::string> options{"--devices",        std::to_string(kDevices),
                                         "--config",         m_config,
                                         "--user",           kUser,
                                         "--password",       kPassword,
                                         "--reboot-silence", std::to_string(kRebootSilenceMs),
                                         "--quiet"};
        const std::vector<std::string> more = MoreSimOptions();
        options.insert(options.end(), more.begin(), more.end());
        ASSERT_EQ(m_sim.Start(options, error), 0) << error;
        ASSERT_TRUE(m_sim.RefreshState());
        m_devices = m_sim.State()["devices"];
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

    // Device 0 of the full family, 1 compact, then CPU IDs of many lengths.
    virtual void WritePlant() {
        const auto full = EncodeBlock(StoredFull());
        const auto compact = EncodeBlock(StoredCompact());
        std::ofstream(m_config) << "[{\"cpuId\": \"FULL-0001\", \"family\": 0, \"block\": \""
                                << Hex(full) << "\"},"
                                << " {\"cpuId\": \"COMPACT-0002\", \"family\": 1, \"block\": \""
                                << Hex(compact) << "\"},"
                                << " {\"cpuId\": \"" << std::string(45, 'A') << "\"},"
                                << " {\"cpuId\": \"" << std::string(46, 'B') << "\"},"
                                << " {\"cpuId\": \"" << std::string(53, 'C') << "\"},"
                                << " {\"cpuId\": \"" << std::string(100, 'D') << "\"}]";
    }

    virtual std::vector<std::string> MoreSimOptions() const { return {}; }

    CListViewCtrl& List() { return *m_window->m_listDevices; }

    void Search() {
        m_window->DispatchCommand(IDC_SEARCH);
        ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
        Pump(200ms);
    }
    int RowOf(int device) {
        const std::string cpuId = m_devices[device]["cpuId"];
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, 4) == cpuId)
                return row;
        return -1;
    }
    // Logs in through the list and the Login dialog; returns once the
    // login's passes are over (the journey has run by then, if any).
    void LogIn(int device, const char* user, const char* password) {
        const int row = RowOf(device);
        ASSERT_GE(row, 0) << "device " << device << " listed";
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
    nlohmann::json DeviceState(int device) {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"][device];
    }
    // Waits for the count-th message box and returns its text.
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
    static void ClickEntry(CConfigWindow& config, int entry) {
        CTreeViewCtrl* tree = config.m_tree;
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(tree->topLevelItem(entry)).center());
    }
    // The page has shown a read reply once the controller's address is in it.
    bool AwaitRead(CEthernetPage& page, const std::string& address) {
        return PumpUntil([&] { return page.GetDlgItemText(IDC_ETH_IP) == address; }, 3s);
    }
    static void Screenshot(QWidget& window, const char* name) {
        const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        EXPECT_TRUE(window.grab().save(folder + "/" + name + ".png"));
    }
    // Sets a new user name and password from the password page.
    // late: the controller answers after the time-out, which is told first.
    void ChangePassword(CConfigWindow& config, std::chrono::milliseconds replyWithin = 3s,
                        bool late = false) {
        ClickEntry(config, 1);
        CPasswordPage& page = *config.m_pPasswordPage;
        ASSERT_TRUE(page.isVisible());
        Type(page, IDC_OLD_NAME, kUser);
        Type(page, IDC_OLD_PASSWORD, kPassword);
        Type(page, IDC_NEW_NAME, kNewUser);
        Type(page, IDC_NEW_PASSWORD, kNewPassword);
        const size_t before = m_boxes->Count();
        Click(page, IDOK);
        if (late) {
            EXPECT_EQ(AwaitBox(before + 1, replyWithin),
                      "No answer came to the password change to the user \"operator\". The "
                      "controller may hold the old or the new user name and password.");
            EXPECT_EQ(AwaitBox(before + 2, replyWithin),
                      "The answer to the earlier password change to the user \"operator\", which "
                      "had timed out: Save Param Success");
        } else {
            EXPECT_EQ(AwaitBox(before + 1, replyWithin), "Save Param Success");
        }
        Screenshot(config, m_family == 0 ? "config-full-password" : "config-compact-password");
    }
    void Close(CConfigWindow& config, MessageBoxResult answer) {
        m_boxes->SetAnswer(answer);
        Click(config, IDCANCEL);
    }
    // After the password change: the old pair is refused, the new one taken.
    void CheckNewCredentials(int device) {
        const size_t before = m_boxes->Count();
        LogIn(device, kUser, kPassword);
        EXPECT_EQ(AwaitBox(before + 1), "Username Error!");
        EXPECT_EQ(m_window->m_bLoggedIn, 0);
        CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
            Close(dynamic_cast<CConfigWindow&>(config), MessageBoxResult::No);
        });
        LogIn(device, kNewUser, kNewPassword);
        EXPECT_TRUE(journey.Ran()) << "the new pair is accepted";
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    std::string m_config;
    CSimProcess m_sim;
    nlohmann::json m_devices;
    std::unique_ptr<CCorvianDialog> m_window;
    int m_family = 0;
};

} // namespace

TEST_F(ConfigE2ETest, FullFamilyJourneyEndingWithAReboot) {
    Search();
    m_family = 0;
    const EthernetParams stored = StoredFull();
    std::vector<uint8_t> written;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialog&>(window);
        auto& page = dynamic_cast<CEthernetPageFull&>(*config.m_pEthernetPage);
        ASSERT_TRUE(AwaitRead(page, Address(stored.ip))) << m_log.Text();
        // Exactly the stored block, field by field.
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_MASK), Address(stored.mask));
        EXPECT_EQ(page.GetDlgItemText(IDC_ETH_GATEWAY), Address(stored.gateway));
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_WEB_PORT), "8080");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_PORT), "9000");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_KEEP_ALIVE), "45");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_UDP_PORT), "9100");
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_MAX_CLIENTS), "2");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_FULL_TCP_ENABLE), 1);
        EXPECT_EQ(page.IsDlgButtonChecked(kFullTargetEnableIds[0]), 1);
        EXPECT_EQ(page.GetDlgItemText(kFullTargetPortIds[0]), "7001");
        EXPECT_EQ(page.GetDlgItemText(kFullTargetIpIds[0]), "192.168.7.50");
        EXPECT_FALSE(page.IsDlgItemEnabled(kFullTargetEnableIds[7])) << "two max clients";
        EXPECT_EQ(page.GetDlgItemText(IDC_FULL_MAC), "02-43-56-11-22-01");
        EXPECT_EQ(m_boxes->Count(), 0u);
        Screenshot(config, "config-full-read");

        // A new address, a port and a switch; Write.
        page.SetDlgItemText(IDC_ETH_IP, "192.168.7.41");
        Type(page, IDC_FULL_UDP_PORT, "9200");
        Click(page, IDC_FULL_UDP_ENABLE);
        Click(page, IDC_ETH_WRITE);
        EXPECT_EQ(AwaitBox(1), "OK") << m_log.Text();
        EXPECT_EQ(m_boxes->Requests()[0].caption, TheApp().ApplicationName());
        const auto request = page.PreparedRequest();
        ASSERT_EQ(request.size(), 193u);
        written.assign(request.begin() + 8, request.begin() + 8 + kEthernetParamsSize);
        EXPECT_EQ(written[36], 1) << "UDP server switched on";

        ChangePassword(config);
        Close(config, MessageBoxResult::Yes);
    });
    LogIn(0, kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    EXPECT_EQ(m_window->m_bLoggedIn, 0);

    nlohmann::json state = DeviceState(0);
    EXPECT_EQ(FromHex(state["block"]), written) << "the block the page built";
    EXPECT_EQ(state["user"], kNewUser);
    EXPECT_EQ(state["counts"]["reboot"], 1) << "parameter 0";
    EXPECT_EQ(state["counts"]["logout"], 0);

    // Rebooting, it answers nothing: not even a search.
    Search();
    EXPECT_LT(RowOf(0), 0);
    EXPECT_GE(RowOf(1), 0);
    EXPECT_GT(DeviceState(0)["counts"]["silenced"], 0);
    Pump(std::chrono::milliseconds(kRebootSilenceMs - 4000));
    Search();
    CheckNewCredentials(0);
}

TEST_F(ConfigE2ETest, CompactFamilyJourneyEndingWithALogOut) {
    Search();
    m_family = 1;
    const EthernetParamsCompact stored = StoredCompact();
    std::vector<uint8_t> written;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialogQ7&>(window);
        auto& page = dynamic_cast<CEthernetPageCompact&>(*config.m_pEthernetPage);
        ASSERT_TRUE(AwaitRead(page, Address(stored.ip))) << m_log.Text();
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_KEEP_ALIVE), "30");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_TIMEOUT), "120");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PORT), "8500");
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_COMPACT_SOCKET2_ENABLE), 1);
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_DEST_PORT), "8600");
        EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET2_DEST_IP), "192.168.9.2");
        Screenshot(config, "config-compact-read");

        page.SetDlgItemText(IDC_ETH_IP, "192.168.9.42");
        Type(page, IDC_COMPACT_SOCKET1_PORT, "8501");
        Click(page, IDC_ETH_DHCP);
        Click(page, IDC_ETH_WRITE);
        EXPECT_EQ(AwaitBox(1), "OK") << m_log.Text();
        const auto request = page.PreparedRequest();
        ASSERT_EQ(request.size(), 44u);
        written.assign(request.begin() + 8, request.begin() + 8 + kEthernetParamsCompactSize);
        EXPECT_EQ(written[0], 0x06) << "DHCP on";

        ChangePassword(config);
        Close(config, MessageBoxResult::No);
    });
    LogIn(1, kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    nlohmann::json state = DeviceState(1);
    EXPECT_EQ(FromHex(state["block"]), written);
    EXPECT_EQ(state["counts"]["logout"], 1) << "parameter 1";
    EXPECT_EQ(state["counts"]["reboot"], 0);
    EXPECT_EQ(state["loggedIn"].size(), 0u) << "the login ended";
    CheckNewCredentials(1);
}

TEST_F(ConfigE2ETest, AControllerThatStopsAnsweringGivesCommErrorOnWrite) {
    Search();
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CConfigWindow&>(window);
        CEthernetPage& page = *config.m_pEthernetPage;
        ASSERT_TRUE(AwaitRead(page, Address(StoredFull().ip)));
        ASSERT_EQ(::kill(m_sim.Pid(), SIGSTOP), 0);
        Click(page, IDC_ETH_WRITE);
        QElapsedTimer waited;
        waited.start();
        EXPECT_EQ(AwaitBox(1, 6s), "Comm ERROR!");
        EXPECT_GE(waited.elapsed(), TheApp().ReplyTimeoutMs() - 50);
        EXPECT_EQ(m_boxes->Requests()[0].caption, "ERR");
        ::kill(m_sim.Pid(), SIGCONT);
        Close(config, MessageBoxResult::No);
    });
    LogIn(0, kUser, kPassword);
    EXPECT_TRUE(journey.Ran());
}

// The login's passes are driven by a timer: the window keeps answering,
// the requests keep their spacing, and the window opens at the first reply.
TEST_F(ConfigE2ETest, LoginKeepsTheWindowAnsweringAndItsRequestsASecondApart) {
    Search();
    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            longestGap = std::max(longestGap, now - last);
        last = now;
    });
    qint64 openedAfter = -1;
    CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
        openedAfter = clock.elapsed();
        EXPECT_TRUE(PumpUntil([&] { return DeviceState(0)["counts"]["login"] == 3; }, 4s));
        Close(dynamic_cast<CConfigWindow&>(config), MessageBoxResult::No);
    });
    clock.start();
    ticker.start();
    LogIn(0, kUser, kPassword);
    ticker.stop();
    ASSERT_TRUE(journey.Ran());
    std::printf("login: window open after %lld ms, longest UI stall %lld ms\n",
                static_cast<long long>(openedAfter), static_cast<long long>(longestGap));
    // Wide bounds: they catch a frozen second or a window that waits for the
    // passes, on any machine; the real figures are in ./dev bench.
    EXPECT_LT(longestGap, 500) << "the UI thread never freezes during a login";
    EXPECT_LT(openedAfter, 1900) << "the first accepted reply opens the window, not the last pass";
    const nlohmann::json times = DeviceState(0)["times"]["login"];
    ASSERT_EQ(times.size(), 3u);
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t gap = times[i].get<int64_t>() - times[i - 1].get<int64_t>();
        EXPECT_NEAR(gap, 1000, 250) << "pass " << i + 1;
    }
    EXPECT_EQ(m_log.Count("CMD_LOGIN: 已经打开配置窗口"), 2u);
}

// Closing the window ends the login: the passes still to come are not sent.
TEST_F(ConfigE2ETest, ClosingWithNoBeforeTheThirdPassSendsNoFurtherLogin) {
    Search();
    int sentWhenClosed = -1;
    CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
        sentWhenClosed = DeviceState(0)["counts"]["login"];
        Close(dynamic_cast<CConfigWindow&>(config), MessageBoxResult::No);
    });
    LogIn(0, kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_GE(sentWhenClosed, 1);
    ASSERT_LT(sentWhenClosed, 3) << "closed before the third pass";
    Pump(2500ms);
    nlohmann::json state = DeviceState(0);
    EXPECT_EQ(state["counts"]["login"], sentWhenClosed) << "no pass after the log-out";
    EXPECT_EQ(state["counts"]["logout"], 1);
    EXPECT_EQ(state["loggedIn"].size(), 0u);
    EXPECT_EQ(m_log.Count("the rest cancelled by a log-out"), 1u);
}

// States the frozen login never reached stay harmless: another login while
// the passes run is told to wait, and a new search cancels the passes to come.
TEST_F(ConfigE2ETest, PendingLoginPassesIgnoreAnotherLoginAndEndWithASearch) {
    Search();
    const int row = RowOf(0);
    ASSERT_GE(row, 0);
    List().SelectItem(row);
    QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                       List().visualRect(List().model()->index(row, 1)).center());
    CLoginDialog* login = m_window->m_pLoginDialog.get();
    ASSERT_TRUE(login);
    login->SetDlgItemText(IDC_LOGIN_USER, kUser);
    login->SetDlgItemText(IDC_LOGIN_PASSWORD, "wrong");
    login->DispatchCommand(IDOK);
    ASSERT_TRUE(PumpUntil([&] { return m_window->IsLoginPending(); }, 1s));
    static int again = 1;
    m_window->PostMessage(UM_LOGIN, 0, reinterpret_cast<intptr_t>(&again));
    ASSERT_TRUE(PumpUntil(
        [&] { return m_log.Count("still under way, the user is asked to wait") == 1; }, 2s));
    const std::string wait = "A login to " + m_devices[0]["cpuId"].get<std::string>() + " (" +
                             List().GetItemText(row, 2) +
                             ") is under way. Please wait for its answer.";
    const auto& boxes = m_boxes->Requests();
    EXPECT_EQ(std::count_if(boxes.begin(), boxes.end(),
                            [&](const auto& box) { return box.text == wait; }),
              1);
    Pump(1300ms); // the second pass goes out
    m_window->DispatchCommand(IDC_SEARCH);
    EXPECT_FALSE(m_window->IsLoginPending());
    EXPECT_FALSE(m_window->m_pLoginDialog) << "the Login dialog goes with its passes";
    EXPECT_EQ(m_log.Count("the rest cancelled by a new search"), 1u);
    ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
    Pump(1200ms);
    EXPECT_EQ(DeviceState(0)["counts"]["login"], 2) << "no third pass, no second login";
    EXPECT_EQ(m_boxes->Count(), 2u) << "the wait, then one refusal";
}

// A full-block read reply grows with the CPU ID: every one reaches the page.
TEST_F(ConfigE2ETest, LongCpuIdsReadTheirSettings) {
    Search();
    for (int device = 2; device < kDevices; ++device) {
        const std::string cpuId = m_devices[device]["cpuId"];
        SCOPED_TRACE(cpuId.size());
        bool read = false;
        CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
            auto& config = dynamic_cast<CConfigWindow&>(window);
            // The simulator's default block: the page defaults, its own MAC.
            read = PumpUntil(
                [&] {
                    return config.m_pEthernetPage->GetDlgItemText(IDC_FULL_MAC) ==
                           m_devices[device]["mac"].get<std::string>();
                },
                3s);
            Close(config, MessageBoxResult::No);
        });
        LogIn(device, kUser, kPassword);
        EXPECT_TRUE(journey.Ran());
        EXPECT_TRUE(read);
    }
    EXPECT_EQ(m_log.Count("校验和错误"), 0u);
    EXPECT_EQ(m_log.Count("Comm ERROR"), 0u);
}

// After a password change the reboot question waits for the user's answer,
// the answer is the user's, and the search window stays for the next login:
// the search window runs modally, as the host runs it, and the question is a
// real box answered by a click two seconds later.
TEST_F(ConfigE2ETest, AfterAPasswordChangeTheRebootQuestionWaitsForTheUsersAnswer) {
    m_window->DestroyWindow();
    bool searchWindowStayed = true;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        Search();
        struct Case {
            int device;
            bool escape; // closed with Escape, else with "Close"
            QMessageBox::StandardButton answer;
            const char* count; // the simulator's count the answer raises
        } cases[] = {{0, true, QMessageBox::No, "logout"}, {1, false, QMessageBox::Yes, "reboot"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.device);
            m_family = c.device;
            std::optional<CQuestionAnswerer> answerer;
            CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
                auto& config = dynamic_cast<CConfigWindow&>(window);
                ChangePassword(config);
                m_boxes->ShowQuestions(true);
                answerer.emplace(2000ms, c.answer);
                if (c.escape)
                    QTest::keyClick(config.m_tree, Qt::Key_Escape);
                else
                    Click(config, IDCANCEL);
                m_boxes->ShowQuestions(false);
                EXPECT_FALSE(config.isVisible()) << "the answer closed it";
            });
            LogIn(c.device, kUser, kPassword);
            ASSERT_TRUE(journey.Ran());
            ASSERT_TRUE(answerer && answerer->Answered()) << "the question was shown";
            EXPECT_TRUE(answerer->StayedShown()) << "it waited for the answer";
            ASSERT_TRUE(
                PumpUntil([&] { return DeviceState(c.device)["counts"][c.count] == 1; }, 3s))
                << m_log.Text();
            EXPECT_EQ(DeviceState(c.device)["counts"]["logout"].get<int>() +
                          DeviceState(c.device)["counts"]["reboot"].get<int>(),
                      1)
                << "one answer, the user's";
            searchWindowStayed =
                searchWindowStayed && m_window->HasWindow() && m_window->isVisible();
        }
        // The next login from the same window, with the pair just set.
        CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
            Close(dynamic_cast<CConfigWindow&>(config), MessageBoxResult::No);
        });
        LogIn(0, kNewUser, kNewPassword);
        EXPECT_TRUE(journey.Ran()) << "the search window logs in again";
        for (const MessageBoxRequest& box : m_boxes->Requests())
            EXPECT_NE(box.text, "Username Error!") << "no pass sent the old pair after the change";
        EXPECT_EQ(m_log.Count("the rest cancelled by a password change"), 2u);
        ran = true;
        m_window->EndDialog(IDCANCEL);
    });
    m_window->DoModal();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(searchWindowStayed) << "the search window stayed open";
}

// Escape held down past the keyboard's repeat delay is one press: its
// repeats neither answer the reboot question it asked nor end the search
// window behind it.
TEST_F(ConfigE2ETest, AHeldEscapeAsksOnceAndEndsNothingMore) {
    m_window->DestroyWindow();
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        Search();
        std::optional<CQuestionAnswerer> answerer;
        CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
            auto& config = dynamic_cast<CConfigWindow&>(window);
            ChangePassword(config);
            m_boxes->ShowQuestions(true);
            answerer.emplace(1000ms, QMessageBox::No, true);
            QTest::keyPress(config.m_tree, Qt::Key_Escape);
            m_boxes->ShowQuestions(false);
        });
        LogIn(0, kUser, kPassword);
        EXPECT_TRUE(journey.Ran());
        EXPECT_TRUE(answerer && answerer->Answered() && answerer->StayedShown())
            << "the repeats did not answer the question";
        // The key is still down as the search window comes back.
        for (int repeat = 0; repeat < 10; ++repeat) {
            SendHeldEscape(QApplication::focusWidget() ? QApplication::focusWidget()
                                                       : static_cast<QWidget*>(m_window.get()));
            Pump(30ms);
        }
        stayed = m_window->HasWindow() && m_window->isVisible();
        EXPECT_TRUE(PumpUntil([&] { return DeviceState(0)["counts"]["logout"] == 1; }, 3s));
        if (m_window->HasWindow())
            m_window->EndDialog(IDCANCEL);
    });
    m_window->DoModal();
    EXPECT_TRUE(stayed) << "the search window stayed";
}

// A plant whose controllers answer everything 3.6 s late: after the reply
// time-out, whose message stays.
constexpr int kLateMs = 3600;

class LateControllerE2ETest : public ConfigE2ETest {
protected:
    std::vector<std::string> MoreSimOptions() const override {
        return {"--delay", std::to_string(kLateMs)};
    }
    // Device 0 of the full family, 1 compact, 2 of a model neither family has.
    void WritePlant() override {
        std::ofstream(m_config) << "[{\"cpuId\": \"FULL-0001\", \"family\": 0, \"block\": \""
                                << Hex(EncodeBlock(StoredFull())) << "\"},"
                                << " {\"cpuId\": \"COMPACT-0002\", \"family\": 1, \"block\": \""
                                << Hex(EncodeBlock(StoredCompact())) << "\"},"
                                << " {\"cpuId\": \"ODD-0003\", \"model\": 2}]";
    }
    // The late replies of a search come after it ends.
    void SearchAll() {
        Search();
        ASSERT_TRUE(PumpUntil([&] { return RowOf(0) >= 0 && RowOf(1) >= 0 && RowOf(2) >= 0; },
                              std::chrono::milliseconds(kLateMs + 2000)));
    }
    // The window opens with the first late reply, after the passes.
    void LogInLate(int device, const char* user, const char* password,
                   const CConfigJourney* journey) {
        LogIn(device, user, password);
        if (journey) {
            EXPECT_TRUE(PumpUntil([&] { return journey->Ran(); }, 6s)) << "device " << device;
        }
    }
    // The text of the next box after `from` boxes, once it is shown.
    std::string AwaitBoxAfter(size_t from, std::chrono::milliseconds timeout) {
        return AwaitBox(from + 1, timeout);
    }
    // Closes with the reboot question as a real box, answered after 2 s.
    void CloseAndAnswer(CConfigWindow& config, QMessageBox::StandardButton answer) {
        m_boxes->ShowQuestions(true);
        CQuestionAnswerer answerer(2000ms, answer);
        Click(config, IDCANCEL);
        m_boxes->ShowQuestions(false);
        EXPECT_TRUE(answerer.StayedShown()) << "the question waited for its answer";
    }
};

// One run of the search window, run modally as the host runs it, one
// controller after another, every reply late: a late read fills the page, a
// late write says "OK", a late password change says so; after it the
// reboot question waits for the answer; an unsupported model ends its
// login; and the next login from the same window works.
TEST_F(LateControllerE2ETest, OneSittingOfBothFamiliesAgainstALateController) {
    m_window->DestroyWindow();
    bool ran = false;
    QTimer::singleShot(0, [&] {
        SearchAll();

        // The full family: read, write, password, close with No.
        m_family = 0;
        CConfigJourney full(*m_window, [&](CBasicDialog& window) {
            auto& config = dynamic_cast<CCorvianConfigDialog&>(window);
            CEthernetPage& page = *config.m_pEthernetPage;
            EXPECT_EQ(AwaitBoxAfter(0, 5s), "Comm ERROR!") << "the time-out is still told";
            EXPECT_TRUE(PumpUntil(
                [&] { return page.GetDlgItemText(IDC_ETH_IP) == Address(StoredFull().ip); }, 3s))
                << "the late read fills the page";
            EXPECT_EQ(page.GetDlgItemText(IDC_FULL_TCP_PORT), "9000");
            page.SetDlgItemText(IDC_ETH_IP, "192.168.7.41");
            const size_t before = m_boxes->Count();
            Click(page, IDC_ETH_WRITE);
            EXPECT_EQ(AwaitBoxAfter(before, 5s), "Comm ERROR!");
            EXPECT_TRUE(page.InDoubt()) << "it may hold the old values or the written ones";
            EXPECT_EQ(AwaitBoxAfter(before + 1, 3s), "OK") << "the late write's answer";
            // Its read-back is late too; once it is in, nothing is in doubt.
            EXPECT_EQ(AwaitBoxAfter(before + 2, 5s), "Comm ERROR!");
            EXPECT_TRUE(PumpUntil([&] { return page.ValuesRead() && !page.InDoubt(); }, 3s));
            EXPECT_EQ(m_boxes->Count(), before + 3) << "what was written is what it holds";
            EXPECT_EQ(page.GetDlgItemText(IDC_ETH_IP), "192.168.7.41");
            ChangePassword(config, 6s, true);
            CloseAndAnswer(config, QMessageBox::No);
        });
        LogInLate(0, kUser, kPassword, &full);
        ASSERT_TRUE(PumpUntil([&] { return DeviceState(0)["counts"]["logout"] == 1; }, 6s));
        EXPECT_EQ(DeviceState(0)["counts"]["reboot"], 0);
        EXPECT_EQ(DeviceState(0)["user"], kNewUser);

        // The compact family: a late read, close with Yes.
        m_family = 1;
        CConfigJourney compact(*m_window, [&](CBasicDialog& window) {
            auto& config = dynamic_cast<CCorvianConfigDialogQ7&>(window);
            CEthernetPage& page = *config.m_pEthernetPage;
            EXPECT_TRUE(PumpUntil(
                [&] { return page.GetDlgItemText(IDC_ETH_IP) == Address(StoredCompact().ip); },
                std::chrono::milliseconds(kLateMs + 2000)));
            EXPECT_EQ(page.GetDlgItemText(IDC_COMPACT_SOCKET1_PORT), "8500");
            CloseAndAnswer(config, QMessageBox::Yes);
        });
        LogInLate(1, kUser, kPassword, &compact);
        ASSERT_TRUE(PumpUntil([&] { return DeviceState(1)["counts"]["reboot"] == 1; }, 6s));

        // A model neither family has: the message, and the login ends.
        const size_t before = m_boxes->Count();
        LogInLate(2, kUser, kPassword, nullptr);
        EXPECT_EQ(AwaitBoxAfter(before, 6s), "Unsupported modules");
        EXPECT_EQ(m_window->m_bLoggedIn, 0);
        EXPECT_EQ(m_log.Count("model byte 2 (0x02) is neither family"), 1u);
        EXPECT_TRUE(PumpUntil([&] { return DeviceState(2)["counts"]["logout"] == 1; }, 6s))
            << "the login it accepted is ended";

        // The next login from the same window, with the pair set above.
        CConfigJourney again(*m_window, [&](CBasicDialog& config) {
            Close(dynamic_cast<CConfigWindow&>(config), MessageBoxResult::No);
        });
        LogInLate(0, kNewUser, kNewPassword, &again);
        EXPECT_TRUE(m_window->HasWindow() && m_window->isVisible()) << "the search window stays";
        ran = true;
        m_window->EndDialog(IDCANCEL);
    });
    m_window->DoModal();
    EXPECT_TRUE(ran);
}

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// The full controller holds bytes its page shows no control for.
std::vector<uint8_t> HeldWithUnshownBytes() {
    auto held = EncodeBlock(StoredFull());
    held[180] = 7; // a protocol the list has no entry for
    std::fill(held.begin() + 16, held.begin() + 24, 0x5A);
    held[178] = 0x11;
    held[182] = 0x33;
    return {held.begin(), held.end()};
}

class UnshownBytesE2ETest : public ConfigE2ETest {
protected:
    void WritePlant() override {
        std::ofstream(m_config) << "[{\"cpuId\": \"FULL-0001\", \"family\": 0, \"block\": \""
                                << Hex(HeldWithUnshownBytes()) << "\"}]";
    }
};

} // namespace

// A Write with no edit leaves the controller holding exactly what it held:
// the simulator's record of the block after the write is the block before.
TEST_F(UnshownBytesE2ETest, AWriteWithNoEditLeavesTheControllerAsItWas) {
    Search();
    m_family = 0;
    CConfigJourney journey(*m_window, [&](CBasicDialog& window) {
        auto& config = dynamic_cast<CCorvianConfigDialog&>(window);
        auto& page = dynamic_cast<CEthernetPageFull&>(*config.m_pEthernetPage);
        ASSERT_TRUE(AwaitRead(page, Address(StoredFull().ip))) << m_log.Text();
        auto* protocol = page.GetControl<QComboBox>(IDC_ETH_PROTOCOL);
        ASSERT_TRUE(protocol);
        EXPECT_EQ(protocol->currentIndex(), -1);
        EXPECT_EQ(protocol->placeholderText().toStdString(), "unknown (7)");
        Click(page, IDC_ETH_WRITE);
        EXPECT_EQ(AwaitBox(1), "OK") << m_log.Text();
        Close(config, MessageBoxResult::No);
    });
    LogIn(0, kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    EXPECT_EQ(FromHex(DeviceState(0)["block"]), HeldWithUnshownBytes());
}
