#pragma once
// Window message numbers. The custom messages start at the platform's first
// user message number; their values are part of how the windows talk to each
// other and are kept as the system has always numbered them.

inline constexpr unsigned WM_COMMAND = 0x0111; // first: the command ID
inline constexpr unsigned WM_USER = 0x0400;

inline constexpr unsigned UM_RECV_DATA = WM_USER + 401;    // 0x591
inline constexpr unsigned UM_NOP = WM_USER + 402;          // 0x592
inline constexpr unsigned UM_LOGIN = WM_USER + 403;        // 0x593
inline constexpr unsigned UM_SET_PASSWORD = WM_USER + 404; // 0x594
inline constexpr unsigned UM_TRANSMIT = WM_USER + 405;     // 0x595
inline constexpr unsigned UM_PAGE_REPLY = WM_USER + 406;   // 0x596
inline constexpr unsigned UM_PAGE_ERROR = WM_USER + 407;   // 0x597
inline constexpr unsigned UM_LOGOUT_RESET = WM_USER + 408; // 0x598
