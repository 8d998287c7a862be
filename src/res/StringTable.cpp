#include "res/StringTable.h"

#include <array>

namespace {

struct StringTableEntry {
    unsigned id;
    const char* text;
};

constexpr std::array<StringTableEntry, 23> kStringTable{{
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
}};

} // namespace

const char* LoadBuiltinString(unsigned id) {
    for (const StringTableEntry& entry : kStringTable) {
        if (entry.id == id) {
            return entry.text;
        }
    }
    return nullptr;
}
