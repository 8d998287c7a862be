#pragma once
// Dialog template IDs and control IDs. The numbers are what the windows, the
// translation walk (IDs 0 to 10000) and the data exchange rely on; several
// templates reuse a number for different controls, so names carry the window.

#include <array>

// Command IDs of the platform's standard buttons.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
};

enum : int {
    IDD_NETWORK_SEARCH = 102,
    IDD_NETCARD_SELECT = 135,
    IDD_ETHERNET_FULL = 1648,
    IDD_CONFIG = 4754,
    IDD_SET_PASSWORD = 4756,
    IDD_LOGIN = 4757,
    IDD_CONFIG_Q7 = 4758,
    IDD_ETHERNET_COMPACT = 4797,
};

// Network Search.
enum : int {
    IDC_SEARCH = 1572,
    IDC_SEARCH_PROGRESS = 1000,
    IDC_NETCARD_SELECT = 7025,
    IDC_DEVICE_LIST = 1379,
};

// NetCard Select.
enum : int {
    IDC_NETCARD_NAME_LABEL = 7000,
    IDC_NETCARD_ADAPTERS = 1006,
};

// Login.
enum : int {
    IDC_LOGIN_USER_LABEL = 7000,
    IDC_LOGIN_USER = 1440,
    IDC_LOGIN_PASSWORD_LABEL = 7001,
    IDC_LOGIN_PASSWORD = 1441,
};

// Set Password page.
enum : int {
    IDC_OLD_NAME_LABEL = 7000,
    IDC_OLD_NAME = 1440,
    IDC_OLD_PASSWORD_LABEL = 7001,
    IDC_OLD_PASSWORD = 1441,
    IDC_NEW_NAME_LABEL = 7002,
    IDC_NEW_NAME = 1443,
    IDC_NEW_PASSWORD_LABEL = 7003,
    IDC_NEW_PASSWORD = 1451,
};

// Configuration windows.
enum : int {
    IDC_CONFIG_TREE = 1056,
};

// Both Ethernet pages.
enum : int {
    IDC_ETH_IP = 1156,
    IDC_ETH_MASK = 1008,
    IDC_ETH_GATEWAY = 1009,
    IDC_ETH_DHCP = 1319,
    IDC_ETH_PROTOCOL = 1183,
    IDC_ETH_READ = 1649,
    IDC_ETH_WRITE = 5160,
};

// Ethernet page, full variant. The labels have IDs so that they are
// translated and so that the enable rules can grey them with their fields.
enum : int {
    IDC_FULL_WEB_PORT = 1007,
    IDC_FULL_WEB_SERVER = 1084,
    IDC_FULL_MAC = 1118,
    IDC_FULL_TCP_PORT = 1111,
    IDC_FULL_TCP_KEEP_ALIVE = 1019,
    IDC_FULL_TCP_ENABLE = 1462,
    IDC_FULL_TCP_MAX_CLIENTS = 1227,
    IDC_FULL_TCP_TIMEOUT = 1022,
    IDC_FULL_UDP_PORT = 1112,
    IDC_FULL_UDP_ENABLE = 1397,
    IDC_FULL_UDP_TIMEOUT = 1024,

    IDC_FULL_LOCAL_GROUP = 7100,
    IDC_FULL_TCP_GROUP = 7101,
    IDC_FULL_UDP_GROUP = 7102,
    IDC_FULL_TARGET_GROUP = 7103,
    IDC_FULL_IP_LABEL = 7110,
    IDC_FULL_MASK_LABEL = 7111,
    IDC_FULL_GATEWAY_LABEL = 7112,
    IDC_FULL_WEB_PORT_LABEL = 7113,
    IDC_FULL_DHCP_LABEL = 7114,
    IDC_FULL_PROTOCOL_LABEL = 7115,
    IDC_FULL_WEB_SERVER_LABEL = 7116,
    IDC_FULL_MAC_LABEL = 7117,
    IDC_FULL_TCP_PORT_LABEL = 7120,
    IDC_FULL_TCP_KEEP_ALIVE_LABEL = 7121,
    IDC_FULL_TCP_KEEP_ALIVE_UNIT = 7122,
    IDC_FULL_TCP_MAX_CLIENTS_LABEL = 7123,
    IDC_FULL_TCP_TIMEOUT_LABEL = 7124,
    IDC_FULL_TCP_TIMEOUT_UNIT = 7125,
    IDC_FULL_UDP_PORT_LABEL = 7130,
    IDC_FULL_UDP_TIMEOUT_LABEL = 7131,
    IDC_FULL_UDP_TIMEOUT_UNIT = 7132,
    IDC_FULL_TARGET_IP_HEADING = 7140,
    IDC_FULL_TARGET_PORT_HEADING = 7141,
    IDC_FULL_TARGET_KEEP_ALIVE_HEADING = 7142,
    IDC_FULL_TARGET_TYPE_HEADING = 7143,
    IDC_FULL_TARGET_TIMEOUT_HEADING = 7144,
    IDC_FULL_RESET_PLC = 7190, // hidden, no function
    IDC_FULL_EXIT = 7191,      // hidden default button, no function
};

