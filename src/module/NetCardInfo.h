#pragma once
// The adapter record exchanged with the adapter probe library's
// GetNetCardInfo: 444 bytes, the caller passes an array of 100.

#include <cstdint>

struct NETCARDINFO {
    char16_t description[200]; // wide text ending with a zero character
    char secondText[20];       // passed along, not used
    char address[20];          // dotted IPv4 text, zero-terminated
    int32_t flag;              // set to 1 before the call
};
static_assert(sizeof(NETCARDINFO) == 444);

inline constexpr int kNetCardRecordCount = 100;

// GetNetCardInfo(records): above 0 when the records hold at least one adapter.
extern "C" {
using GetNetCardInfoFunction = int (*)(NETCARDINFO* records);
}
