#include "res/StringTable.h"

#include <array>

namespace {

// One row of the table. The text is a string literal, so it lives as long as the module and nobody
// frees it.
struct StringTableEntry {
    unsigned id;
    const char* text;
};

constexpr std::array<StringTableEntry, 64> kStringTable{{
    {IDS_SOCKET_INIT_FAILED, "Windows socket initialization failed."},
    {IDS_REBOOT_QUESTION, "Do you want to reboot the system ?"},
    {IDS_ETHERNET_CONFIG, "Ethernet config"},
    {IDS_SET_PASSWORD, "Set Password"},
    {IDS_COLUMN_INDEX, "Index"},
    {IDS_COLUMN_DEVICE_NAME, "DeviceName"},
    {IDS_COLUMN_IP_ADDRESS, "IP Address"},
    {IDS_COLUMN_MAC_ADDRESS, "MAC Address"},
    {IDS_COLUMN_CPU_ID, "CPU ID"},
    {IDS_SELECT_DEVICE_LOGIN, "Please select device you want to login"},
    {IDS_CREATE_OBJECT_ERROR, "Create Object Error!"},
    {IDS_USERNAME_ERROR, "Username Error!"},
    {IDS_PASSWORD_ERROR, "Password Error!"},
    {IDS_OTHER_ERROR, "Other Error!"},
    {IDS_UNKNOWN_ERROR, "Unknown Error!"},
    {IDS_SAVE_PARAM_SUCCESS, "Save Param Success"},
    {IDS_SAVE_PARAM_FAILED, "Save Param failed"},
    {IDS_SAVE_PARAM_UNKNOWN, "Save Param unknown error"},
    {IDS_SELECT_DEVICE_OPERATE, "Please select device you want to operate."},
    {IDS_MAC_ADDRESS_ERROR, "MAC address ERROR!"},
    {IDS_CHECKSUM_ERROR, "Checksum ERROR!"},
    {IDS_PORT_USED_INTERNALLY, "The port: %s is used by PLC internally, please change to another!"},
    {IDS_TCP_WEB_PORT_SAME,
     "The TCP port and the WEB port must not be the same, otherwise the PLC will not work!"},
    {IDS_FIELD_HOLDS_NO_NUMBER, "The field \"%s\" holds no number. Please enter one."},
    {IDS_ADDRESS_RESERVED,
     "The address in \"%s\" lies in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4: the "
     "controller could not be reached at it."},
    {IDS_ADDRESS_NETWORK_OR_BROADCAST,
     "The address in \"%s\" is the network or broadcast address of its subnet mask: the "
     "controller could not be reached at it."},
    {IDS_MASK_NOT_CONTIGUOUS,
     "The mask in \"%s\" is not contiguous: its ones must come first, as in 255.255.255.0."},
    {IDS_MASK_ZERO, "The mask in \"%s\" is 0.0.0.0, which is no subnet mask."},
    {IDS_GATEWAY_NOT_HOST,
     "The address in \"%s\" is no host address. For no gateway, give 0.0.0.0."},
    {IDS_GATEWAY_OUTSIDE_SUBNET,
     "The address in \"%s\" lies outside the local subnet. For no gateway, give 0.0.0.0."},
    {IDS_TARGET_NOT_UNICAST,
     "The address in \"%s\" is not that of a single host, and the connection is enabled."},
    {IDS_WRITE_UNREAD_VALUES, "The values shown were not read from the controller. Do you want "
                              "to write them all the same?"},
    {IDS_TARGET_ROW, "Target %d"},
    {IDS_LOGIN_UNDER_WAY, "A login to %s is under way. Please wait for its answer."},
    {IDS_LOGIN_NO_ANSWER, "The controller %s did not answer the login."},
    {IDS_PASSWORD_UNDER_WAY, "A password change is under way. Please wait for its answer."},
    {IDS_PASSWORD_LATE_RESULT,
     "The answer to the earlier password change to the user \"%s\", which had timed out: %s"},
    {IDS_PASSWORD_NO_ANSWER,
     "No answer came to the password change to the user \"%s\". The controller may hold the "
     "old or the new user name and password."},
    {IDS_WRITE_IN_DOUBT,
     "A request got no answer in time: the controller may hold the old values or the ones "
     "written. Do you want to write the values shown all the same?"},
    {IDS_WRITE_CANCELLED_BY_ANSWER,
     "The controller's answer came while the question was open and changed what the page "
     "shows. Nothing was written: check the values and press Write again."},
    {IDS_READBACK_DIFFERS, "The controller holds other values than were written, in: %s"},
    {IDS_READ_UNDER_WAY, "A read is under way. Please wait for its answer."},
    {IDS_WRITE_UNDER_WAY, "A write is under way. Please wait for its answer."},
    {IDS_FIELD_NOT_WHOLE_NUMBER,
     "The field \"%s\" takes a whole number from %d to %d, but it holds "
     "\"%s\". Nothing was sent."},
    {IDS_ADDRESS_PART_EMPTY,
     "The address in \"%s\" has an empty part. Please fill in all four numbers."},
    {IDS_MASK_CUTS_OFF, "The mask in \"%s\" is 255.255.255.255 and no gateway is given: the "
                        "controller could reach no other host."},
    {IDS_GATEWAY_IS_OWN_ADDRESS, "The address in \"%s\" is the controller's own address. For no "
                                 "gateway, give 0.0.0.0."},
    {IDS_TARGET_NETWORK_OR_BROADCAST, "The address in \"%s\" is the network or broadcast address "
                                      "of the local subnet, and the connection is enabled."},
    {IDS_TARGET_IS_OWN_ADDRESS,
     "The address in \"%s\" is the controller's own address, and the connection is enabled."},
    {IDS_PROTOCOL_UNKNOWN, "unknown (%d)"},
    {IDS_GBK_REFUSED_IN_FIELD, "The character \"%s\" in \"%s\" cannot be sent to the controller: "
                               "its code page (GBK) has no such character. Nothing was sent."},
    {IDS_GBK_REFUSED_HIDDEN_IN_FIELD, "A character in \"%s\" cannot be sent to the controller: its "
                                      "code page (GBK) has no such character. Nothing was sent."},
    {IDS_GBK_REFUSED, "The character \"%s\" cannot be sent to the controller: its code page (GBK) "
                      "has no such character. Nothing was sent."},
    {IDS_GBK_REFUSED_HIDDEN, "A character of the password cannot be sent to the controller: its "
                             "code page (GBK) has no such character. Nothing was sent."},
    {IDS_TEXT_TOO_LONG, "%s: the text is longer than 255 bytes in the controller's code page "
                        "(GBK) and cannot be sent. Nothing was sent."},
    {IDS_REQUEST_TOO_LONG,
     "The request is too long for one datagram to the controller. Nothing was sent."},
    {IDS_LOGIN_ENDED, "The controller no longer holds this login. Close the configuration window "
                      "and log in again."},
    {IDS_MENU_UNDO, "&Undo"},
    {IDS_MENU_REDO, "&Redo"},
    {IDS_MENU_CUT, "Cu&t"},
    {IDS_MENU_COPY, "&Copy"},
    {IDS_MENU_PASTE, "&Paste"},
    {IDS_MENU_DELETE, "Delete"},
    {IDS_MENU_SELECT_ALL, "Select All"},
}};

} // namespace

// Scans linearly because the rows are not sorted by ID, so a binary search would miss some. For
// 139 it passes 32 rows and returns "Target %d" from the 33rd.
const char* LoadBuiltinString(unsigned id) {
    for (const StringTableEntry& entry : kStringTable) {
        // Should two rows carry the same ID, the earlier one wins.
        if (entry.id == id) {
            return entry.text;
        }
    }
    // Reached for the gaps in the numbering too, such as 129, so callers must be ready for a null
    // pointer.
    return nullptr;
}
