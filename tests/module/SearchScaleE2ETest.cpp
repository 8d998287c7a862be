// A search of a thousand simulated controllers through the module's search
// window, inside the private test network: every controller listed once, in
// rows numbered from 1, each row's texts those of the controller that sent it.

#include "SimProcess.h"
#include "TestNetwork.h"
#include "module/CorvianApp.h"
#include "platform/Application.h"
#include "platform/ListViewCtrl.h"
#include "res/ResourceIds.h"
#include "support/LogCapture.h"
#include "ui/CorvianDialog.h"
#include "util/MessageBoxRecorder.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

using namespace std::chrono_literals;

namespace {

// Sizes the network, the simulator and the expected row and log counts together, so a change here
// keeps them in step.
constexpr int kDevices = 1000;

// The simulator's state file is the reference: SetUp indexes it by CPU ID, and the test looks up
// each row by its CPU ID because replies may arrive in any order.
class SearchScaleE2ETest : public testing::Test {
protected:
    // A failed ASSERT here ends SetUp and GoogleTest skips the test body, but TearDown still runs,
    // with m_window possibly null.
    void SetUp() override {
        CORVIAN_REQUIRE_TEST_NETWORK();
        EnsureApplication();
        m_boxes.emplace();
        std::string error;
        ASSERT_EQ(
            m_sim.Start({"--devices", std::to_string(kDevices), "--family", "mixed", "--quiet"},
                        error),
            0)
            << error;
        ASSERT_TRUE(m_sim.RefreshState());
        const nlohmann::json state = m_sim.State();
        ASSERT_FALSE(state.is_discarded()) << "the simulator's state file";
        // A repeated CPU ID would overwrite the earlier entry, leaving the map smaller than
        // kDevices; the test checks that size first.
        for (const auto& device : state["devices"])
            m_byCpuId[device["cpuId"].get<std::string>()] = device;
        TheApp().m_strAdapterIp = std::getenv("TESTNET_CLIENT");
        m_window = std::make_unique<CCorvianDialog>();
        ASSERT_TRUE(m_window->Create());
    }
    // Destroys the window while the simulator, box recorder and log capture still exist.
    void TearDown() override { m_window.reset(); }

    CLogCapture m_log;
    std::optional<CMessageBoxRecorder> m_boxes;
    CSimProcess m_sim;
    std::map<std::string, nlohmann::json> m_byCpuId;
    std::unique_ptr<CCorvianDialog> m_window;
};

TEST_F(SearchScaleE2ETest, AThousandControllersAreListedOnceEach) {
    ASSERT_EQ(m_byCpuId.size(), static_cast<size_t>(kDevices));
    m_window->DispatchCommand(IDC_SEARCH);
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    // The search flag can clear while datagrams still wait in the queue, so both must be finished.
    // The deadline keeps a stuck search from hanging the test.
    while ((m_window->m_bSearching != 0 || m_window->m_lists.ReceivedCount() > 0) &&
           std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    ASSERT_EQ(m_window->m_bSearching, 0);
    // One more pass for events the last round left posted, before the rows are counted.
    QCoreApplication::processEvents();

    CListViewCtrl& list = *m_window->m_listDevices;
    ASSERT_EQ(list.GetItemCount(), kDevices);
    ASSERT_EQ(list.model()->rowCount(), kDevices) << "every row reached the view";
    std::set<std::string> seen;
    for (int row = 0; row < kDevices; ++row) {
        EXPECT_EQ(list.GetItemText(row, 0), std::to_string(row + 1));
        const std::string cpuId = list.GetItemText(row, 4);
        // With 1000 rows, no repeats and every CPU ID found among the 1000 simulated ones, no
        // controller can be missing.
        ASSERT_TRUE(seen.insert(cpuId).second) << "listed twice: " << cpuId;
        const auto device = m_byCpuId.find(cpuId);
        ASSERT_NE(device, m_byCpuId.end()) << cpuId;
        EXPECT_EQ(list.GetItemText(row, 1), device->second["name"]);
        EXPECT_EQ(list.GetItemText(row, 2), device->second["address"]) << "the sender's address";
        EXPECT_EQ(list.GetItemText(row, 3), device->second["mac"]);
        // What the view shows is what the list holds.
        EXPECT_EQ(list.model()->index(row, 4).data().toString().toStdString(), cpuId);
        EXPECT_NE(list.GetItemData(row), 0u) << "each row has its device entry";
    }
    EXPECT_EQ(m_window->m_lists.DeviceCount(), static_cast<size_t>(kDevices));
    // Three broadcasts: every reply after a controller's first is a repeat.
    EXPECT_EQ(m_log.Count("QueueDatagram"), 0u) << "nothing dropped";
    // 3 broadcasts x 1000 controllers give 3000 replies; less the 1000 that made rows, 2000
    // repeats are logged. A lost reply would lower the count.
    EXPECT_EQ(m_log.Count("is exist"), 2u * kDevices);
    EXPECT_EQ(m_boxes->Count(), 0u);
}

} // namespace

int main(int argc, char** argv) {
    // Runs before any test, since SetUp requires the test network.
    EnterTestNetwork(argc, argv, kDevices);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
