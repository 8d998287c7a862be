/*
 * Checks how a received datagram is stored, queued and copied out again. RECVDATA is the
 * fixed-size record with a one-byte length; ReceivedDatagram carries the same record together with
 * the real length and the sender's port, and CReadDataObj holds either form between Fill and
 * CopyOut. The last test covers CModelInfoObj, whose setter and getter both accept a null pointer
 * for the extra bytes.
 */
#include "protocol/Records.h"

#include <gtest/gtest.h>

#include <numeric>

TEST(RecvData, FromDatagramKeepsLengthInEightBitsAndAtMost1020Bytes) {
    const std::array<uint8_t, 4> sender{198, 18, 1, 7};
    std::vector<uint8_t> datagram(1024);
    // The values wrap at 256, so datagram[299] is 43 and datagram[300] is 44. A 0 in the record at
    // 300 therefore shows that copying stopped at the end of the span.
    std::iota(datagram.begin(), datagram.end(), 0);

    const RECVDATA small = RECVDATA::FromDatagram(sender, std::span(datagram).first(300));
    EXPECT_EQ(small.Kind(), 1);
    EXPECT_EQ(small.Length(), 48) << "304 modulo 256";
    EXPECT_EQ(small.Sender()[0], 198);
    EXPECT_EQ(small.Data()[299], datagram[299]);
    EXPECT_EQ(small.Data()[300], 0);

    const RECVDATA large = RECVDATA::FromDatagram(sender, datagram);
    EXPECT_EQ(large.Data()[1019], datagram[1019]);
    // The length counts the 4 address bytes and the datagram before it is cut to 1020: 1024 + 4 =
    // 1028, which leaves 4 in eight bits.
    EXPECT_EQ(large.Length(), static_cast<uint8_t>(1028));
}

TEST(ReceivedDatagram, KeepsTheRealLengthAndPortBesideAnUnchangedRecord) {
    const std::array<uint8_t, 4> sender{198, 18, 1, 7};
    std::vector<uint8_t> datagram(1024);
    std::iota(datagram.begin(), datagram.end(), 0);
    struct Case {
        size_t size;
        int count;
    } cases[] = {{3, 7}, {251, 255}, {252, 256}, {300, 304}, {1024, 1028}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const auto part = std::span(datagram).first(c.size);
        const ReceivedDatagram received = ReceivedDatagram::FromDatagram(sender, 5000, part);
        EXPECT_EQ(received.record.bytes, RECVDATA::FromDatagram(sender, part).bytes);
        EXPECT_EQ(received.length, c.size);
        EXPECT_EQ(received.Count(), c.count);
        EXPECT_EQ(received.senderPort, 5000);

        CReadDataObj queued;
        queued.Fill(received);
        const ReceivedDatagram back = queued.CopyOut();
        EXPECT_EQ(back.record.bytes, received.record.bytes);
        EXPECT_EQ(back.length, received.length);
        EXPECT_EQ(back.senderPort, received.senderPort);
    }
}

TEST(ReadDataObj, FillAndCopyOutGiveTheSameRecord) {
    RECVDATA record;
    for (size_t i = 0; i < record.bytes.size(); ++i)
        record.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    CReadDataObj queued;
    queued.Fill(&record);
    RECVDATA copy;
    EXPECT_EQ(queued.CopyOut(&copy), &copy);
    EXPECT_EQ(copy.bytes, record.bytes);

    queued.Fill(nullptr);
    EXPECT_EQ(queued.CopyOut(&copy), &copy) << "a null fill changes nothing";
    EXPECT_EQ(copy.bytes, record.bytes);
    EXPECT_EQ(queued.CopyOut(nullptr), nullptr);

    RECVDATA fresh;
    // Filled with something other than 0, so that the zeros checked below must have been written
    // by CopyOut.
    fresh.bytes.fill(0xEE);
    CReadDataObj().CopyOut(&fresh);
    EXPECT_EQ(fresh.bytes, RECVDATA{}.bytes) << "a new record copies out as zeros";
}

TEST(ModelInfoObj, SetAndGetInfo) {
    CModelInfoObj entry;
    const uint8_t extra[4] = {9, 8, 7, 6};
    entry.SetInfo(0, 1, 2, extra);
    // The second call replaces the three single bytes and leaves the four extra ones from the
    // first call.
    entry.SetInfo(1, 3, 4, nullptr);
    uint8_t model = 0, oem = 0, variant = 0;
    uint8_t got[4] = {};
    entry.GetInfo(&model, &oem, &variant, got);
    EXPECT_EQ(model, 1);
    EXPECT_EQ(oem, 3);
    EXPECT_EQ(variant, 4);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(extra, extra + 4))
        << "no pointer keeps the extra bytes";

    CModelInfoObj fresh;
    fresh.SetInfo(1, 0, 0, nullptr);
    // got still holds 9, 8, 7, 6 from the first entry, so zeros here come from the new entry.
    fresh.GetInfo(&model, &oem, &variant, got);
    EXPECT_EQ(model, 1);
    EXPECT_EQ(std::vector<uint8_t>(got, got + 4), std::vector<uint8_t>(4, 0));
    // Cleared first, or the 1 left from the call before would pass the check.
    model = 0;
    fresh.GetInfo(&model, &oem, &variant, nullptr);
    EXPECT_EQ(model, 1) << "no place for the extra bytes still writes the single bytes";
    EXPECT_EQ(fresh.m_bSelected, 0);
}
