#pragma once
// The one-byte OEM code derived from the factory name, and the three values
// the controllers' firmware knows.

#include <cstdint>
#include <string_view>

inline constexpr uint8_t kOemCodeTrv = 0x01;
inline constexpr uint8_t kOemCodeBlm = 0x02;
inline constexpr uint8_t kOemCodeDefault = 0x00;

// "TRV" and "BLM" compared without regard to the case of A to Z; every other
// name, the empty one included, gives the default code.
uint8_t OemCodeForFactory(std::string_view factory);
