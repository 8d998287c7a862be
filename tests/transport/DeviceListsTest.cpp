#include "transport/DeviceLists.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// A datagram whose record bytes, length and port all depend on mark, so that
// copies can be told apart.
ReceivedDatagram Record(uint16_t mark) {
    ReceivedDatagram datagram;
    for (size_t i = 0; i < RECVDATA::kSize; ++i)
        datagram.record.bytes[i] = static_cast<uint8_t>(mark * 31 + i + (mark >> 8));
    datagram.length = static_cast<uint16_t>(250 + mark % 800);
    datagram.senderPort = static_cast<uint16_t>(5000 + mark);
    return datagram;
}

// The record and what travels beside it, whole.
void ExpectSame(const ReceivedDatagram& got, const ReceivedDatagram& expected) {
    EXPECT_EQ(got.record.bytes, expected.record.bytes); // all 1026 bytes
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.senderPort, expected.senderPort);
}

std::vector<int> Marks(const std::vector<CModelInfoObj*>& entries) {
    std::vector<int> marks;
    for (const CModelInfoObj* entry : entries)
        marks.push_back(entry->m_bSelected);
    return marks;
}

TEST(DeviceListsTest, SelectingTheSecondOfThreeMarksItAloneAndGivesItsModel) {
    CDeviceLists lists;
    const uint8_t extra[3][4] = {{1, 1, 1, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, {2, 2, 2, 2}};
    const std::vector<CModelInfoObj*> entries = {
        lists.AddDeviceEntry(0, 0x21, 3, extra[0]),
        lists.AddDeviceEntry(1, 0x22, 4, extra[1]),
        lists.AddDeviceEntry(0, 0x23, 5, extra[2]),
    };
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(lists.GetSelectedEntry(), nullptr);
    EXPECT_EQ(lists.GetSelectedModel(), 0);

    lists.SelectDeviceEntry(entries[0]);
    lists.SelectDeviceEntry(entries[1]);
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(lists.GetSelectedEntry(), entries[1]);
    EXPECT_EQ(lists.GetSelectedModel(), 1);
    EXPECT_EQ(entries[1]->m_byOemCode, 0x22);
    EXPECT_EQ(entries[1]->m_byVariant, 4);
    EXPECT_EQ(entries[1]->m_extra, (std::array<uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));

    lists.SelectDeviceEntry(nullptr); // none changes nothing
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 1, 0}));

    CModelInfoObj stranger;
    lists.SelectDeviceEntry(&stranger); // not ours: every mark cleared
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(stranger.m_bSelected, 0);
    EXPECT_EQ(lists.GetSelectedEntry(), nullptr);
    EXPECT_EQ(lists.GetSelectedModel(), 0);
}

TEST(DeviceListsTest, AnEntryWithoutExtraBytesKeepsThemZero) {
    CDeviceLists lists;
    const CModelInfoObj* entry = lists.AddDeviceEntry(1, 0x30, 2, nullptr);
    EXPECT_EQ(entry->m_byModel, 1);
    EXPECT_EQ(entry->m_extra, (std::array<uint8_t, 4>{}));
    EXPECT_EQ(lists.DeviceCount(), 1u);
}

TEST(DeviceListsTest, FindDeviceEntryKnowsOnlyItsOwnEntries) {
    CDeviceLists lists;
    CModelInfoObj stranger;
    EXPECT_EQ(lists.FindDeviceEntry(&stranger), nullptr); // empty list
    EXPECT_EQ(lists.FindDeviceEntry(nullptr), nullptr);

    CModelInfoObj* first = lists.AddDeviceEntry(0, 0, 0, nullptr);
    CModelInfoObj* second = lists.AddDeviceEntry(0, 0, 0, nullptr);
    EXPECT_EQ(lists.FindDeviceEntry(first), first);
    EXPECT_EQ(lists.FindDeviceEntry(second), second);
    EXPECT_EQ(lists.FindDeviceEntry(&stranger), nullptr);
    EXPECT_EQ(lists.FindDeviceEntry(nullptr), nullptr);
}

TEST(DeviceListsTest, ClearingTheEntriesLeavesNoSelection) {
    CDeviceLists lists;
    CModelInfoObj* entry = lists.AddDeviceEntry(1, 0, 0, nullptr);
    lists.SelectDeviceEntry(entry);
    ASSERT_EQ(lists.GetSelectedEntry(), entry);

    lists.ClearDeviceEntries();
    EXPECT_EQ(lists.DeviceCount(), 0u);
    EXPECT_EQ(lists.GetSelectedEntry(), nullptr);
    EXPECT_EQ(lists.GetSelectedModel(), 0);
    lists.ClearDeviceEntries(); // emptying an empty list does nothing
    EXPECT_EQ(lists.DeviceCount(), 0u);
}

