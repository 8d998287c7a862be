// Any page request through the pack and the transmit request builder.
#include "protocol/DeviceManager.h"

#include <array>

// Feeds the input to PackPageRequest and passes what it packs on to BuildTransmit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CDeviceManager manager(0x1234, "CPU001", 1);
    std::array<uint8_t, 512> pack{};
    int packLength = 0;
    if (manager.PackPageRequest({data, size}, pack, packLength) != 1)
        return 0;
    // Calling first() beyond the array is undefined behaviour, so the length must be checked
    // before it is used.
    if (packLength < 0 || static_cast<size_t>(packLength) > pack.size())
        __builtin_trap();
    std::array<uint8_t, 512> frame{};
    (void)manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    return 0;
}
