#include "res/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(StringTable, HoldsExactlyTheBuiltinTexts) {
    // The placeholders are part of what is pinned: the code that formats a text passes arguments
    // to match them, so a %s lost or added here would no longer fit its caller.
    const std::vector<std::pair<unsigned, std::string>> expected{
        {101, "Windows socket initialization failed."},
        {102, "Do you want to reboot the system ?"},
        {103, "Ethernet config"},
        {104, "Set Password"},
        {105, "Index"},
        {106, "DeviceName"},
        {107, "IP Address"},
        {108, "MAC Address"},
        {109, "CPU ID"},
        {110, "Please select device you want to login"},
        {111, "Create Object Error!"},
        {112, "Username Error!"},
        {113, "Password Error!"},
        {114, "Other Error!"},
        {115, "Unknown Error!"},
        {116, "Save Param Success"},
        {117, "Save Param failed"},
        {118, "Save Param unknown error"},
        {119, "Please select device you want to operate."},
        {120, "MAC address ERROR!"},
        {121, "Checksum ERROR!"},
        {122, "The port: %s is used by PLC internally, please change to another!"},
        {123, "The TCP port and the WEB port must not be the same, otherwise the PLC will not "
              "work!"},
        {124, "The character \"%s\" cannot be sent to the controller: its code page (GBK) has "
              "no such character. Nothing was sent."},
        {125, "A character of the password cannot be sent to the controller: its code page (GBK) "
              "has no such character. Nothing was sent."},
        {126, "%s: the text is longer than 255 bytes in the controller's code page (GBK) and "
              "cannot be sent. Nothing was sent."},
        {127, "The request is too long for one datagram to the controller. Nothing was sent."},
        {128, "The controller no longer holds this login. Close the configuration window and log "
              "in again."},
        {200, "&Undo"},
        {201, "&Redo"},
        {202, "Cu&t"},
        {203, "&Copy"},
        {204, "&Paste"},
        {205, "Delete"},
        {206, "Select All"},
    };
    for (const auto& [id, text] : expected) {
        const char* builtin = LoadBuiltinString(id);
        // A null pointer must end the test here, since the comparison below would read through it.
        ASSERT_NE(builtin, nullptr) << id;
        // The right side is a std::string, so this compares the characters and not the addresses.
        EXPECT_EQ(builtin, text) << id;
    }
    // The probes sit at the edges of the two blocks: 100 and 129 around 101 to 128, and 199 and
    // 207 around 200 to 206. Zero and the largest unsigned value cover the ends of the range.
    for (unsigned id : {0u, 1u, 100u, 129u, 199u, 207u, 4757u, 0xFFFFFFFFu}) {
        EXPECT_EQ(LoadBuiltinString(id), nullptr) << id;
    }
}

// The texts of the Ethernet pages' write: its refusals and its question.
TEST(StringTable, HoldsTheWriteTexts) {
    const std::vector<std::pair<unsigned, std::string>> expected{
        {130, "The field \"%s\" holds no number. Please enter one."},
        {131, "The address in \"%s\" lies in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or "
              "240.0.0.0/4: the controller could not be reached at it."},
        {132, "The address in \"%s\" is the network or broadcast address of its subnet mask: "
              "the controller could not be reached at it."},
        {133, "The mask in \"%s\" is not contiguous: its ones must come first, as in "
              "255.255.255.0."},
        {134, "The mask in \"%s\" is 0.0.0.0, which is no subnet mask."},
        {135, "The address in \"%s\" is no host address. For no gateway, give 0.0.0.0."},
        {136, "The address in \"%s\" lies outside the local subnet. For no gateway, give "
              "0.0.0.0."},
        {137, "The address in \"%s\" is not that of a single host, and the connection is "
              "enabled."},
        {138, "The values shown were not read from the controller. Do you want to write them "
              "all the same?"},
        {139, "Target %d"},
        {140, "A login to %s is under way. Please wait for its answer."},
        {141, "The controller %s did not answer the login."},
        {145, "A request got no answer in time: the controller may hold the old values or the "
              "ones written. Do you want to write the values shown all the same?"},
        {147, "The controller holds other values than were written, in: %s"},
    };
    for (const auto& [id, text] : expected) {
        const char* builtin = LoadBuiltinString(id);
        ASSERT_NE(builtin, nullptr) << id;
        EXPECT_EQ(builtin, text) << id;
    }
    for (unsigned id = 150; id <= 159; ++id)
        EXPECT_EQ(LoadBuiltinString(id), nullptr) << id;
}

// A constant with a wrong number would still compile and might still find a text, just another
// one; this ties the name to the wording.
TEST(StringTable, NamedIdsMatchTheirTexts) {
    // Both sides are plain character pointers, so EXPECT_STREQ is needed to compare the contents.
    // It also reports a null pointer as a mismatch.
    EXPECT_STREQ(LoadBuiltinString(IDS_SOCKET_INIT_FAILED),
                 "Windows socket initialization failed.");
    EXPECT_STREQ(LoadBuiltinString(IDS_COLUMN_INDEX), "Index");
    EXPECT_STREQ(LoadBuiltinString(IDS_COLUMN_CPU_ID), "CPU ID");
    EXPECT_STREQ(LoadBuiltinString(IDS_SAVE_PARAM_UNKNOWN), "Save Param unknown error");
    EXPECT_STREQ(LoadBuiltinString(IDS_TCP_WEB_PORT_SAME),
                 "The TCP port and the WEB port must not be the same, otherwise the PLC will not "
                 "work!");
}

} // namespace
