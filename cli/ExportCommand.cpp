// corvian export: the current settings of the answering controllers as a
// plan that apply takes back unchanged.

#include "CommandSupport.h"
#include "Commands.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Interrupt.h"
#include "JsonListPrinter.h"
#include "NamedSearch.h"
#include "Progress.h"
#include "Secrets.h"
#include "Session.h"
#include "WorkPool.h"

#include <algorithm>
#include <iostream>
#include <optional>

using nlohmann::json;

namespace {

// One controller's entry in the plan. The family is kept with the values because both printers
// need it: one to choose columns, the other to convert values to JSON.
struct ExportedController {
    std::string cpuId; // as a plan gives it
    Family family;
    std::vector<FieldValue> values;
};

constexpr std::chrono::milliseconds kInterruptPoll{50};

// Logs in, reads, logs out: "" and the values, or why not. A note of the
// log-out goes to notes.
std::string ReadController(CControllerLink& link, const DeviceInfo& device, Family family,
                           const Credentials& credentials, ExportedController& out,
                           std::string& note) {
    CSession session(link, device);
    if (std::string error = session.Login(credentials); !error.empty())
        return error;
    const ReadBlockResult read = session.Read(family);
    const std::string closed = session.Close(false);
    if (!read.values)
        return read.error;
    if (!closed.empty())
        note = Label(device) + ": note: " + closed;
    out = {CpuIdArgumentText(device.cpuId), family, read.values->Values()};
    return {};
}

// A plan written a controller at a time, as each is read: so an export cut
// short leaves a whole plan of those read. The CSV form has one column list
// for both families: the full family's columns, then the compact family's
// own, for the families among the controllers to export; a cell of the
// other family stays empty.
class CPlanWriter {
public:
    CPlanWriter(std::ostream& out, OutputFormat format) : m_out(out), m_format(format) {}

    void Begin(bool full, bool compact) {
        if (m_format == OutputFormat::Json) {
            m_out << "{\n  \"controllers\": ";
            return;
        }
        for (const Family family : {Family::Full, Family::Compact}) {
            if (!(family == Family::Full ? full : compact))
                continue;
            for (const FieldInfo& info : FieldsOf(family)) {
                if (std::ranges::find(m_columns, info.name) == m_columns.end())
                    m_columns.push_back(info.name);
            }
        }
        m_out << "cpuId";
        for (const std::string& column : m_columns)
            m_out << "," << column;
        m_out << "\n" << std::flush;
    }

    void Add(const ExportedController& controller) {
        ++m_nWritten;
        if (m_format == OutputFormat::Json) {
            json entry = json::object();
            entry["cpuId"] = controller.cpuId;
            for (const FieldValue& field : controller.values)
                entry[field.name] = FieldJson(controller.family, field);
            m_list.Add(entry);
            m_out << std::flush;
            return;
        }
        m_out << CsvField(controller.cpuId);
        for (const std::string& column : m_columns) {
            const auto value = std::ranges::find_if(
                controller.values, [&](const FieldValue& field) { return field.name == column; });
            m_out << "," << (value == controller.values.end() ? "" : CsvField(value->value));
        }
        m_out << "\n" << std::flush;
    }

    void End() {
        if (m_format == OutputFormat::Json) {
            m_list.Close();
            m_out << "\n}\n";
        }
        m_out << std::flush;
    }

    size_t Written() const { return m_nWritten; }

private:
    std::ostream& m_out;
    OutputFormat m_format;
    CJsonListPrinter m_list{m_out, 1};
    std::vector<std::string> m_columns;
    size_t m_nWritten = 0;
};

// One controller to export and what became of it.
struct ExportItem {
    DeviceInfo device;
    std::optional<ExportedController> read;
    std::string why;  // when it was not exported
    std::string note; // of its log-out
};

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
    if (!login.user.empty() || options.credentialsFile.empty()) {
        shared = LoginCredentials(login, error);
        if (!shared) {
            Complain(error);
            return kExitUsage;
        }
    }
    std::vector<CpuIdArgument> names;
    for (const std::string& given : options.cpuIds) {
        auto cpuId = ParseCpuIdArgument(given);
        if (!cpuId) {
            Complain("'" + given + "' is no CPU ID (text, or hex: and pairs of hex digits)");
            return kExitUsage;
        }
        names.push_back(std::move(*cpuId));
    }
    const auto wipe = [&] {
        if (shared)
            WipeSecret(shared->password);
        for (CredentialRow& row : perController)
            WipeSecret(row.credentials.password);
    };

