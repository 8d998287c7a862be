// corvian export: the current settings of the answering controllers as a
// plan that apply takes back unchanged.

#include "CommandSupport.h"
#include "Commands.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Progress.h"
#include "Secrets.h"
#include "Session.h"

#include <algorithm>
#include <iostream>

using nlohmann::json;

namespace {

// One controller's entry in the plan. The family is kept with the values because both printers
// need it: one to choose columns, the other to convert values to JSON.
struct ExportedController {
    std::string cpuId; // as a plan gives it
    Family family;
    std::vector<FieldValue> values;
};

// The controllers to export: those named, in the order named, or every
// answering one. 0, or the exit code with the reason said.
int ChooseControllers(const ExportOptions& options, const std::vector<DeviceInfo>& found,
                      std::vector<const DeviceInfo*>& chosen, bool& missing) {
    // With no IDs named, an empty search result still returns kExitDone and leaves chosen empty.
    if (options.cpuIds.empty()) {
        for (const DeviceInfo& device : found)
            chosen.push_back(&device);
        return kExitDone;
    }
    for (const std::string& given : options.cpuIds) {
        const auto cpuId = ParseCpuIdArgument(given);
        if (!cpuId) {
            Complain("'" + given + "' is no CPU ID (text, or hex: and pairs of hex digits)");
            return kExitUsage;
        }
        // The first match wins when several controllers fit the same argument.
        const auto match = std::ranges::find_if(
            found, [&](const DeviceInfo& device) { return cpuId->Matches(device.cpuId); });
        if (match == found.end()) {
            Complain(given + ": no such controller answered the search");
            // A controller that did not answer does not stop the export: the rest are still
            // handled, and the flag turns the final exit code into kExitFailed. A malformed ID, by
            // contrast, ends the command at once.
            missing = true;
            continue;
        }
        // Points into found, so the caller must keep that vector alive and unchanged while it uses
        // chosen.
        chosen.push_back(&*match);
    }
    return kExitDone;
}

// Logs in, reads, logs out: "" and the values, or why not.
std::string ReadController(CControllerLink& link, const DeviceInfo& device, Family family,
                           const Credentials& credentials, ExportedController& out) {
    CSession session(link, device);
    if (std::string error = session.Login(credentials); !error.empty())
        return error;
    const ReadBlockResult read = session.Read(family);
    // Closed before the read result is looked at, so that a failed read also ends the session. A
    // problem while closing is only a note once the values are in hand; after a failed read, the
    // read error alone is returned.
    const std::string closed = session.Close(false);
    if (!read.values)
        return read.error;
    if (!closed.empty())
        Complain(Label(device) + ": note: " + closed);
    out = {CpuIdArgumentText(device.cpuId), family, read.values->Values()};
    return {};
}

// One CSV plan for both families: the full family's columns, then the
// compact family's own; a cell of the other family stays empty.
void PrintCsv(const std::vector<ExportedController>& controllers) {
    std::vector<std::string> columns;
    for (const Family family : {Family::Full, Family::Compact}) {
        const bool present = std::ranges::any_of(
            controllers, [&](const ExportedController& each) { return each.family == family; });
        if (!present)
            continue;
        // A name that both families have, such as ip or dhcp, gets one shared column, at the place
        // where the full family put it.
        for (const FieldInfo& info : FieldsOf(family)) {
            if (std::ranges::find(columns, info.name) == columns.end())
                columns.push_back(info.name);
        }
    }
    std::cout << "cpuId";
    for (const std::string& column : columns)
        std::cout << "," << column;
    std::cout << "\n";
    for (const ExportedController& controller : controllers) {
        std::cout << CsvField(controller.cpuId);
        for (const std::string& column : columns) {
            const auto value = std::ranges::find_if(
                controller.values, [&](const FieldValue& field) { return field.name == column; });
            // A missing field prints as nothing between its commas, so every row has as many cells
            // as the header.
            std::cout << "," << (value == controller.values.end() ? "" : CsvField(value->value));
        }
        std::cout << "\n";
    }
    std::cout << std::flush;
}

void PrintPlanJson(const std::vector<ExportedController>& controllers) {
    json list = json::array();
    for (const ExportedController& controller : controllers) {
        json entry = json::object();
        entry["cpuId"] = controller.cpuId;
        for (const FieldValue& field : controller.values)
            entry[field.name] = FieldJson(controller.family, field);
        list.push_back(entry);
    }
    PrintJson({{"controllers", list}});
}

} // namespace

int RunExport(const CommonOptions& common, const LoginOptions& login,
              const ExportOptions& options) {
    std::vector<CredentialRow> perController;
    std::string error;
    if (!options.credentialsFile.empty() &&
        ReadCredentialsFile(options.credentialsFile, perController, error) != 0) {
        Complain(error);
        return kExitUsage;
    }
    std::optional<Credentials> shared;
    // A shared login is prepared when a user is given or when there is no credentials file. With a
    // file and no user, shared stays empty and each controller depends on its own row in the file.
    if (!login.user.empty() || options.credentialsFile.empty()) {
        shared = LoginCredentials(login, error);
        if (!shared) {
            Complain(error);
            return kExitUsage;
        }
    }
    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    // Must outlive the loop below, since chosen holds pointers into it.
    const std::vector<DeviceInfo> found = SearchPlant(link, common);
    std::vector<const DeviceInfo*> chosen;
    bool failed = false;
    if (const int chose = ChooseControllers(options, found, chosen, failed); chose != kExitDone)
        return chose;

    std::vector<ExportedController> exported;
    {
        // The braces end the reporter's life before the plan is printed.
        CProgressReporter reporter(std::cerr, chosen.size());
        for (size_t i = 0; i < chosen.size(); ++i) {
            const DeviceInfo& device = *chosen[i];
            reporter.Show(i, Label(device));
            const auto family = FamilyOfModel(device.model);
            // A controller's own row takes precedence over the shared login.
            const Credentials* credentials = FindCredentials(perController, device.cpuId);
            if (credentials == nullptr && shared)
                credentials = &*shared;
            ExportedController controller{};
            // The order of the tests matters: family and credentials are dereferenced only in the
            // last branch, after both have been checked. Credentials can be null only when shared
            // is empty, which implies that a credentials file was named, so the message has a file
            // name to show.
            std::string why = !family ? "Unsupported modules (model " +
                                            std::to_string(device.model) + "): not exported"
                              : credentials == nullptr
                                  ? "no credentials for it in " + options.credentialsFile
                                  : ReadController(link, device, *family, *credentials, controller);
            if (why.empty()) {
                exported.push_back(std::move(controller));
            } else {
                // One controller's failure is reported and the loop goes on to the next.
                reporter.Say("corvian: " + Label(device) + ": " + why);
                failed = true;
            }
            reporter.Show(i + 1, "");
        }
    }
    if (shared)
        WipeSecret(shared->password);
    for (CredentialRow& row : perController)
        WipeSecret(row.credentials.password);
    // The plan is printed even after failures, with the controllers that were read.
    if (options.format == OutputFormat::Json)
        PrintPlanJson(exported);
    else
        PrintCsv(exported);
    // The count goes to standard error so that standard output holds nothing but the plan.
    std::cerr << exported.size() << (exported.size() == 1 ? " controller" : " controllers")
              << " exported\n";
    return failed ? kExitFailed : kExitDone;
}
