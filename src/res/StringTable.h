#pragma once
// The module's built-in English texts by string-table ID. Every text the
// module shows starts here and is then looked up in the translation table.

enum : unsigned {
    IDS_SOCKET_INIT_FAILED = 101,
    IDS_REBOOT_QUESTION = 102,
    IDS_ETHERNET_CONFIG = 103,
    IDS_SET_PASSWORD = 104,
    IDS_COLUMN_INDEX = 105,
    IDS_COLUMN_DEVICE_NAME = 106,
    IDS_COLUMN_IP_ADDRESS = 107,
    IDS_COLUMN_MAC_ADDRESS = 108,
    IDS_COLUMN_CPU_ID = 109,
    IDS_SELECT_DEVICE_LOGIN = 110,
    IDS_CREATE_OBJECT_ERROR = 111,
    IDS_USERNAME_ERROR = 112,
    IDS_PASSWORD_ERROR = 113,
    IDS_OTHER_ERROR = 114,
    IDS_UNKNOWN_ERROR = 115,
    IDS_SAVE_PARAM_SUCCESS = 116,
    IDS_SAVE_PARAM_FAILED = 117,
    IDS_SAVE_PARAM_UNKNOWN = 118,
    IDS_SELECT_DEVICE_OPERATE = 119,
    IDS_MAC_ADDRESS_ERROR = 120,
    IDS_CHECKSUM_ERROR = 121,
    IDS_PORT_USED_INTERNALLY = 122, // "%s" takes the port number
    IDS_TCP_WEB_PORT_SAME = 123,
    IDS_GBK_REFUSED = 124,        // "%s" takes the character
    IDS_GBK_REFUSED_HIDDEN = 125, // the same in a field that hides what is typed
    IDS_TEXT_TOO_LONG = 126,      // "%s" takes the field's label
    IDS_REQUEST_TOO_LONG = 127,
    IDS_LOGIN_ENDED = 128,
    // What a write refuses and asks; "%s" takes a field's caption.
    IDS_FIELD_HOLDS_NO_NUMBER = 130,
    IDS_ADDRESS_RESERVED = 131,
    IDS_ADDRESS_NETWORK_OR_BROADCAST = 132,
    IDS_MASK_NOT_CONTIGUOUS = 133,
    IDS_MASK_ZERO = 134,
    IDS_GATEWAY_NOT_HOST = 135,
    IDS_GATEWAY_OUTSIDE_SUBNET = 136,
    IDS_TARGET_NOT_UNICAST = 137,
    IDS_WRITE_UNREAD_VALUES = 138,
    IDS_TARGET_ROW = 139, // "%d" takes the target's number, 1 to 8
    // One exchange at a time, and what a late or missing answer leaves.
    IDS_LOGIN_UNDER_WAY = 140, // "%s" takes the controller
    IDS_LOGIN_NO_ANSWER = 141, // "%s" takes the controller
    IDS_PASSWORD_UNDER_WAY = 142,
    IDS_PASSWORD_LATE_RESULT = 143, // the change's new user, then its result
    IDS_PASSWORD_NO_ANSWER = 144,   // "%s" takes the change's new user
    IDS_WRITE_IN_DOUBT = 145,
    IDS_WRITE_CANCELLED_BY_ANSWER = 146,
    IDS_READBACK_DIFFERS = 147, // "%s" takes the fields' captions
    IDS_READ_UNDER_WAY = 148,
    IDS_WRITE_UNDER_WAY = 149,
    // "%s" the caption, "%d" "%d" the range, "%s" the field's text.
    IDS_FIELD_NOT_WHOLE_NUMBER = 160,
    IDS_ADDRESS_PART_EMPTY = 161,
    IDS_MASK_CUTS_OFF = 162,
    IDS_GATEWAY_IS_OWN_ADDRESS = 163,
    IDS_TARGET_NETWORK_OR_BROADCAST = 164,
    IDS_TARGET_IS_OWN_ADDRESS = 165,
    // A protocol byte the list has no entry for; "%d" takes the byte.
    IDS_PROTOCOL_UNKNOWN = 166,
    // "%s" the character, then "%s" the field's name.
    IDS_GBK_REFUSED_IN_FIELD = 167,
    // "%s" the field's name, in a field that hides what is typed.
    IDS_GBK_REFUSED_HIDDEN_IN_FIELD = 168,
    // The edit controls' context menus; "&" marks the access key. Their English
    // is exactly what Qt's line edit asks to have translated.
    IDS_MENU_UNDO = 200,
    IDS_MENU_REDO = 201,
    IDS_MENU_CUT = 202,
    IDS_MENU_COPY = 203,
    IDS_MENU_PASTE = 204,
    IDS_MENU_DELETE = 205,
    IDS_MENU_SELECT_ALL = 206,
};

// The built-in text of an ID, or nullptr when the table has none.
const char* LoadBuiltinString(unsigned id);