    // Ctrl-C is held back from here on, before any thread of the link starts.
    CInterruptHold interrupt;
    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone) {
        wipe();
        return opened;
    }
    // The controllers to export: those named, in the order named, or every
    // answering one. With names, each is read as soon as it answers, while
    // the search goes on for the rest.
    std::vector<ExportItem> items(names.size());
    std::vector<bool> answered(names.size(), false);
    const auto work = [&](size_t i) {
        ExportItem& item = items[i];
        const DeviceInfo& device = item.device;
        const auto family = FamilyOfModel(device.model);
        const Credentials* credentials = FindCredentials(perController, device.cpuId);
        if (credentials == nullptr && shared)
            credentials = &*shared;
        ExportedController controller{};
        if (common.deadline.Passed()) {
            item.why = kNotStartedError;
            return;
        }
        item.why = !family ? "Unsupported modules (model " + std::to_string(device.model) +
                                 "): not exported"
                   : credentials == nullptr
                       ? "no credentials for it in " + options.credentialsFile
                       : ReadController(link, device, *family, *credentials, controller, item.note);
        if (item.why.empty())
            item.read = std::move(controller);
    };
    std::optional<CWorkPool> pool;
    pool.emplace(static_cast<size_t>(std::max(1, common.parallel)), work);
    const auto stop = [&] { return interrupt.Arrived(); };
    if (names.empty()) {
        const std::vector<DeviceInfo> found = SearchPlant(link, common, stop);
        items.resize(found.size());
        answered.assign(found.size(), true);
        for (size_t i = 0; i < found.size(); ++i)
            items[i].device = found[i];
        if (!link.SearchStopped()) {
            for (size_t i = 0; i < found.size(); ++i)
                pool->Add(i);
        }
    } else {
        CNamedSearch wanted;
        for (const CpuIdArgument& name : names)
            wanted.Want(name);
        SearchNamed(
            link, common,
            [&](const DeviceInfo& device) {
                for (const size_t i : wanted.Match(device)) {
                    items[i].device = device;
                    answered[i] = true;
                    pool->Add(i);
                }
                return wanted.Complete();
            },
            stop);
    }
    bool interrupted = link.SearchStopped();
    bool failed = false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!answered[i]) {
            Complain(names[i].given + ": no such controller answered the search");
            failed = true;
        }
    }

    CPlanWriter writer(std::cout, options.format);
    bool full = false, compact = false;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!answered[i])
            continue;
        const auto family = FamilyOfModel(items[i].device.model);
        full = full || family == Family::Full;
        compact = compact || family == Family::Compact;
    }
    writer.Begin(full, compact);
    {
        CProgressReporter reporter(std::cerr, items.size());
        std::vector<bool> finished(items.size(), false);
        size_t reported = 0;
        const auto report = [&](size_t i) {
            ExportItem& item = items[i];
            if (!item.note.empty())
                reporter.Say("corvian: " + item.note);
            if (item.read) {
                writer.Add(*item.read);
            } else if (answered[i]) {
                reporter.Say("corvian: " + Label(item.device) + ": " + item.why);
                failed = true;
            }
            item = {};
        };
        if (interrupted)
            pool->Stop();
        for (size_t i = 0; i < items.size(); ++i)
            finished[i] = !answered[i];
        while (reported < items.size()) {
            for (const size_t i : pool->TakeFinished(CWorkPool::Clock::now() + kInterruptPoll))
                finished[i] = true;
            if (!interrupted && interrupt.Arrived()) {
                interrupted = true;
                pool->Stop();
            }
            const auto show = [&] {
                reporter.Show(reported, reported < items.size() && answered[reported]
                                            ? Label(items[reported].device)
                                            : "");
            };
            show();
            while (reported < items.size() && finished[reported]) {
                report(reported++);
                show();
            }
            if (interrupted && pool->Unfinished() == 0)
                break;
        }
        if (interrupted) {
            for (const size_t i : pool->TakeFinished(CWorkPool::Clock::now()))
                finished[i] = true;
            for (size_t i = reported; i < items.size(); ++i) {
                if (finished[i] && answered[i])
                    report(i);
            }
        }
    }
    pool.reset();
    wipe();
    writer.End();
    std::cerr << writer.Written() << (writer.Written() == 1 ? " controller" : " controllers")
              << " exported\n";
    if (interrupted) {
        Complain("interrupted: the plan written holds the controllers read before it, and no "
                 "others");
        return kExitInterrupted;
    }
    return failed ? kExitFailed : kExitDone;
}