// Targets 1 to 8 of the full variant, by row.
inline constexpr std::array<int, 8> kFullTargetEnableIds{1302, 1303, 1304, 1305,
                                                         1306, 1307, 1308, 1309};
inline constexpr std::array<int, 8> kFullTargetIpIds{1640, 1641, 1642, 1643,
                                                     1644, 1645, 1646, 1647};
inline constexpr std::array<int, 8> kFullTargetPortIds{1040, 1279, 10007, 10025,
                                                       1283, 1223, 1228,  1233};
inline constexpr std::array<int, 8> kFullTargetKeepAliveIds{1278, 1280, 1281, 1282,
                                                            1660, 1412, 1003, 1090};
inline constexpr std::array<int, 8> kFullTargetTypeIds{1437, 1440, 1443, 1446,
                                                       1449, 1452, 1455, 1458};
inline constexpr std::array<int, 8> kFullTargetTimeoutIds{1001, 1002, 1004, 1005,
                                                          1015, 1018, 1017, 1020};
// The "S" after each target's keep-alive and timeout field.
inline constexpr std::array<int, 8> kFullTargetKeepAliveUnitIds{7150, 7151, 7152, 7153,
                                                                7154, 7155, 7156, 7157};
inline constexpr std::array<int, 8> kFullTargetTimeoutUnitIds{7160, 7161, 7162, 7163,
                                                              7164, 7165, 7166, 7167};

// Ethernet page, compact variant.
enum : int {
    IDC_COMPACT_KEEP_ALIVE = 1019,
    IDC_COMPACT_TIMEOUT = 1022,
    IDC_COMPACT_SOCKET1_MODE = 1440,
    IDC_COMPACT_SOCKET1_PORT = 1111,
    IDC_COMPACT_SOCKET1_PROTOCOL = 1443,
    IDC_COMPACT_SOCKET2_ENABLE = 1302,
    IDC_COMPACT_SOCKET2_MODE = 1446,
    IDC_COMPACT_SOCKET2_SOURCE_PORT = 1040,
    IDC_COMPACT_SOCKET2_DEST_PORT = 1278,
    IDC_COMPACT_SOCKET2_DEST_IP = 1640,
    IDC_COMPACT_SOCKET2_PROTOCOL = 1437,

    IDC_COMPACT_LOCAL_GROUP = 7200,
    IDC_COMPACT_SOCKET1_GROUP = 7201,
    IDC_COMPACT_SOCKET2_GROUP = 7202,
    IDC_COMPACT_IP_LABEL = 7210,
    IDC_COMPACT_MASK_LABEL = 7211,
    IDC_COMPACT_GATEWAY_LABEL = 7212,
    IDC_COMPACT_DHCP_LABEL = 7213,
    IDC_COMPACT_PROTOCOL_LABEL = 7214,
    IDC_COMPACT_KEEP_ALIVE_LABEL = 7215,
    IDC_COMPACT_KEEP_ALIVE_UNIT = 7216,
    IDC_COMPACT_TIMEOUT_LABEL = 7217,
    IDC_COMPACT_TIMEOUT_UNIT = 7218,
    IDC_COMPACT_SOCKET1_MODE_LABEL = 7220,
    IDC_COMPACT_SOCKET1_PORT_LABEL = 7221,
    IDC_COMPACT_SOCKET1_PROTOCOL_LABEL = 7222,
    IDC_COMPACT_SOCKET2_MODE_LABEL = 7230,
    IDC_COMPACT_SOCKET2_SOURCE_PORT_LABEL = 7231,
    IDC_COMPACT_SOCKET2_DEST_PORT_LABEL = 7232,
    IDC_COMPACT_SOCKET2_DEST_IP_LABEL = 7233,
    IDC_COMPACT_SOCKET2_PROTOCOL_LABEL = 7234,
    IDC_COMPACT_RESET_PLC = 7290, // hidden, no function
    IDC_COMPACT_EXIT = 7291,      // hidden default button, no function
};

// Control class names that the templates ask for; the windows plug the
// classes in (a window that does not gets the standard control).
inline constexpr const char* kClassTextProgress = "CTextProgressCtrl";
inline constexpr const char* kClassNumEdit = "CNumEdit2";
inline constexpr const char* kClassMaskedEdit = "CMaskedEdit";
