#include "config/EthernetChecks.h"

#include <gtest/gtest.h>

namespace {

struct MacCase {
    const char* text;
    MacTextCheck expected;
    MacBytes mac;
};

TEST(EthernetChecks, MacText) {
    const MacCase cases[] = {
        {"02-1A-2B-3C-4D-5E", MacTextCheck::Ok, {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"02-1a-2b-3c-4d-5e", MacTextCheck::Ok, {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        // Empty pieces between separators do not count.
        {"02--1A-2B-3C-4D-5E", MacTextCheck::Ok, {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        // A longer piece keeps the low byte of its number; digits stop at the first other
        // character.
        {"123-1A-2B-3C-4D-5Ez", MacTextCheck::Ok, {0x23, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {"", MacTextCheck::Empty, {}},
        {"00-1A-2B-3C-4D-5E", MacTextCheck::Malformed, {}}, // a zero byte
        {"02-1A-2B-3C-4D-00", MacTextCheck::Malformed, {}},
        {"02-1A-2B", MacTextCheck::Malformed, {}}, // partly typed
        {"02-1A-2B-3C-4D-5E-6F", MacTextCheck::Malformed, {}},
        {"02-1A-2B-3C-4D-5", MacTextCheck::Malformed, {}}, // a piece too short
        {"021A2B3C4D5E", MacTextCheck::Malformed, {}},     // no separator at all
        {"02:1A:2B:3C:4D:5E", MacTextCheck::Malformed, {}},
        {"GG-1A-2B-3C-4D-5E", MacTextCheck::Malformed, {}}, // no digits: byte 0
    };
    for (const MacCase& c : cases) {
        MacBytes mac{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        EXPECT_EQ(ParseMacText(c.text, mac), c.expected) << c.text;
        if (c.expected == MacTextCheck::Ok)
            EXPECT_EQ(mac, c.mac) << c.text;
        else
            EXPECT_EQ(mac, (MacBytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}))
                << "untouched: " << c.text;
    }
}

TEST(EthernetChecks, ServerPorts) {
    EXPECT_EQ(CheckServerPorts(8000, 8001), ServerPortCheck::TcpPortUsedInternally);
    // 8001 is refused before the equality is looked at.
    EXPECT_EQ(CheckServerPorts(8001, 8001), ServerPortCheck::TcpPortUsedInternally);
    EXPECT_EQ(CheckServerPorts(8002, 8002), ServerPortCheck::TcpPortEqualsWebPort);
    EXPECT_EQ(CheckServerPorts(8000, 8002), ServerPortCheck::Ok);
    EXPECT_EQ(CheckServerPorts(8001, 8002), ServerPortCheck::Ok);
}

} // namespace
