// The module's search window against a simulated plant, inside the private
// test network: the program runs itself again under scripts/testnet.

#include "E2ESupport.h"
#include "SimProcess.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "ui/CorvianDialog.h"
#include "ui/LoginDialog.h"
#include "ui/controls/TextProgressCtrl.h"
#include "util/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr int kDevices = 6;
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "s3cret";

class SearchE2ETest : public testing::Test {
protected:
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
        // Six controllers of both families; the first answers without the
        // model extension, the last reports another OEM code.
        std::string error;
        ASSERT_EQ(m_sim.Start(SimArguments(), error), 0) << error;
        ASSERT_TRUE(m_sim.RefreshState());
        m_devices = m_sim.State()["devices"];
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
    }
    void TearDown() override { m_window.reset(); }

    virtual std::vector<std::string> SimArguments() {
        return {"--devices",      std::to_string(kDevices),
                "--family",       "mixed",
                "--no-extension", "1",
                "--foreign-oem",  "1",
                "--user",         kUser,
                "--password",     kPassword,
                "--quiet"};
    }

    CListViewCtrl& List() { return *m_window->m_listDevices; }

    void Search() {
        m_window->DispatchCommand(IDC_SEARCH);
        ASSERT_TRUE(PumpUntil([&] { return m_window->m_bSearching == 0; }, 8s));
        Pump(200ms); // stragglers
    }

    int RowOf(const std::string& cpuId) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, 4) == cpuId)
                return row;
        return -1;
    }

    // Chooses the controller's row, opens the Login dialog and answers OK.
    void LogIn(int device, const char* user, const char* password) {
        LogInAtRow(RowOf(m_devices[device]["cpuId"]), user, password);
    }
    void LogInAtRow(int row, const char* user, const char* password) {
        ASSERT_GE(row, 0);
        List().SelectItem(row);
        QTest::mouseDClick(List().viewport(), Qt::LeftButton, {},
                           List().visualRect(List().model()->index(row, 1)).center());
        CLoginDialog* login = m_window->m_pLoginDialog.get();
        ASSERT_TRUE(login);
        login->SetDlgItemText(IDC_LOGIN_USER, user);
        login->SetDlgItemText(IDC_LOGIN_PASSWORD, password);
        login->DispatchCommand(IDOK);
        // The login sends three times, a second apart, then its dialog goes.
        ASSERT_TRUE(PumpUntil([&] { return !m_window->m_pLoginDialog; }, 8s));
        Pump(300ms);
    }

    nlohmann::json DeviceState(int device) {
        EXPECT_TRUE(m_sim.RefreshState());
        return m_sim.State()["devices"][device];
    }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSimProcess m_sim;
    nlohmann::json m_devices;
    std::unique_ptr<CCorvianDialog> m_window;
};

} // namespace

TEST_F(SearchE2ETest, SearchListsTheControllersOfTheModulesOemCode) {
    Search();
    ASSERT_EQ(List().GetItemCount(), kDevices - 1) << "the foreign controller is not listed";
    for (int row = 0; row < List().GetItemCount(); ++row) {
        EXPECT_EQ(List().GetItemText(row, 0), std::to_string(row + 1));
        const std::string cpuId = List().GetItemText(row, 4);
        const auto device = std::find_if(m_devices.begin(), m_devices.end(),
                                         [&](const auto& d) { return d["cpuId"] == cpuId; });
        ASSERT_NE(device, m_devices.end()) << cpuId;
        EXPECT_EQ(List().GetItemText(row, 1), (*device)["name"]);
        EXPECT_EQ(List().GetItemText(row, 2), (*device)["address"]) << "the sender's address";
        EXPECT_EQ(List().GetItemText(row, 3), (*device)["mac"]);
        EXPECT_NE(device - m_devices.begin(), kDevices - 1);
    }
    EXPECT_TRUE(m_window->IsDlgItemEnabled(IDC_SEARCH));
    const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(m_window->grab().save(folder + QStringLiteral("/search-window-listed.png")));

    ASSERT_EQ(m_sim.Stop(), 0);
    const nlohmann::json state = m_sim.State();
    for (const auto& device : state["devices"])
        EXPECT_EQ(device["counts"]["search"], 3) << "three search requests, one a second";
}

