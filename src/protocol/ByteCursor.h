#pragma once
// Bounded cursors over byte buffers: every put or get past the end is refused
// and remembered, so a builder or parser checks once at the end instead of at
// every field.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

class ByteWriter {
public:
    explicit ByteWriter(std::span<uint8_t> out, size_t start = 0) : m_out(out), m_pos(start) {
        if (start > out.size())
            m_overflow = true;
    }

    void Put8(uint8_t value) {
        if (Room(1))
            m_out[m_pos++] = value;
    }
    void Put16BE(uint16_t value) {
        Put8(static_cast<uint8_t>(value >> 8));
        Put8(static_cast<uint8_t>(value));
    }
    void Put16LE(uint16_t value) {
        Put8(static_cast<uint8_t>(value));
        Put8(static_cast<uint8_t>(value >> 8));
    }
    void Put32LE(uint32_t value) {
        Put16LE(static_cast<uint16_t>(value));
        Put16LE(static_cast<uint16_t>(value >> 16));
    }
    void PutBytes(std::span<const uint8_t> bytes) {
        if (Room(bytes.size())) {
            for (uint8_t b : bytes)
                m_out[m_pos++] = b;
        }
    }
    // A wire text: one length byte (the low 8 bits of the length), then as
    // many bytes as that byte says.
    void PutText(std::string_view text) {
        const auto count = static_cast<uint8_t>(text.size());
        Put8(count);
        PutBytes({reinterpret_cast<const uint8_t*>(text.data()), count});
    }
    void Skip(size_t count) {
        if (Room(count))
            m_pos += count;
    }

    size_t Position() const { return m_pos; }
    bool Overflowed() const { return m_overflow; }
    std::span<uint8_t> Written() const { return m_out.first(m_pos); }

private:
    bool Room(size_t count) {
        if (m_overflow || count > m_out.size() - m_pos) {
            m_overflow = true;
            return false;
        }
        return true;
    }

    std::span<uint8_t> m_out;
    size_t m_pos = 0;
    bool m_overflow = false;
};

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> in, size_t start = 0) : m_in(in), m_pos(start) {
        if (start > in.size())
            m_overrun = true;
    }

    uint8_t Get8() { return Room(1) ? m_in[m_pos++] : 0; }
    uint16_t Get16BE() {
        const uint16_t high = Get8();
        return static_cast<uint16_t>(high << 8 | Get8());
    }
    uint16_t Get16LE() {
        const uint16_t low = Get8();
        return static_cast<uint16_t>(low | Get8() << 8);
    }
    uint32_t Get32LE() {
        const uint32_t low = Get16LE();
        return low | static_cast<uint32_t>(Get16LE()) << 16;
    }
    // Returns the next count bytes, or an empty span (and the overrun mark)
    // when fewer remain.
    std::span<const uint8_t> GetBytes(size_t count) {
        if (!Room(count))
            return {};
        auto bytes = m_in.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }
    void Skip(size_t count) {
        if (Room(count))
            m_pos += count;
    }

    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_overrun ? 0 : m_in.size() - m_pos; }
    bool Overrun() const { return m_overrun; }

private:
    bool Room(size_t count) {
        if (m_overrun || count > m_in.size() - m_pos) {
            m_overrun = true;
            return false;
        }
        return true;
    }

    std::span<const uint8_t> m_in;
    size_t m_pos = 0;
    bool m_overrun = false;
};
