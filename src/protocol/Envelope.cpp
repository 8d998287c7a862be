/*
 * Computes and checks frame checksums with tables built at compile time, and draws keys and
 * transaction numbers from one shared generator. Seeding and drawing take the same mutex, so they
 * may run on different threads. Until SeedRandom is called, the engine runs from seed 1 and
 * repeats the same sequence in each run.
 */
#include "protocol/Envelope.h"

#include <array>
#include <mutex>
#include <random>

namespace {

// CRC-16/MODBUS as two 256-entry tables, high and low byte of the running
// value, indexed by the running low byte XORed with the data byte.
struct CrcTables {
    std::array<uint8_t, 256> high{};
    std::array<uint8_t, 256> low{};
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables.high[index] = static_cast<uint8_t>(crc >> 8);
        tables.low[index] = static_cast<uint8_t>(crc);
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

struct Generator {
    std::mutex lock;
    std::minstd_rand engine{1};
};

Generator& TheGenerator() {
    static Generator generator;
    return generator;
}

uint32_t NextRandom() {
    Generator& generator = TheGenerator();
    std::lock_guard guard(generator.lock);
    return static_cast<uint32_t>(generator.engine());
}

} // namespace

uint16_t Crc16Modbus(std::span<const uint8_t> bytes) {
    const size_t count = bytes.size() & 0xFFFF;
    uint8_t high = 0xFF;
    uint8_t low = 0xFF;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t index = low ^ bytes[i];
        // The old high byte moves down into the low byte, so low must be computed before high is
        // overwritten.
        low = high ^ kCrcTables.low[index];
        high = kCrcTables.high[index];
    }
    return static_cast<uint16_t>(high << 8 | low);
}

int CheckFrame(std::span<const uint8_t> frame) {
    if (frame.size() < 2)
        return -1;
    const size_t announced = static_cast<size_t>(frame[0]) << 8 | frame[1];
    if (announced < 4 || announced > frame.size())
        return -1;
    // Leaves out the 2-byte length field and the 2 checksum bytes: with announced 8 the CRC covers
    // offsets 2 to 5 and is compared with offsets 6 and 7.
    const uint16_t crc = Crc16Modbus(frame.subspan(2, announced - 4));
    const bool right = frame[announced - 2] == static_cast<uint8_t>(crc) &&
                       frame[announced - 1] == static_cast<uint8_t>(crc >> 8);
    return right ? 1 : 0;
}

void SeedRandom(uint32_t seed) {
    Generator& generator = TheGenerator();
    std::lock_guard guard(generator.lock);
    generator.engine.seed(seed);
}

uint8_t DrawKey() {
    // Key 0 is left out because XOR with it would send the frame unchanged.
    return static_cast<uint8_t>(NextRandom() % 254 + 1);
}

uint16_t DrawTransaction() {
    // Leaves out 0, which BuildSearch refuses, and 0xFFFF, which a default-constructed
    // CDeviceManager carries.
    return static_cast<uint16_t>(NextRandom() % 65534 + 1);
}
