/*
 * Checks the wire layer from the checksum up to the envelope. Crc16Modbus closes a frame and
 * CheckFrame verifies it, while CDeviceManager's Wrap and Unwrap put a two-byte length and a
 * one-byte key around a frame and take them off again. The random draws for keys and transaction
 * numbers are tested for their ranges. Sizes come back as return values with -1 for a refusal, so
 * the tests compare exact numbers just inside and just outside a limit.
 */
#include "protocol/Envelope.h"
#include "protocol/DeviceManager.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

TEST(Crc16Modbus, CheckValues) {
    EXPECT_EQ(Crc16Modbus(Ascii("123456789")), 0x4B37);
    EXPECT_EQ(Crc16Modbus({}), 0xFFFF);
    // The byte-wise tables agree with the bit-wise definition on any input.
    std::mt19937 random(7);
    std::vector<uint8_t> data(300);
    for (auto& b : data)
        b = static_cast<uint8_t>(random());
    uint16_t crc = 0xFFFF;
    for (uint8_t b : data) {
        // The byte enters at the low end and bits leave there too, so 0xA001 is applied when the
        // outgoing bit is 1.
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>(crc >> 1 ^ 0xA001)
                            : static_cast<uint16_t>(crc >> 1);
    }
    EXPECT_EQ(Crc16Modbus(data), crc);
}

TEST(Wrap, EmptyFrameAndSearchLength) {
    CDeviceManager manager(0x1234);
    std::array<uint8_t, 100> out{};
    // The length field counts the key but not itself: an empty frame has L = 1 and takes 2 + 1 = 3
    // bytes.
    ASSERT_EQ(manager.Wrap({}, out), 3);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x01);
    // A key of 0 would leave the frame unchanged under XOR.
    EXPECT_GE(out[2], 1);
    EXPECT_LE(out[2], 254);

    std::array<uint8_t, 100> frame{};
    ASSERT_EQ(manager.BuildSearch(frame), 11);
    // 11 frame bytes and the key make L = 12 = 0x0C; the two length bytes bring the total to 14.
    ASSERT_EQ(manager.Wrap(std::span(frame).first(11), out), 14);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x0C);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(out[3 + i] ^ out[2], frame[i]) << i;
}

TEST(Wrap, RefusesAnOutputThatIsTooSmall) {
    CDeviceManager manager;
    std::array<uint8_t, 13> frame{};
    std::array<uint8_t, 15> out{};
    EXPECT_EQ(manager.Wrap(frame, out), -1) << "13 + 3 bytes do not fit 15";
    EXPECT_EQ(manager.Wrap(std::span(frame).first(12), out), 15) << "12 + 3 fit exactly";
}

TEST(Wrap, UnwrapGivesTheFrameBackForEveryLength) {
    CDeviceManager manager;
    std::mt19937 random(11);
    for (int length = 0; length <= 252; ++length) {
        std::vector<uint8_t> frame(length);
        for (auto& b : frame)
            b = static_cast<uint8_t>(random());
        // The longest frame, 252 bytes, fills these 255 exactly; its L of 253 still fits the low
        // length byte.
        std::array<uint8_t, 255> envelope{};
        ASSERT_EQ(manager.Wrap(frame, envelope), length + 3);
        const uint8_t key = envelope[2];
        ASSERT_TRUE(key >= 1 && key <= 254) << int(key);
        std::array<uint8_t, 255> back{};
        ASSERT_EQ(manager.Unwrap(std::span(envelope).first(length + 3), back), length);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), back.begin())) << length;
    }
}

TEST(Unwrap, RefusesWhatWasNotReceivedOrDoesNotFit) {
    CDeviceManager manager;
    std::array<uint8_t, 255> out{};
    std::array<uint8_t, 32> envelope{};
    envelope[1] = 20; // L = 20
    // L = 20 stands for the key and 19 frame bytes. The count is held against L alone, so 20 is
    // enough below, but the bytes given must reach the frame's end at 2 + 20 = 22.
    EXPECT_EQ(manager.Unwrap(envelope, 10, out), -1) << "announces more than was counted";
    EXPECT_EQ(manager.Unwrap(envelope, 20, std::span(out).first(18)), -1) << "frame exceeds output";
    EXPECT_EQ(manager.Unwrap(envelope, 20, std::span(out).first(19)), 19);
    // Counted but not present: the frame would run past the bytes given.
    EXPECT_EQ(manager.Unwrap(std::span(envelope).first(21), 20, out), -1);
    EXPECT_EQ(manager.Unwrap(std::span(envelope).first(1), 1, out), -1);

    // Taking the key off an L of 0 would give a frame length of -1, the refusal value; the result
    // stays at 0 instead.
    envelope[1] = 0;
    EXPECT_EQ(manager.Unwrap(envelope, 3, out), 0) << "L of 0 is an empty frame";
    envelope[1] = 1;
    EXPECT_EQ(manager.Unwrap(envelope, 3, out), 0) << "L of 1 is an empty frame";
}

TEST(CheckFrame, LengthFieldAndChecksum) {
    struct Case {
        const char* frame;
        int expected;
    } cases[] = {
        {"00 04 FF FF", 1},       // empty body, CRC of no bytes
        {"00 03 FF FF", -1},      // length field below 4
        {"00 06 FF FF", -1},      // longer than the count
        {"00 04 FF FE", 0},       // wrong checksum
        {"00", -1},               // no length field
        {"00 04 FF FF 12 34", 1}, // bytes after the frame are not looked at
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckFrame(Hex(c.frame)), c.expected) << c.frame;

    // A reply frame: length counts the whole frame, CRC low byte first.
    std::vector<uint8_t> reply = Hex("00 08 05 12 34 00");
    // The checksum leaves out the two length bytes. It covers 4 bytes here, and 2 + 4 + 2 = 8 is
    // the length in front.
    const uint16_t crc = Crc16Modbus(std::span(reply).subspan(2));
    reply.push_back(static_cast<uint8_t>(crc));
    reply.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(CheckFrame(reply), 1);
    // Byte 5 is under the checksum but outside the length field, so the answer is 0 and not -1.
    reply[5] ^= 1;
    EXPECT_EQ(CheckFrame(reply), 0);
}

TEST(RandomDraws, StayInTheirRanges) {
    SeedRandom(12345);
    bool sawKeyBounds[2] = {false, false};
    // 200000 draws over 254 keys give about 787 per key, so a missing 1 or 254 points to the range
    // and not to chance.
    for (int i = 0; i < 200000; ++i) {
        const uint8_t key = DrawKey();
        ASSERT_NE(key, 0);
        ASSERT_NE(key, 255);
        sawKeyBounds[0] |= key == 1;
        sawKeyBounds[1] |= key == 254;
        const uint16_t transaction = DrawTransaction();
        ASSERT_NE(transaction, 0);
        ASSERT_NE(transaction, 65535);
    }
    EXPECT_TRUE(sawKeyBounds[0] && sawKeyBounds[1]) << "every key value can be drawn";
}
