// corvian search: every controller that answers, as a table, JSON or CSV.
// Controllers that share an address (new ones all come with the same) are
// marked, and standard error says how many share each such address.

#include "CommandSupport.h"
#include "Commands.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Interrupt.h"
#include "JsonListPrinter.h"
#include "SearchProgress.h"
#include "util/WireText.h"

#include <unistd.h>

#include <iostream>
#include <set>

namespace {

// Lines of shared addresses said at most; a plant of many shared ones says
// how many more.
constexpr size_t kSharedLinesShown = 10;

} // namespace

std::vector<DeviceInfo> SearchPlant(CControllerLink& link, const CommonOptions& common,
                                    const std::function<bool()>& stop) {
    CSearchProgress progress(STDERR_FILENO);
    return link.Search(OemCode(common), SearchControl{{}, progress.Observer(), stop, false});
}

std::vector<DeviceInfo> SearchNamed(CControllerLink& link, const CommonOptions& common,
                                    const SearchFound& found, const std::function<bool()>& stop) {
    CSearchProgress progress(STDERR_FILENO);
    return link.Search(OemCode(common), SearchControl{found, progress.Observer(), stop, true});
}

int RunSearch(const CommonOptions& common, OutputFormat format) {
    // Ctrl-C ends the search at once, with what it listed so far.
    CInterruptHold interrupt;
    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const std::vector<DeviceInfo> devices =
        SearchPlant(link, common, [&] { return interrupt.Arrived(); });
    const std::vector<SharedAddress> shared = SharedAddresses(devices);
    std::set<std::array<uint8_t, 4>> sharedSet;
    for (const SharedAddress& each : shared)
        sharedSet.insert(each.address);
    const auto isShared = [&](const DeviceInfo& device) {
        return sharedSet.contains(device.address);
    };
    switch (format) {
    case OutputFormat::Json: {
        CJsonListPrinter list(std::cout);
        for (size_t i = 0; i < devices.size(); ++i) {
            nlohmann::json entry = DeviceJson(devices[i], static_cast<int>(i + 1));
            entry["sharedAddress"] = isShared(devices[i]);
            list.Add(entry);
        }
        list.Close();
        std::cout << "\n" << std::flush;
        break;
    }
    case OutputFormat::Csv:
        std::cout << "index,name,name_hex,ip,mac,cpuId,cpu_id_hex,family\n";
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceInfo& d = devices[i];
            std::cout << i + 1 << "," << CsvField(DisplayText(d.name)) << "," << HexBytes(d.name)
                      << "," << FormatAddress(d.address) << "," << FormatMac(d.mac) << ","
                      << CsvField(DisplayText(d.cpuId)) << "," << HexBytes(d.cpuId) << ","
                      << FamilyText(d) << "\n";
        }
        break;
    case OutputFormat::Table:
        std::cout << Padded("Index", 6) << Padded("DeviceName", 16) << Padded("IP Address", 16)
                  << Padded("MAC Address", 18) << Padded("CPU ID", 26) << "Family\n";
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceInfo& d = devices[i];
            const std::string address = FormatAddress(d.address) + (isShared(d) ? "*" : "");
            std::cout << Padded(std::to_string(i + 1), 6) << Padded(DisplayText(d.name), 16)
                      << Padded(address, 16) << Padded(FormatMac(d.mac), 18)
                      << Padded(DescribeCpuId(d.cpuId), 26) << FamilyText(d) << "\n";
        }
        std::cerr << devices.size() << (devices.size() == 1 ? " controller" : " controllers")
                  << " answered\n";
        break;
    }
    std::cout << std::flush;
    for (size_t i = 0; i < shared.size() && i < kSharedLinesShown; ++i)
        std::cerr << SharedAddressLine(shared[i]) << "\n";
    if (shared.size() > kSharedLinesShown)
        std::cerr << "and " << shared.size() - kSharedLinesShown
                  << " more addresses shared by more than one controller\n";
    if (!shared.empty() && format == OutputFormat::Table)
        std::cerr << "(* marks a shared address: corvian assign gives each controller its own)\n";
    if (link.SearchStopped()) {
        Complain("interrupted: the search ended early; those listed had answered");
        return kExitInterrupted;
    }
    return kExitDone;
}
