// corvian search: every controller that answers, as a table, JSON or CSV.

#include "CommandSupport.h"
#include "Commands.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "SearchProgress.h"
#include "util/WireText.h"

#include <unistd.h>

#include <iostream>

// The observer points back at progress, which must therefore live through the whole Search call.
// Its destructor ends the drawn line on return, before the caller prints any result.
std::vector<DeviceInfo> SearchPlant(CControllerLink& link, const CommonOptions& common) {
    CSearchProgress progress(STDERR_FILENO);
    return link.Search(OemCode(common), {}, progress.Observer());
}

// A link that does not open ends the command with OpenLink's code. A search that nobody answers
// still counts as done: JSON prints an empty array, CSV and the table only their headings.
int RunSearch(const CommonOptions& common, OutputFormat format) {
    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const std::vector<DeviceInfo> devices = SearchPlant(link, common);
    switch (format) {
    case OutputFormat::Json: {
        nlohmann::json list = nlohmann::json::array();
        // Numbered from 1, as in the other two formats.
        for (size_t i = 0; i < devices.size(); ++i)
            list.push_back(DeviceJson(devices[i], static_cast<int>(i + 1)));
        PrintJson(list);
        break;
    }
    case OutputFormat::Csv:
        std::cout << "index,name,name_hex,ip,mac,cpuId,cpu_id_hex,family\n";
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceInfo& d = devices[i];
            // Name and CPU ID appear twice: as display text, passed through CsvField, and as hex
            // of the raw bytes.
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
            std::cout << Padded(std::to_string(i + 1), 6) << Padded(DisplayText(d.name), 16)
                      << Padded(FormatAddress(d.address), 16) << Padded(FormatMac(d.mac), 18)
                      << Padded(DescribeCpuId(d.cpuId), 26) << FamilyText(d) << "\n";
        }
        // The count goes to standard error, so standard output holds nothing but the table.
        std::cerr << devices.size() << (devices.size() == 1 ? " controller" : " controllers")
                  << " answered\n";
        break;
    }
    return kExitDone;
}