TEST(DeviceListsTest, DatagramsAreTakenOnceEachInArrivalOrder) {
    CDeviceLists lists;
    EXPECT_EQ(lists.QueueDatagram(nullptr), 0);
    EXPECT_EQ(lists.TakeNextDatagram(), std::nullopt);
    for (uint16_t mark = 1; mark <= 3; ++mark) {
        const ReceivedDatagram record = Record(mark);
        EXPECT_EQ(lists.QueueDatagram(&record), 1);
    }
    EXPECT_EQ(lists.ReceivedCount(), 3u);

    for (uint16_t mark = 1; mark <= 3; ++mark) {
        const std::optional<ReceivedDatagram> taken = lists.TakeNextDatagram();
        ASSERT_TRUE(taken.has_value());
        ExpectSame(*taken, Record(mark));
        EXPECT_EQ(lists.ReceivedCount(), 3u - mark);
    }
    EXPECT_EQ(lists.TakeNextDatagram(), std::nullopt);
}

TEST(DeviceListsTest, ClearingTheQueueDropsWhatWasQueued) {
    CDeviceLists lists;
    const ReceivedDatagram before = Record(7);
    lists.QueueDatagram(&before);
    lists.QueueDatagram(&before);
    lists.ClearReceivedQueue();
    EXPECT_EQ(lists.ReceivedCount(), 0u);
    EXPECT_EQ(lists.TakeNextDatagram(), std::nullopt);

    const ReceivedDatagram after = Record(8);
    lists.QueueDatagram(&after);
    ExpectSame(*lists.TakeNextDatagram(), after);
}

TEST(DeviceListsTest, AQueueRacingAClearLeavesNothingOrExactlyTheNewRecord) {
    const ReceivedDatagram old = Record(1);
    const ReceivedDatagram fresh = Record(2);
    int sawNothing = 0;
    int sawFresh = 0;
    for (int round = 0; round < 500; ++round) {
        CDeviceLists lists;
        for (int i = 0; i < 50; ++i) // so that the clear has something to do
            lists.QueueDatagram(&old);
        std::barrier start(2);
        std::thread receiver([&] {
            start.arrive_and_wait();
            lists.QueueDatagram(&fresh);
        });
        start.arrive_and_wait();
        lists.ClearReceivedQueue();
        receiver.join();

        const size_t count = lists.ReceivedCount();
        ASSERT_LE(count, 1u) << "round " << round;
        if (count == 0) {
            ++sawNothing;
            continue;
        }
        ++sawFresh;
        ASSERT_EQ(lists.TakeNextDatagram()->record.bytes, fresh.record.bytes) << "round " << round;
    }
    EXPECT_EQ(sawNothing + sawFresh, 500);
}

TEST(DeviceListsTest, AFullQueueDropsAndLogsTheNewDatagram) {
    const CLogCapture log;
    CDeviceLists lists;
    for (uint16_t mark = 0; mark < CDeviceLists::kReceivedCapacity; ++mark) {
        const ReceivedDatagram record = Record(mark);
        ASSERT_EQ(lists.QueueDatagram(&record), 1) << mark;
    }
    EXPECT_EQ(log.Count("QueueDatagram"), 0u);

    const ReceivedDatagram overflow = Record(9999);
    EXPECT_EQ(lists.QueueDatagram(&overflow), 0);
    EXPECT_EQ(lists.QueueDatagram(&overflow), 0);
    EXPECT_EQ(lists.ReceivedCount(), CDeviceLists::kReceivedCapacity);
    const std::string line = "QueueDatagram: received queue full (" +
                             std::to_string(CDeviceLists::kReceivedCapacity) +
                             "), datagram dropped\n";
    EXPECT_EQ(log.Count(line), 2u) << log.Text();

    // Taking one makes room again; the dropped ones never come back.
    ExpectSame(*lists.TakeNextDatagram(), Record(0));
    const ReceivedDatagram late = Record(10000);
    EXPECT_EQ(lists.QueueDatagram(&late), 1);
    std::optional<ReceivedDatagram> last;
    for (std::optional<ReceivedDatagram> taken; (taken = lists.TakeNextDatagram());)
        last = taken;
    ASSERT_TRUE(last.has_value());
    ExpectSame(*last, late);
}

} // namespace
