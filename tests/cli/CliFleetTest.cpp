// The plain parts of corvian's work on many controllers: the retransmission
// timer, the names a search ticks off, a list printed as it is made, and the
// pool that works on many items at once.

#include "JsonListPrinter.h"
#include "NamedSearch.h"
#include "RetransmitTimer.h"
#include "WorkPool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <set>
#include <sstream>
#include <thread>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(RetransmitTimerTest, FollowsTheRoundTripsWithAFloorAndDoublesUpToTheCap) {
    CRetransmitTimer timer;
    EXPECT_EQ(timer.FirstWait(), CRetransmitTimer::kFirstWait) << "before any round trip";
    for (int i = 0; i < 20; ++i)
        timer.Measured(microseconds(200));
    EXPECT_EQ(timer.FirstWait(), CRetransmitTimer::kFloor) << "a fast link waits the floor";
    CRetransmitTimer slow;
    for (int i = 0; i < 20; ++i)
        slow.Measured(milliseconds(40));
    EXPECT_GE(slow.FirstWait(), milliseconds(40));
    EXPECT_LT(slow.FirstWait(), milliseconds(60)) << "steady round trips: little variation";
    CRetransmitTimer jumpy;
    for (int i = 0; i < 20; ++i)
        jumpy.Measured(milliseconds(i % 2 == 0 ? 10 : 50));
    EXPECT_GT(jumpy.FirstWait(), milliseconds(60)) << "variation widens the wait";

    const struct {
        microseconds wait, next;
    } steps[] = {
        {milliseconds(10), milliseconds(20)},
        {milliseconds(20), milliseconds(40)},
        {milliseconds(40), CRetransmitTimer::kCap},
        {CRetransmitTimer::kCap, CRetransmitTimer::kCap},
        {milliseconds(400), milliseconds(400)}, // a measured wait above the cap is kept
    };
    for (const auto& step : steps)
        EXPECT_EQ(CRetransmitTimer::Backoff(step.wait), step.next) << step.wait.count();
}

DeviceInfo Device(std::string cpuId) {
    DeviceInfo device;
    device.cpuId = std::move(cpuId);
    return device;
}

TEST(NamedSearchTest, TicksOffEachNameOnceByBytesOrDisplayText) {
    CNamedSearch search;
    search.Want(*ParseCpuIdArgument("PLC-A"));      // 0
    search.Want(*ParseCpuIdArgument("hex:B0A1"));   // 1: GBK bytes
    search.Want(*ParseCpuIdArgument("PLC-A"));      // 2: named twice
    search.Want(*ParseCpuIdArgument("hex:504C43")); // 3: "PLC" by its bytes
    EXPECT_EQ(search.Match(Device("PLC-B")), std::vector<size_t>{});
    EXPECT_EQ(search.Match(Device("PLC-A")), (std::vector<size_t>{0, 2}));
    EXPECT_EQ(search.Match(Device("PLC-A")), std::vector<size_t>{}) << "answered already";
    EXPECT_FALSE(search.Complete());
    EXPECT_EQ(search.Match(Device("\xB0\xA1")), std::vector<size_t>{1});
    EXPECT_FALSE(search.Answered(Device("PLC\x01"))) << "hex names match their bytes only";
    EXPECT_TRUE(search.Answered(Device("PLC")));
}

TEST(JsonListPrinterTest, PrintsWhatOneDumpOfTheWholeListGives) {
    const nlohmann::json items[] = {
        {{"a", 1}, {"b", {{"c", "x"}, {"d", nlohmann::json::array({1, 2})}}}},
        {{"e", nullptr}},
        "text",
    };
    for (size_t count = 0; count <= std::size(items); ++count) {
        for (int depth = 0; depth < 2; ++depth) {
            nlohmann::json whole = nlohmann::json::array();
            std::ostringstream printed;
            CJsonListPrinter list(printed, depth);
            for (size_t i = 0; i < count; ++i) {
                whole.push_back(items[i]);
                list.Add(items[i]);
            }
            list.Close();
            nlohmann::json expected = whole;
            for (int d = 0; d < depth; ++d)
                expected = {{"k", expected}};
            std::string text = printed.str();
            for (int d = 0; d < depth; ++d) {
                text.insert(0, "{\n  \"k\": ");
                text += "\n}";
            }
            EXPECT_EQ(text, expected.dump(2)) << count << " items at depth " << depth;
        }
    }
}

TEST(WorkPoolTest, WorksEveryItemOnceAndStopsTakingWhenStopped) {
    std::atomic<int> worked{0};
    std::set<size_t> finished;
    {
        CWorkPool pool(8, [&](size_t) { ++worked; });
        for (size_t i = 0; i < 1000; ++i)
            pool.Add(i);
        while (finished.size() < 1000) {
            for (const size_t item :
                 pool.TakeFinished(CWorkPool::Clock::now() + std::chrono::seconds(10)))
                EXPECT_TRUE(finished.insert(item).second) << item;
        }
        EXPECT_EQ(pool.Unfinished(), 0u);
    }
    EXPECT_EQ(worked, 1000);

    std::atomic<bool> release{false};
    CWorkPool held(2, [&](size_t) {
        while (!release)
            std::this_thread::yield();
    });
    for (size_t i = 0; i < 10; ++i)
        held.Add(i);
    const std::vector<size_t> dropped = held.Stop();
    release = true;
    EXPECT_GE(dropped.size(), 8u) << "two at most were taken";
    held.Add(99);
    EXPECT_LE(held.Unfinished(), 2u) << "nothing is added once stopped";
}

} // namespace