namespace {

// The search's clock, driven by the test: no real seconds pass.
LocalTime g_testNow{};
LocalTime TestClock() {
    return g_testNow;
}
LocalTime At(uint16_t hour, uint16_t minute, uint16_t second) {
    return LocalTime{2026, 12, 4, 24, hour, minute, second, 0};
}

} // namespace

// SendProc on the search timer: ticks at 1, 2 and 3 seconds send, the bar
// shows 25, 50 and 75 percent, the tick at 4 seconds ends the search.
TEST_F(SearchE2ETest, TheSearchTimerSendsThreeTimesAndEndsAtFourSeconds) {
    m_window->m_pfnLocalTime = &TestClock;
    g_testNow = At(10, 0, 0);
    // The ticks come from the test; the window's own timer never gets a
    // turn, since no events are handled until the search has ended.
    m_window->DispatchCommand(IDC_SEARCH);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "0%");
    EXPECT_FALSE(m_window->IsDlgItemEnabled(IDC_SEARCH));
    for (uint16_t tick = 1; tick <= 3; ++tick) {
        g_testNow = At(10, 0, tick);
        m_window->SendProc();
        EXPECT_EQ(m_window->m_progress->GetShownText(), std::to_string(25 * tick) + "%");
        EXPECT_EQ(m_window->m_bSearching, 1) << tick;
        EXPECT_FALSE(m_window->IsDlgItemEnabled(IDC_SEARCH)) << tick;
    }
    g_testNow = At(10, 0, 4);
    m_window->SendProc();
    EXPECT_EQ(m_window->m_progress->GetShownText(), "100%");
    EXPECT_EQ(m_window->m_bSearching, 0);
    EXPECT_EQ(m_window->m_bTimerRunning, 0);
    EXPECT_TRUE(m_window->IsDlgItemEnabled(IDC_SEARCH));
    Pump(500ms);
    EXPECT_EQ(List().GetItemCount(), kDevices - 1);

    ASSERT_EQ(m_sim.Stop(), 0);
    const nlohmann::json state = m_sim.State();
    for (const auto& device : state["devices"])
        EXPECT_EQ(device["counts"]["search"], 3) << "the ending tick sends nothing";
}

TEST_F(SearchE2ETest, AClockSetBackEndsTheSearchAtTheNextTick) {
    m_window->m_pfnLocalTime = &TestClock;
    g_testNow = At(10, 0, 0);
    m_window->DispatchCommand(IDC_SEARCH);
    g_testNow = At(10, 0, 1);
    m_window->SendProc();
    EXPECT_EQ(m_window->m_bSearching, 1);
    g_testNow = At(9, 0, 0); // an hour back
    m_window->SendProc();
    EXPECT_EQ(m_window->m_bSearching, 0);
    EXPECT_EQ(m_window->m_progress->GetShownText(), "100%");
    EXPECT_TRUE(m_window->IsDlgItemEnabled(IDC_SEARCH));
    Pump(300ms);

    ASSERT_EQ(m_sim.Stop(), 0);
    const nlohmann::json state = m_sim.State();
    for (const auto& device : state["devices"])
        EXPECT_EQ(device["counts"]["search"], 1);
}

TEST_F(SearchE2ETest, LoginAndLogout) {
    Search();
    nlohmann::json state;
    // The logged-in controller's window; closed at once, with No.
    CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
        EXPECT_EQ(m_window->m_bLoggedIn, 1);
        state = DeviceState(1);
        m_boxes->SetAnswer(MessageBoxResult::No);
        config.DispatchCommand(IDCANCEL);
    });
    LogIn(1, kUser, kPassword);
    ASSERT_TRUE(journey.Ran());
    ASSERT_EQ(m_boxes->Count(), 1u) << "the reboot question";
    EXPECT_EQ(state["loggedIn"].size(), 1u);
    // The dump is of scrambled bytes, so the plain text could never show in
    // it; what must not show is those bytes, nor the checksum over them.
    EXPECT_EQ(m_log.Count("登录到设备"), 1u);
    EXPECT_EQ(m_log.Count("** "), std::strlen(kUser) + std::strlen(kPassword) + 2);

    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    state = DeviceState(1);
    EXPECT_EQ(state["loggedIn"].size(), 0u);
    EXPECT_EQ(state["counts"]["logoutReset"], 1);
    EXPECT_EQ(state["counts"]["logout"], 1);
    // Closed before the second pass: the passes still to come were cancelled.
    EXPECT_EQ(state["counts"]["login"], 1);
}

