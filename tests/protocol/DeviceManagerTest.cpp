/*
 * Pins the exact bytes of the requests CDeviceManager builds, and the cases in which it refuses to
 * build one. A manager is made with a transaction and usually a target, a Builder calls one of its
 * methods on an output buffer, and the Build helper trims the buffer to the returned length for
 * comparison. Page requests take two steps: PackPageRequest makes a pack with its own checksum,
 * which BuildTransmit then wraps in a frame. The last tests cover the OEM code in search requests,
 * whose source is shared by the process and has to be put back after use.
 */
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/OemCode.h"
#include "support/Bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using Builder = std::function<int(const CDeviceManager&, std::span<uint8_t>)>;

// Returns the frame cut to its real length, or an empty vector when the build was refused. The
// default of 100 bytes is too small for the long frames below, which pass 512.
std::vector<uint8_t> Build(const CDeviceManager& manager, const Builder& build,
                           size_t capacity = 100) {
    std::vector<uint8_t> out(capacity, 0);
    const int length = build(manager, out);
    if (length < 0)
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

// Frame with its checksum over bytes 2.. and the length field filled in.
std::vector<uint8_t> WithChecksum(std::vector<uint8_t> frame) {
    // The two length bytes are left out of the checksum, so the frame must already hold at least
    // those two. The checksum goes on low byte first, the reverse of the length and transaction
    // fields.
    const uint16_t crc = Crc16Modbus(std::span(frame).subspan(2));
    frame.push_back(static_cast<uint8_t>(crc));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

const Builder kLogout = [](const CDeviceManager& m, std::span<uint8_t> out) {
    return m.BuildLogoutReset(1, out);
};
const Builder kEmptyLogin = [](const CDeviceManager& m, std::span<uint8_t> out) {
    return m.GenLoginData("", "", out);
};
const Builder kSearch = [](const CDeviceManager& m, std::span<uint8_t> out) {
    return m.BuildSearch(out);
};

} // namespace

TEST(Requests, ByteVectorsOfTheWire) {
    const CDeviceManager manager(0x1234, "A1");
    // Length 9 counts what follows it: seven bytes plus the two of the checksum. After the 05 come
    // the transaction 12 34, the target as length 02 and "A1", and the argument 1.
    EXPECT_EQ(ToHex(Build(manager, kLogout)), "00 09 05 12 34 02 41 31 01 79 4A");
    // The two 00 bytes are the lengths of the empty user name and password; an empty text still
    // takes its length byte.
    EXPECT_EQ(ToHex(Build(manager, kEmptyLogin)), "00 0B 02 12 34 02 41 31 00 00 0A 55 90");

    // Read at run time, so the expected frame holds whichever OEM code is in force.
    const uint8_t oem = CurrentOemCode();
    EXPECT_EQ(Build(CDeviceManager(0x1234), kSearch),
              WithChecksum({0x00, 0x09, 0x01, 0x12, 0x34, oem, 0x00, 0x00, 0x00}));

    const std::vector<uint8_t> readRequest = {0x0D, 0x00, 0x21};
    const CDeviceManager transmitter(0x1234, "A1", 1);
    std::array<uint8_t, 512> pack{};
    int packLength = 0;
    ASSERT_EQ(transmitter.PackPageRequest(readRequest, pack, packLength), 1);
    const auto packed = std::span(pack).first(static_cast<size_t>(packLength));
    // The 04 counts the bytes between itself and the checksum: 00 21 80 00.
    EXPECT_EQ(ToHex(packed), "01 0D 00 04 00 21 80 00 9D 0D");
    const Builder transmit = [&](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.BuildTransmit(packed, out);
    };
    // The pack sits unchanged behind a two-byte length, 00 0A for its ten bytes. The frame thus
    // carries two checksums, the pack's 9D 0D and its own 5B 49.
    EXPECT_EQ(ToHex(Build(transmitter, transmit, 512)),
              "00 14 04 12 34 02 41 31 00 0A 01 0D 00 04 00 21 80 00 9D 0D 5B 49");
}

TEST(Requests, LoginAndSetPasswordCarryTheirTextsInOrder) {
    const CDeviceManager manager(0x0102, "CPU-7");
    const Builder login = [](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.GenLoginData("admin", "pw", out);
    };
    EXPECT_EQ(Build(manager, login),
              WithChecksum(Hex("00 15 02 01 02 05 43 50 55 2D 37 05 61 64 6D 69 6E 02 70 77 0A")));
    const Builder setPassword = [](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.BuildSetPassword("a", "b", "cd", "", out);
    };
    // The four texts follow the target in argument order, each behind its length; the empty fourth
    // one is the closing 00.
    EXPECT_EQ(Build(manager, setPassword),
              WithChecksum(Hex("00 13 03 01 02 05 43 50 55 2D 37 01 61 01 62 02 63 64 00")));
}

TEST(Requests, TextsAndBlocksTakeTheLowEightBitsOfTheirLength) {
    const std::string longTarget(300, 'x');
    const CDeviceManager manager(0x1234, longTarget);
    const std::vector<uint8_t> logout = Build(manager, kLogout);
    // 300 characters keep 300 - 256 = 44, and the text is cut to match its length byte, so a
    // reader of the frame stays in step. The 5 is the length field, the command byte and the
    // transaction.
    ASSERT_EQ(logout.size(), 5u + 1 + 44 + 1 + 2);
    EXPECT_EQ(logout[5], 0x2C);

    const std::vector<uint8_t> block(195, 0x5A);
    const Builder transmit = [&](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.BuildTransmit(block, out);
    };
    const std::vector<uint8_t> frame = Build(CDeviceManager(1, "A1"), transmit, 512);
    ASSERT_EQ(frame.size(), 5u + 3 + 2 + 195 + 2);
    // The block length starts at index 8, after the 5 leading bytes and the 3 of the target "A1".
    // It is stored high byte first: 195 is 00 C3.
    EXPECT_EQ(frame[8], 0x00);
    EXPECT_EQ(frame[9], 0xC3);
}

TEST(Requests, RefusedBuilds) {
    const Builder setPassword = [](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.BuildSetPassword("", "", "", "", out);
    };
    const Builder transmit = [](const CDeviceManager& m, std::span<uint8_t> out) {
        const uint8_t block[3] = {1, 2, 3};
        return m.BuildTransmit(block, out);
    };
    // Every request with a target is refused without one.
    for (const Builder& build : {kLogout, kEmptyLogin, setPassword, transmit}) {
        std::array<uint8_t, 100> out{};
        // Called directly and not through Build, which would turn the -1 into an empty vector. The
        // search is absent from this list because it needs no target.
        EXPECT_EQ(build(CDeviceManager(0x1234), out), -1);
    }
    // A search needs a transaction; the manager made without one uses FF FF.
    std::array<uint8_t, 100> out{};
    EXPECT_EQ(CDeviceManager(0).BuildSearch(out), -1);
    const std::vector<uint8_t> search = Build(CDeviceManager(), kSearch);
    ASSERT_EQ(search.size(), 11u);
    EXPECT_EQ(search[3], 0xFF);
    EXPECT_EQ(search[4], 0xFF);

    // A frame that does not fit is refused, one byte short or more.
    const CDeviceManager manager(0x1234, std::string(200, 'y'));
    for (const Builder& build : {kLogout, kEmptyLogin, kSearch}) {
        // Measured with ample room first; the same request must then succeed in exactly that many
        // bytes and fail with one fewer or with none.
        const size_t length = Build(manager, build, 512).size();
        ASSERT_GT(length, 0u);
        std::vector<uint8_t> exact(length), shorter(length - 1);
        EXPECT_EQ(build(manager, exact), static_cast<int>(length));
        EXPECT_EQ(build(manager, shorter), -1);
        EXPECT_EQ(build(manager, {}), -1);
    }
}

TEST(PackPageRequest, PacksByPageCommand) {
    const CDeviceManager manager(0x1234, "A1", 1);
    // The length starts at -7, a value no pack can have, so an untouched length is recognisable. A
    // refused request gives an empty vector.
    auto pack = [&](const std::vector<uint8_t>& request, size_t capacity = 512) {
        std::vector<uint8_t> out(capacity, 0);
        int length = -7;
        const int result = manager.PackPageRequest(request, out, length);
        out.resize(result == 1 ? static_cast<size_t>(length) : 0);
        return std::pair{result, out};
    };

    auto [selectResult, select] = pack({0x0D, 0x00, 0x35, 0x09});
    ASSERT_EQ(selectResult, 1);
    EXPECT_EQ(ToHex(std::span(select).first(9)), "01 0D 00 05 00 35 80 00 09");
    EXPECT_EQ(select.size(), 11u);

    // The request has 8 leading bytes, then blockSize + 2 bytes as announced in byte 4. The pack
    // keeps that data at offset 8 and adds a checksum: 8 + 185 + 2 = 195 bytes for a block of 183.
    for (size_t blockSize : {183u, 34u}) {
        std::vector<uint8_t> request(8 + blockSize + 2, 0x77);
        request[0] = 0x0D;
        request[1] = 0x00;
        request[2] = 0x20;
        request[3] = 0x00;
        request[4] = static_cast<uint8_t>(blockSize + 2);
        auto [result, packed] = pack(request);
        ASSERT_EQ(result, 1);
        ASSERT_EQ(packed.size(), blockSize + 2 + 10);
        // Data length plus the four bytes before it: 185 + 4 = 0xBD and 36 + 4 = 0x28.
        EXPECT_EQ(packed[3], blockSize == 183 ? 0xBD : 0x28);
        EXPECT_EQ(ToHex(std::span(packed).subspan(4, 4)), "00 20 80 00");
        EXPECT_TRUE(std::equal(request.begin() + 8, request.end(), packed.begin() + 8));
        // Unlike a frame's, the pack's checksum starts at its very first byte.
        const uint16_t crc = Crc16Modbus(std::span(packed).first(packed.size() - 2));
        EXPECT_EQ(packed[packed.size() - 2], static_cast<uint8_t>(crc));
        EXPECT_EQ(packed[packed.size() - 1], static_cast<uint8_t>(crc >> 8));
    }

    // Refusals leave the length untouched.
    struct Refusal {
        const char* why;
        std::vector<uint8_t> request;
        size_t capacity;
    } refusals[] = {
        {"unknown page command", {0x0D, 0x00, 0x22}, 512},
        {"request too short for its command", {0x0D, 0x00}, 512},
        {"select without its byte", {0x0D, 0x00, 0x35}, 512},
        {"write announcing more data than given",
         {0x0D, 0x00, 0x20, 0x00, 0x10, 0, 0, 0, 1, 2},
         512},
        {"pack does not fit", {0x0D, 0x00, 0x21}, 9},
    };
    // The write case announces 0x10 = 16 bytes but brings two after its leading eight. The last
    // case offers 9 bytes for the read request's pack of 10.
    for (const Refusal& r : refusals) {
        std::vector<uint8_t> out(r.capacity, 0);
        int length = -7;
        EXPECT_EQ(manager.PackPageRequest(r.request, out, length), 0) << r.why;
        EXPECT_EQ(length, -7) << r.why;
    }
}

TEST(OemCode, FactoryNamesWithoutCase) {
    // The three codes must differ, or the table below could not tell a match from the default.
    EXPECT_NE(kOemCodeTrv, kOemCodeBlm);
    EXPECT_NE(kOemCodeTrv, kOemCodeDefault);
    EXPECT_NE(kOemCodeBlm, kOemCodeDefault);
    struct Case {
        const char* name;
        uint8_t code;
    } cases[] = {
        {"TRV", kOemCodeTrv},      {"trv", kOemCodeTrv},    {"tRv", kOemCodeTrv},
        {"BLM", kOemCodeBlm},      {"blm", kOemCodeBlm},    {"", kOemCodeDefault},
        {"TRV ", kOemCodeDefault}, {"TR", kOemCodeDefault}, {"ACME", kOemCodeDefault},
    };
    // Only the whole name matches, in any case: a trailing space, a shortened name or an empty one
    // falls back to the default code.
    for (const Case& c : cases)
        EXPECT_EQ(OemCodeForFactory(c.name), c.code) << '"' << c.name << '"';
}

TEST(OemCode, SearchRequestTakesTheInstalledSource) {
    SetOemCodeSource([] { return kOemCodeBlm; });
    std::array<uint8_t, 100> out{};
    ASSERT_EQ(CDeviceManager(7).BuildSearch(out), 11);
    EXPECT_EQ(out[5], kOemCodeBlm);
    // Null brings back the default code and keeps the installed source from reaching later tests.
    // Byte 5 follows the length, command and transaction bytes.
    SetOemCodeSource(nullptr);
    ASSERT_EQ(CDeviceManager(7).BuildSearch(out), 11);
    EXPECT_EQ(out[5], kOemCodeDefault);
}
