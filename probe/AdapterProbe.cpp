// GetNetCardInfo: the computer's IPv4 adapters, one record each, in the
// order the system lists them. The description is the interface name.

#include "module/NetCardInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>

namespace {

void FillRecord(NETCARDINFO& record, const char* name, const in_addr& address) {
    // The limit counts elements, not bytes, and leaves one for the terminating zero. A longer name
    // is cut.
    const size_t limit = sizeof record.description / sizeof record.description[0] - 1;
    size_t i = 0;
    // Interface names are ASCII.
    for (; name[i] != '\0' && i < limit; ++i)
        record.description[i] = static_cast<unsigned char>(name[i]);
    record.description[i] = 0;
    inet_ntop(AF_INET, &address, record.address, sizeof record.address);
}

} // namespace

// The caller provides room for kNetCardRecordCount records. Only the returned number of them is
// filled; 0 also covers a null pointer and a failed listing.
extern "C" __attribute__((visibility("default"))) int GetNetCardInfo(NETCARDINFO* records) {
    if (!records)
        return 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    // Frees the whole list on return; the walk below uses plain pointers into it.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    int count = 0;
    for (const ifaddrs* entry = list; entry && count < kNetCardRecordCount;
         entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test comes first. An
        // interface with two IPv4 addresses gives two records.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        FillRecord(records[count], entry->ifa_name, address->sin_addr);
        ++count;
    }
    return count;
}