TEST_F(SearchE2ETest, WrongPasswordShowsOneMessage) {
    Search();
    LogIn(2, kUser, "wrong");
    EXPECT_EQ(m_window->m_bLoggedIn, 0);
    ASSERT_EQ(m_boxes->Count(), 1u) << "three refusals, one message";
    EXPECT_EQ(m_boxes->Requests()[0].text, "Password Error!");
    EXPECT_EQ(DeviceState(2)["loggedIn"].size(), 0u);
}

namespace {

// A plant whose texts are GBK bytes, as the controllers' firmware sends them;
// the plant file gives them as hex, or as text that the simulator holds in
// GBK.
class GbkPlantE2ETest : public SearchE2ETest {
protected:
    void SetUp() override {
        m_config = testing::TempDir() + "corvian-gbk-plant.json";
        std::ofstream(m_config) << R"([
            {"cpuId": "PLAIN-1", "nameHex": "D6D0CEC4504C43"},
            {"cpuId": "啊", "name": "GBK CPU", "user": "admin", "password": "密码"}
        ])";
        SearchE2ETest::SetUp();
    }
    void TearDown() override {
        SearchE2ETest::TearDown();
        std::filesystem::remove(m_config);
    }
    std::vector<std::string> SimArguments() override {
        return {"--devices", "2", "--config", m_config, "--quiet"};
    }

    int RowShowing(int column, const std::string& text) {
        for (int row = 0; row < List().GetItemCount(); ++row)
            if (List().GetItemText(row, column) == text)
                return row;
        return -1;
    }

    std::string m_config;
};

} // namespace

TEST_F(GbkPlantE2ETest, GbkTextsAreListedAndACpuIdOfGbkBytesIsLoggedInToAndAnswered) {
    Search();
    ASSERT_EQ(List().GetItemCount(), 2);
    EXPECT_GE(RowShowing(1, "中文PLC"), 0) << "the GBK device name, decoded";
    const int row = RowShowing(4, "啊");
    ASSERT_GE(row, 0) << "the CPU ID B0 A1, decoded";

    // The password typed as 密码 goes out as its GBK bytes, and the login
    // names the controller by its CPU ID's own bytes: it answers.
    nlohmann::json state;
    // The window stays open for all three passes, then closes with No.
    CConfigJourney journey(*m_window, [&](CBasicDialog& config) {
        EXPECT_EQ(m_window->m_bLoggedIn, 1);
        EXPECT_TRUE(PumpUntil([&] { return DeviceState(1)["counts"]["login"] == 3; }, 4s));
        state = DeviceState(1);
        m_boxes->SetAnswer(MessageBoxResult::No);
        config.DispatchCommand(IDCANCEL);
    });
    LogInAtRow(row, "admin", "密码");
    ASSERT_TRUE(journey.Ran());
    EXPECT_EQ(m_boxes->Count(), 1u) << "the reboot question alone";
    EXPECT_EQ(state["cpuId"], "啊") << "held as B0 A1, written back as its text";
    EXPECT_FALSE(state.contains("cpuIdHex"));
    EXPECT_EQ(state["loggedIn"].size(), 1u);
    EXPECT_EQ(m_log.Count("CMD_LOGIN: 已经打开配置窗口"), 2u) << "the later passes' replies";

    ASSERT_TRUE(PumpUntil([&] { return m_log.Count("CMD_LOGOUT_RESET: 操作正确") == 1; }, 3s));
    state = DeviceState(1);
    EXPECT_EQ(state["loggedIn"].size(), 0u);
    EXPECT_EQ(state["counts"]["logoutReset"], 1);
    EXPECT_EQ(DeviceState(0)["counts"]["login"], 0) << "only the named controller answers";

    const QString folder = QStringLiteral(CORVIAN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(m_window->grab().save(folder + QStringLiteral("/search-window-gbk.png")));
}

int main(int argc, char** argv) {
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
