// Any page data a controller may return, decoded for both page layouts.
#include "config/EthernetParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EthernetParams full;
    (void)DecodePageReply({data, size}, full);
    EthernetParamsCompact compact;
    (void)DecodePageReply({data, size}, compact);
    return 0;
}
