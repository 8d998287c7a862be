// The command line's sink: what the receive thread hands over comes out once
// each, in order and whole, to a consumer that waits with a deadline.

#include "transport/DatagramQueue.h"
#include "transport/PackedDatagram.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = CDatagramQueue::Clock;

// A datagram whose bytes, sender and port depend on mark; `length` data
// bytes, the rest of the record zero, as the receive thread makes them.
ReceivedDatagram Datagram(uint32_t mark, size_t length = 70) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(size_t{mark} * 7 + i);
    const std::array<uint8_t, 4> sender{198, 18, static_cast<uint8_t>(mark >> 8),
                                        static_cast<uint8_t>(mark)};
    return ReceivedDatagram::FromDatagram(sender, static_cast<uint16_t>(5000 + mark % 1000), data);
}

void ExpectSame(const ReceivedDatagram& got, const ReceivedDatagram& expected) {
    EXPECT_EQ(got.record.bytes, expected.record.bytes); // all 1026 bytes
    EXPECT_EQ(got.length, expected.length);
    EXPECT_EQ(got.senderPort, expected.senderPort);
}

// The sequence number the first two data bytes carry.
uint32_t SequenceOf(const ReceivedDatagram& datagram) {
    return static_cast<uint32_t>(datagram.record.Data()[0] << 8 | datagram.record.Data()[1]);
}

ReceivedDatagram Numbered(uint32_t number) {
    const std::array<uint8_t, 2> data{static_cast<uint8_t>(number >> 8),
                                      static_cast<uint8_t>(number)};
    return ReceivedDatagram::FromDatagram(std::array<uint8_t, 4>{127, 0, 0, 1}, 1, data);
}

TEST(DatagramQueueTest, BatchesComeOutOnceEachInOrderAndWhole) {
    CDatagramQueue queue;
    // Short and long ones, and the longest a record keeps (a 1024-byte
    // datagram of which the record holds 1020).
    const std::vector<ReceivedDatagram> first = {Datagram(1), Datagram(2, 300), Datagram(3, 1)};
    std::vector<ReceivedDatagram> second = {Datagram(4, 1020), Datagram(5, 20)};
    second[0].length = 1024;
    queue.OnDatagrams(first);
    queue.OnDatagrams(second);

    ReceivedDatagram into = Datagram(99, 1020); // a used buffer: its bytes must not show
    for (const std::vector<ReceivedDatagram>* batch : {&first, &std::as_const(second)}) {
        for (const ReceivedDatagram& expected : *batch) {
            ASSERT_TRUE(queue.Take(into, Clock::now()));
            ExpectSame(into, expected);
        }
    }
    EXPECT_FALSE(queue.Take(into, Clock::now())) << "each once";
    EXPECT_EQ(queue.Dropped(), 0u);
}

TEST(DatagramQueueTest, TakeWaitsForTheNextDatagramUntilItsDeadline) {
    CDatagramQueue queue;
    ReceivedDatagram into;
    const auto start = Clock::now();
    EXPECT_FALSE(queue.Take(into, start + 100ms));
    EXPECT_GE(Clock::now() - start, 100ms) << "it waited out its deadline";

    std::thread producer([&] {
        std::this_thread::sleep_for(50ms);
        const std::array<ReceivedDatagram, 1> late = {Datagram(7)};
        queue.OnDatagrams(late);
    });
    const bool taken = queue.Take(into, Clock::now() + 10s);
    const auto waited = Clock::now() - start;
    producer.join();
    ASSERT_TRUE(taken);
    ExpectSame(into, Datagram(7));
    EXPECT_LT(waited, 5s) << "woken by the datagram, not by the deadline";
}

TEST(DatagramQueueTest, PastItsByteBoundANewDatagramIsDroppedAndCounted) {
    const ReceivedDatagram one = Datagram(1, 100);
    const size_t size = PackedSize(one);
    CDatagramQueue queue(3 * size);
    const std::vector<ReceivedDatagram> five = {
        Datagram(1, 100), Datagram(2, 100), Datagram(3, 100), Datagram(4, 100), Datagram(5, 100)};
    queue.OnDatagrams(five);
    EXPECT_EQ(queue.Dropped(), 2u);

    // Taking makes room: the bound is on what waits for the consumer.
    ReceivedDatagram into;
    for (uint32_t mark = 1; mark <= 3; ++mark) {
        ASSERT_TRUE(queue.Take(into, Clock::now()));
        ExpectSame(into, Datagram(mark, 100));
    }
    queue.OnDatagrams(std::span(five).subspan(3));
    EXPECT_EQ(queue.Dropped(), 2u);
    for (uint32_t mark = 4; mark <= 5; ++mark) {
        ASSERT_TRUE(queue.Take(into, Clock::now()));
        ExpectSame(into, Datagram(mark, 100));
    }
}

TEST(DatagramQueueTest, ClearDropsWhatWaitsOnBothSides) {
    CDatagramQueue queue;
    const std::vector<ReceivedDatagram> three = {Datagram(1), Datagram(2), Datagram(3)};
    queue.OnDatagrams(three);
    ReceivedDatagram into;
    ASSERT_TRUE(queue.Take(into, Clock::now())); // the other two now on the consumer's side
    queue.OnDatagrams(std::span(three).first(1));
    queue.Clear();
    EXPECT_FALSE(queue.Take(into, Clock::now()));
    queue.OnDatagrams(std::span(three).subspan(2));
    ASSERT_TRUE(queue.Take(into, Clock::now()));
    ExpectSame(into, Datagram(3));
}

// A receive thread handing over batches while the consumer takes: every
// datagram comes out once, in order, none dropped.
TEST(DatagramQueueTest, AProducerAndAConsumerAtOnceLoseAndReorderNothing) {
    constexpr uint32_t kDatagrams = 60000;
    constexpr size_t kBatch = 64;
    CDatagramQueue queue;
    std::thread producer([&] {
        std::vector<ReceivedDatagram> batch;
        batch.reserve(kBatch);
        for (uint32_t n = 0; n < kDatagrams; ++n) {
            batch.push_back(Numbered(n));
            if (batch.size() == kBatch || n + 1 == kDatagrams) {
                queue.OnDatagrams(batch);
                batch.clear();
            }
        }
    });
    ReceivedDatagram into;
    uint32_t expected = 0;
    while (expected < kDatagrams && queue.Take(into, Clock::now() + 10s)) {
        ASSERT_EQ(SequenceOf(into) & 0xFFFF, expected & 0xFFFF);
        ++expected;
    }
    producer.join();
    EXPECT_EQ(expected, kDatagrams);
    EXPECT_EQ(queue.Dropped(), 0u);
}

TEST(PackedDatagramTest, ARecordCutShortDoesNotUnpack) {
    std::vector<uint8_t> packed;
    AppendPacked(packed, Datagram(1, 40));
    ASSERT_EQ(packed.size(), PackedSize(Datagram(1, 40)));
    ReceivedDatagram into;
    EXPECT_EQ(UnpackDatagram(std::span(packed).first(packed.size() - 1), into), 0u);
    EXPECT_EQ(UnpackDatagram(std::span(packed).first(5), into), 0u);
    EXPECT_EQ(UnpackDatagram(packed, into), packed.size());
    ExpectSame(into, Datagram(1, 40));
}

} // namespace
