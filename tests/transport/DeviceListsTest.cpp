#include "transport/DeviceLists.h"

#include "protocol/ScreenedReply.h"
#include "support/LogCapture.h"
#include "support/ReplyFrames.h"
#include "transport/PackedDatagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// A datagram whose record bytes, length and port all depend on mark, so that
// copies can be told apart.
ReceivedDatagram Record(uint16_t mark) {
    ReceivedDatagram datagram;
    // Byte i is mark * 31 + i plus the mark's high byte, modulo 256. Without the high byte, marks
    // 256 apart would give equal bytes: marks 1 and 257 both start from 31, and the high byte
    // makes the second 32.
    for (size_t i = 0; i < RECVDATA::kSize; ++i)
        datagram.record.bytes[i] =
            static_cast<uint8_t>(static_cast<size_t>(mark) * 31 + i + (mark >> 8));
    // Between 250 and 1049, so the length is checked as a value of its own and not as something
    // derived from the record's size.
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

// The selection flags in the order of the given entries, so that one comparison shows both which
// entry is marked and that no other is.
std::vector<int> Marks(const std::vector<CModelInfoObj*>& entries) {
    std::vector<int> marks;
    marks.reserve(entries.size());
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
    // Adding an entry does not select it, and without a selection the model reads as 0.
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(lists.GetSelectedEntry(), nullptr);
    EXPECT_EQ(lists.GetSelectedModel(), 0);

    // The first entry is selected beforehand so that selecting the second must also take a mark
    // away.
    lists.SelectDeviceEntry(entries[0]);
    lists.SelectDeviceEntry(entries[1]);
    EXPECT_EQ(Marks(entries), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(lists.GetSelectedEntry(), entries[1]);
    // Only the second entry has model 1; a 0 here could come from its neighbours or from no
    // selection at all.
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

    // Two entries with equal values: a search by content would return the first for both, so the
    // entries have to be told apart by address.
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
    // The result is 1 for a queued datagram and 0 for one not taken in, as here for null.
    EXPECT_EQ(lists.QueueDatagram(nullptr), 0);
    EXPECT_EQ(lists.TakeNextDatagram(), std::nullopt);
    for (uint16_t mark = 1; mark <= 3; ++mark) {
        const ReceivedDatagram record = Record(mark);
        EXPECT_EQ(lists.QueueDatagram(&record), 1);
    }
    EXPECT_EQ(lists.ReceivedCount(), 3u);

    for (uint16_t mark = 1; mark <= 3; ++mark) {
        // This form returns the datagram, or nullopt from an empty queue; the other form fills a
        // buffer of the caller and returns whether it did.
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

    // The queue stays usable after a clear, and the next datagram out is the new one, not a
    // leftover.
    const ReceivedDatagram after = Record(8);
    lists.QueueDatagram(&after);
    ExpectSame(*lists.TakeNextDatagram(), after);
}

// Both orders of the two calls are right. If the clear comes last the queue is empty; if it comes
// first exactly the fresh record remains. An old record left over, or more than one record, would
// mean that the clear was not done as one step.
TEST(DeviceListsTest, AQueueRacingAClearLeavesNothingOrExactlyTheNewRecord) {
    const ReceivedDatagram old = Record(1);
    const ReceivedDatagram fresh = Record(2);
    int sawNothing = 0;
    int sawFresh = 0;
    for (int round = 0; round < 500; ++round) {
        CDeviceLists lists;
        for (int i = 0; i < 50; ++i) // so that the clear has something to do
            lists.QueueDatagram(&old);
        // Lets both threads go together; otherwise starting the thread would give the clear a head
        // start and the calls would seldom overlap.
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
    // How the rounds split between the two outcomes is up to the scheduler, so only their sum is
    // checked.
    EXPECT_EQ(sawNothing + sawFresh, 500);
}

// A search reply as the receive thread hands it over: a short datagram, the
// rest of its record zero.
ReceivedDatagram SearchReply(uint32_t device) {
    const std::array<uint8_t, 4> sender = {198, 18, static_cast<uint8_t>(1 + device / 254),
                                           static_cast<uint8_t>(1 + device % 254)};
    const std::string name = "PLC" + std::to_string(device + 1);
    // Adding to 10000000 keeps the number at eight digits for the devices used here, so this text
    // has the same length in each reply; only the name grows with the number.
    const std::string cpuId = "0032FFD84D4E5350" + std::to_string(10000000 + device);
    const std::vector<uint8_t> mac = {0x02,
                                      0x43,
                                      0x56,
                                      static_cast<uint8_t>(device >> 16),
                                      static_cast<uint8_t>(device >> 8),
                                      static_cast<uint8_t>(device)};
    return ReceivedFrom(
        sender, 5000,
        Reply(CMD_SEARCH, Concat({Text(name), Text(cpuId), mac, {0, 2, 0, 0, 0, 0, 0}})));
}

// The two bounds: records (a burst of short replies) and bytes (a flood of
// long datagrams). Past either the new datagram is dropped and logged, and
// taking one makes room again; the dropped ones never come back.
TEST(DeviceListsTest, AFullQueueDropsAndLogsTheNewDatagram) {
    struct Case {
        const char* bound;
        std::function<ReceivedDatagram(uint32_t)> make;
        size_t fits;
    };
    // As the queue keeps it: its header, all its data and no findings.
    const size_t longRecord = PackedSize(Record(0), nullptr);
    const std::vector<Case> cases = {
        {"records", SearchReply, CDeviceLists::kReceivedCapacity},
        {"bytes", [](uint32_t mark) { return Record(static_cast<uint16_t>(mark)); },
         CDeviceLists::kReceivedByteCapacity / longRecord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bound);
        // Each datagram made once: an envelope's key is drawn anew each time.
        std::map<uint32_t, ReceivedDatagram> made;
        const auto make = [&](uint32_t mark) -> const ReceivedDatagram& {
            const auto [at, fresh] = made.try_emplace(mark);
            if (fresh)
                at->second = c.make(mark);
            return at->second;
        };
        const CLogCapture log;
        CDeviceLists lists;
        for (uint32_t mark = 0; mark < c.fits; ++mark) {
            const ReceivedDatagram& record = make(mark);
            ASSERT_EQ(lists.QueueDatagram(&record), 1) << mark;
        }
        EXPECT_EQ(log.Count("QueueDatagram"), 0u);

        const ReceivedDatagram& overflow = make(99999);
        EXPECT_EQ(lists.QueueDatagram(&overflow), 0);
        EXPECT_EQ(lists.QueueDatagram(&overflow), 0);
        EXPECT_EQ(lists.ReceivedCount(), c.fits);
        const std::string line = "QueueDatagram: received queue full (" +
                                 std::to_string(CDeviceLists::kReceivedCapacity) +
                                 "), datagram dropped\n";
        EXPECT_EQ(log.Count(line), 2u) << log.Text();

        ExpectSame(*lists.TakeNextDatagram(), make(0));
        const ReceivedDatagram& late = make(100000);
        EXPECT_EQ(lists.QueueDatagram(&late), 1);
        std::optional<ReceivedDatagram> last;
        size_t taken = 1;
        for (std::optional<ReceivedDatagram> next; (next = lists.TakeNextDatagram()); ++taken)
            last = next;
        ASSERT_TRUE(last.has_value());
        ExpectSame(*last, late);
        EXPECT_EQ(taken, c.fits + 1);
    }
}

// A search of 10,000 controllers: three replies from each, all queued while
// the window is busy elsewhere, all taken whole and in arrival order, with
// the receive thread queueing more meanwhile.
TEST(DeviceListsTest, ASearchOfTenThousandControllersFitsWhole) {
    constexpr uint32_t kControllers = 10000;
    const CLogCapture log;
    CDeviceLists lists;
    std::vector<ReceivedDatagram> replies;
    replies.reserve(size_t{3} * kControllers);
    // Each broadcast is answered by all devices before the next begins, which makes 30,000
    // datagrams in all.
    for (int broadcast = 0; broadcast < 3; ++broadcast)
        for (uint32_t device = 0; device < kControllers; ++device)
            replies.push_back(SearchReply(device));

    // Both threads only read replies, which is complete before the thread starts, so the lists
    // object is the only thing they contend for.
    std::thread receiver([&] {
        for (const ReceivedDatagram& reply : replies)
            ASSERT_EQ(lists.QueueDatagram(&reply), 1);
    });
    // Half of it taken while the rest arrives, then the rest.
    ReceivedDatagram taken;
    for (size_t i = 0; i < replies.size(); ++i) {
        // At the 15,000th datagram the test waits until everything is queued; from there on a take
        // finds its datagram without waiting.
        if (i == replies.size() / 2)
            receiver.join();
        // An empty queue here only means that the receiver has not got that far, so the take is
        // tried again.
        while (!lists.TakeNextDatagram(taken))
            std::this_thread::yield();
        ASSERT_EQ(taken.record.bytes, replies[i].record.bytes) << i;
        ASSERT_EQ(taken.length, replies[i].length) << i;
        ASSERT_EQ(taken.senderPort, replies[i].senderPort) << i;
    }
    if (receiver.joinable())
        receiver.join();
    EXPECT_EQ(lists.ReceivedCount(), 0u);
    EXPECT_EQ(log.Count("QueueDatagram"), 0u);

    // Nobody taking: a whole search still fits.
    for (const ReceivedDatagram& reply : replies)
        ASSERT_EQ(lists.QueueDatagram(&reply), 1);
    EXPECT_EQ(lists.ReceivedCount(), replies.size());
}

// A record taken into a buffer that held a longer one comes out as it went
// in: the bytes past its datagram are zero again.
TEST(DeviceListsTest, ARecordTakenIntoAUsedBufferComesOutWhole) {
    CDeviceLists lists;
    const ReceivedDatagram longOne = Record(3);
    const ReceivedDatagram shortOne = SearchReply(7);
    // The long record goes first: its data fills the buffer, so bytes left behind under the short
    // reply would show in the comparison.
    lists.QueueDatagram(&longOne);
    lists.QueueDatagram(&shortOne);
    ReceivedDatagram buffer;
    ASSERT_TRUE(lists.TakeNextDatagram(buffer));
    ExpectSame(buffer, longOne);
    ASSERT_TRUE(lists.TakeNextDatagram(buffer));
    ExpectSame(buffer, shortOne);
    // With the queue empty the buffer form reports false.
    EXPECT_FALSE(lists.TakeNextDatagram(buffer));
}

// What the receive thread's screen found travels with its datagram, and
// comes out as it went in, into findings that held another datagram's.
TEST(DeviceListsTest, FindingsTravelWithTheirDatagram) {
    CDeviceLists lists;
    const ReceivedDatagram searchReply = SearchReply(4);
    ScreenedReply search;
    ScreenReply(searchReply, 0, search);
    ASSERT_TRUE(search.search.has_value());
    search.search->name = "a name the bytes do not hold";
    const ReceivedDatagram junk = Record(5);
    ScreenedReply unwrapped;
    ScreenReply(junk, 0, unwrapped);
    const ReceivedDatagram plain = Record(6);
    lists.QueueDatagram(&searchReply, &search);
    lists.QueueDatagram(&junk, &unwrapped);
    lists.QueueDatagram(&plain);

    ReceivedDatagram taken;
    ScreenedReply found;
    bool screened = false;
    ASSERT_TRUE(lists.TakeNextDatagram(taken, found, screened));
    ExpectSame(taken, searchReply);
    ASSERT_TRUE(screened);
    EXPECT_EQ(found.rejection, search.rejection);
    EXPECT_TRUE(found.checked);
    ASSERT_EQ(found.frameLength, search.frameLength);
    EXPECT_TRUE(std::ranges::equal(found.Frame(), search.Frame()));
    ASSERT_TRUE(found.search.has_value());
    EXPECT_EQ(found.search->name, "a name the bytes do not hold");
    EXPECT_EQ(found.search->cpuId, search.search->cpuId);
    EXPECT_EQ(found.search->mac, search.search->mac);
    EXPECT_EQ(found.search->address, search.search->address);
    EXPECT_EQ(found.search->hasExtension, search.search->hasExtension);
    EXPECT_EQ(found.search->extra, search.search->extra);

    ASSERT_TRUE(lists.TakeNextDatagram(taken, found, screened));
    ExpectSame(taken, junk);
    ASSERT_TRUE(screened);
    EXPECT_EQ(found.rejection, unwrapped.rejection);
    EXPECT_EQ(found.frameLength, unwrapped.frameLength);
    EXPECT_EQ(found.checked, unwrapped.checked);
    EXPECT_FALSE(found.search.has_value()) << "the previous reply's fields are gone";

    ASSERT_TRUE(lists.TakeNextDatagram(taken, found, screened));
    ExpectSame(taken, plain);
    EXPECT_FALSE(screened);
    EXPECT_FALSE(lists.TakeNextDatagram(taken, found, screened));
}

} // namespace
