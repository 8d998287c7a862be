#include "Commands.h"

#include "CommandSupport.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Plan.h"
#include "Secrets.h"
#include "protocol/OemCode.h"
#include "res/StringTable.h"
#include "util/WireText.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>

namespace {

using nlohmann::json;
using Say = std::function<void(const std::string&)>;

constexpr int kRebootParameter = 0;
constexpr int kLogoutParameter = 1;
constexpr int kProgressWidth = 30;

} // namespace

void Complain(const std::string& message) {
    std::fprintf(stderr, "corvian: %s\n", message.c_str());
}

namespace {

std::string BuiltinText(unsigned id, const char* fallback) {
    const char* text = LoadBuiltinString(id);
    return text != nullptr && *text != '\0' ? text : fallback;
}

} // namespace

// "PLC0001 (CPU ID 0032FF..., 198.18.1.7)"
std::string Label(const DeviceInfo& device) {
    return DisplayText(device.name) + " (CPU ID " + DescribeCpuId(device.cpuId) + ", " +
           FormatAddress(device.address) + ")";
}

std::string FamilyText(const DeviceInfo& device) {
    const auto family = FamilyOfModel(device.model);
    return family ? FamilyName(*family) : "model " + std::to_string(device.model);
}

json WireTextJson(const std::string& wire) {
    return {{"text", DisplayText(wire)}, {"hex", HexBytes(wire)}};
}

int OpenLink(const CommonOptions& common, CControllerLink& link) {
    std::string error;
    if (link.Open(common.adapter, error) != 0) {
        Complain(error);
        return kExitFailed;
    }
    return kExitDone;
}

uint8_t OemCode(const CommonOptions& common) {
    return OemCodeForFactory(common.factory);
}

namespace {

std::string SendError(const char* what, const ExchangeResult& result) {
    switch (result.outcome) {
    case ExchangeOutcome::NoAnswer:
        return std::string("no answer to the ") + what;
    case ExchangeOutcome::SendFailed:
        return std::string("cannot send the ") + what + ": " + std::strerror(result.sendError);
    case ExchangeOutcome::BuildFailed:
        return std::string("the ") + what + " request cannot be built";
    case ExchangeOutcome::Answered:
        break;
    }
    return {};
}

std::string LoginRefusal(uint8_t status) {
    switch (status) {
    case 1:
        return BuiltinText(IDS_USERNAME_ERROR, "Username Error!");
    case 2:
        return BuiltinText(IDS_PASSWORD_ERROR, "Password Error!");
    case 3:
        return BuiltinText(IDS_OTHER_ERROR, "Other Error!");
    default:
        return BuiltinText(IDS_UNKNOWN_ERROR, "Unknown Error!") + " (status " +
               std::to_string(status) + ")";
    }
}

std::string TransmitRefusal(const char* what, uint8_t status) {
    if (status == 1)
        return std::string("the controller refused the ") + what + ": the login is no longer valid";
    return std::string("the controller refused the ") + what + " (status " +
           std::to_string(status) + ")";
}

// One logged-in controller; logs out when it goes unless closed.
class CSession {
public:
    CSession(CControllerLink& link, const DeviceInfo& device) : m_link(link), m_device(device) {}
    ~CSession() {
        if (m_loggedIn)
            m_link.LogoutReset(m_device, kLogoutParameter);
    }
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // "" when logged in, or why not.
    std::string Login(const Credentials& credentials) {
        const ExchangeResult result =
            m_link.Login(m_device, credentials.user, credentials.password);
        if (result.outcome != ExchangeOutcome::Answered)
            return SendError("login", result);
        if (result.status != 0)
            return "login refused: " + LoginRefusal(result.status);
        m_loggedIn = true;
        return {};
    }

    ReadBlockResult Read(Family family) {
        ReadBlockResult read;
        const std::vector<uint8_t> request = BuildReadRequest();
        const ExchangeResult result = m_link.Transmit(m_device, request);
        if (result.outcome != ExchangeOutcome::Answered)
            read.error = SendError("read", result);
        else if (result.status != 0)
            read.error = TransmitRefusal("read", result.status);
        else if (result.data.empty())
            read.error = "the controller answered the read without data";
        else
            read = ReadBlockReply(family, result.data);
        return read;
    }

    // "" when the controller acknowledged the block, or why not.
    std::string Write(const CBlockValues& values) {
        const ExchangeResult result = m_link.Transmit(m_device, values.WriteRequest());
        if (result.outcome == ExchangeOutcome::NoAnswer)
            return "no answer to the write: the controller may hold the old block or the new "
                   "one; check it with 'corvian show'";
        if (result.outcome != ExchangeOutcome::Answered)
            return SendError("write", result);
        if (result.status != 0)
            return TransmitRefusal("write", result.status);
        EthernetParams ignored;
        if (DecodePageReply(result.data, ignored) != PageReplyStatus::WriteAcknowledged)
            return "the write was answered with no acknowledgement";
        return {};
    }

    // Logs out, or reboots: "" when the controller answered, or why not.
    std::string Close(bool reboot) {
        if (!m_loggedIn)
            return {};
        m_loggedIn = false;
        const char* what = reboot ? "reboot" : "log-out";
        const ExchangeResult result =
            m_link.LogoutReset(m_device, reboot ? kRebootParameter : kLogoutParameter);
        if (result.outcome != ExchangeOutcome::Answered)
            return SendError(what, result);
        if (result.status != 0)
            return std::string("the controller refused the ") + what + " (status " +
                   std::to_string(result.status) + ")";
        return {};
    }

private:
    CControllerLink& m_link;
    const DeviceInfo& m_device;
    bool m_loggedIn = false;
};

// Searches for one controller; fills device, or says why not.
int FindController(const CommonOptions& common, CControllerLink& link, const std::string& given,
                   DeviceInfo& device, Family& family) {
    const auto cpuId = ParseCpuIdArgument(given);
    if (!cpuId) {
        Complain("'" + given + "' is no CPU ID (text, or hex: and pairs of hex digits)");
        return kExitUsage;
    }
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const auto found = link.Search(
        OemCode(common), [&](const DeviceInfo& info) { return cpuId->Matches(info.cpuId); });
    const auto match = std::ranges::find_if(
        found, [&](const DeviceInfo& info) { return cpuId->Matches(info.cpuId); });
    if (match == found.end()) {
        Complain(cpuId->given + ": no such controller answered the search");
        return kExitFailed;
    }
    device = *match;
    const auto known = FamilyOfModel(device.model);
    if (!known) {
        Complain(Label(device) + ": Unsupported modules (model " + std::to_string(device.model) +
                 ")");
        return kExitFailed;
    }
    family = *known;
    return kExitDone;
}

std::optional<Credentials> LoginCredentials(const LoginOptions& login, std::string& error) {
    if (login.user.empty()) {
        error = "no user name: give --user";
        return std::nullopt;
    }
    auto password = ReadPassword({login.passwordFile, "CORVIAN_PASSWORD", "Password: "}, error);
    if (!password)
        return std::nullopt;
    return Credentials{login.user, std::move(*password)};
}

// KEY=VALUE pairs, each naming a field of some family.
int ReadAssignments(const std::vector<std::string>& texts, std::vector<FieldValue>& fields) {
    for (const std::string& text : texts) {
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            Complain("'" + text + "' is no KEY=VALUE");
            return kExitUsage;
        }
        FieldValue field{text.substr(0, equals), text.substr(equals + 1)};
        if (!IsFieldOfAnyFamily(field.name)) {
            Complain("\"" + field.name + "\" is no field (corvian fields lists them)");
            return kExitUsage;
        }
        const bool twice = std::ranges::any_of(
            fields, [&](const FieldValue& other) { return other.name == field.name; });
        if (twice) {
            Complain(field.name + " is given twice");
            return kExitUsage;
        }
        fields.push_back(std::move(field));
    }
    return kExitDone;
}

enum class ChangeKind { AlreadyRight, WouldChange, Changed, Failed };

struct ChangeReport {
    ChangeKind kind = ChangeKind::Failed;
    std::string failure;
    size_t changes = 0;
};

// The values asked for applied to the block read; "" or why not.
std::string ApplyFields(CBlockValues& values, const std::vector<FieldValue>& fields) {
    for (const FieldValue& field : fields) {
        if (std::string error = values.Set(field.name, field.value); !error.empty())
            return error;
    }
    return {};
}

// What the block's encoding writes other than asked, said before writing.
void SayEncodingNotes(const CBlockValues& desired, const CBlockValues& written,
                      const std::vector<FieldValue>& fields, const Say& say) {
    for (const FieldValue& field : fields) {
        const auto asked = desired.Get(field.name);
        const auto stored = written.Get(field.name);
        if (asked && stored && *asked != *stored) {
            const FieldInfo* info = FindField(desired.GetFamily(), field.name);
            const std::string why = info != nullptr && !info->encodingNote.empty()
                                        ? info->encodingNote
                                        : "the block's encoding changes it";
            say("  note: " + field.name + "=" + *asked + ": " + why +
                "; the controller will hold " + *stored);
        }
    }
}

void SayChanges(const std::vector<FieldChange>& changes, const std::vector<FieldValue>& fields,
                const Say& say) {
    for (const FieldChange& change : changes) {
        const bool named = std::ranges::any_of(
            fields, [&](const FieldValue& field) { return field.name == change.name; });
        say("  " + change.name + ": " + change.from + " -> " + change.to +
            (named ? "" : "  (not asked for: the block's encoding writes it so)"));
    }
}

// Logs in, reads, shows the differences and, when write is set, writes them,
// reads the block back and compares it with the block written.
ChangeReport ChangeController(CControllerLink& link, const DeviceInfo& device, Family family,
                              const Credentials& credentials, const std::vector<FieldValue>& fields,
                              bool write, bool reboot, const Say& say) {
    ChangeReport report;
    CSession session(link, device);
    if (report.failure = session.Login(credentials); !report.failure.empty())
        return report;
    ReadBlockResult read = session.Read(family);
    if (!read.values) {
        report.failure = read.error;
        return report;
    }
    CBlockValues desired = *read.values;
    if (report.failure = ApplyFields(desired, fields); !report.failure.empty())
        return report;
    const CBlockValues written = desired.AsWritten();
    const std::vector<FieldChange> changes = read.values->ChangesTo(written);
    report.changes = changes.size();
    SayEncodingNotes(desired, written, fields, say);
    if (changes.empty() && !reboot) {
        report.kind = ChangeKind::AlreadyRight;
        if (std::string closed = session.Close(false); !closed.empty())
            say("  note: " + closed);
        return report;
    }
    SayChanges(changes, fields, say);
    if (!changes.empty()) {
        if (std::string refused = desired.CheckBeforeWrite(); !refused.empty()) {
            report.failure = "refused before writing: " + refused;
            return report;
        }
    }
    if (!write) {
        report.kind = changes.empty() ? ChangeKind::AlreadyRight : ChangeKind::WouldChange;
        return report;
    }
    if (!changes.empty()) {
        if (report.failure = session.Write(desired); !report.failure.empty())
            return report;
        const ReadBlockResult back = session.Read(family);
        if (!back.values) {
            report.failure = "written, but the read-back failed: " + back.error;
            return report;
        }
        if (back.block != desired.EncodedBlock()) {
            const auto differ = written.ChangesTo(*back.values);
            std::string what;
            for (const FieldChange& change : differ)
                what += (what.empty() ? "" : ", ") + change.name + " written " + change.from +
                        ", reads " + change.to;
            report.failure =
                "the block read back differs from the block written" +
                (what.empty() ? std::string(" (in bytes no field shows)") : ": " + what);
            return report;
        }
    }
    report.kind = changes.empty() ? ChangeKind::AlreadyRight : ChangeKind::Changed;
    if (std::string closed = session.Close(reboot); !closed.empty()) {
        if (reboot) {
            report.kind = ChangeKind::Failed;
            report.failure = closed;
        } else {
            say("  note: " + closed);
        }
    }
    return report;
}

// Text of a field for JSON: switches as true/false, numbers as numbers.
json FieldJson(Family family, const FieldValue& field) {
    const FieldInfo* info = FindField(family, field.name);
    if (info != nullptr && info->kind == FieldKind::Switch)
        return field.value == "on";
    if (info != nullptr && info->kind == FieldKind::Number)
        return std::stoul(field.value);
    return field.value;
}

} // namespace

json DeviceJson(const DeviceInfo& device, int index) {
    const auto family = FamilyOfModel(device.model);
    return {{"index", index},
            {"name", WireTextJson(device.name)},
            {"ip", FormatAddress(device.address)},
            {"mac", FormatMac(device.mac)},
            {"cpuId", WireTextJson(device.cpuId)},
            {"family", family ? json(FamilyName(*family)) : json(nullptr)},
            {"model", device.model},
            {"extension", device.hasExtension}};
}

void PrintJson(const json& document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n";
}

// Pads UTF-8 text to a width in characters.
std::string Padded(const std::string& text, size_t width) {
    size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

namespace {

// The progress of apply on a terminal: one line redrawn under the output.
class CProgress {
public:
    CProgress(size_t total) : m_total(total), m_terminal(isatty(STDOUT_FILENO) == 1) {}
    bool OnTerminal() const { return m_terminal; }
    void Clear() {
        if (m_terminal && m_shown)
            std::cout << "\r\033[K" << std::flush;
        m_shown = false;
    }
    void Show(size_t done) {
        if (!m_terminal || m_total == 0)
            return;
        const size_t filled = done * kProgressWidth / m_total;
        std::cout << "\r[" << std::string(filled, '#') << std::string(kProgressWidth - filled, '-')
                  << "] " << done << "/" << m_total << std::flush;
        m_shown = true;
    }

private:
    size_t m_total;
    bool m_terminal;
    bool m_shown = false;
};

} // namespace

int RunShow(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
            OutputFormat format) {
    std::string error;
    auto credentials = LoginCredentials(login, error);
    if (!credentials) {
        Complain(error);
        return kExitUsage;
    }
    CControllerLink link(common.timing);
    DeviceInfo device;
    Family family = Family::Full;
    if (const int found = FindController(common, link, cpuId, device, family); found != kExitDone)
        return found;

    CSession session(link, device);
    if (error = session.Login(*credentials); !error.empty()) {
        Complain(Label(device) + ": " + error);
        return kExitFailed;
    }
    const ReadBlockResult read = session.Read(family);
    const std::string closed = session.Close(false);
    if (!read.values) {
        Complain(Label(device) + ": " + read.error);
        return kExitFailed;
    }
    if (!closed.empty())
        Complain(Label(device) + ": note: " + closed);

    const std::vector<FieldValue> values = read.values->Values();
    if (format == OutputFormat::Json) {
        json document = DeviceJson(device, 1);
        document.erase("index");
        json fields = json::object();
        for (const FieldValue& field : values)
            fields[field.name] = FieldJson(family, field);
        document["fields"] = fields;
        PrintJson(document);
        return kExitDone;
    }
    constexpr size_t kNameWidth = 20;
    std::cout << Padded("name", kNameWidth) << DisplayText(device.name) << "\n"
              << Padded("cpu-id", kNameWidth) << DescribeCpuId(device.cpuId) << "\n"
              << Padded("address", kNameWidth) << FormatAddress(device.address) << "\n"
              << Padded("family", kNameWidth) << FamilyName(family) << "\n";
    for (const FieldValue& field : values)
        std::cout << Padded(field.name, kNameWidth) << field.value << "\n";
    return kExitDone;
}

int RunSet(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
           const SetOptions& set) {
    std::vector<FieldValue> fields;
    if (const int read = ReadAssignments(set.assignments, fields); read != kExitDone)
        return read;
    if (fields.empty() && !set.reboot) {
        Complain("set needs at least one KEY=VALUE");
        return kExitUsage;
    }
    std::string error;
    auto credentials = LoginCredentials(login, error);
    if (!credentials) {
        Complain(error);
        return kExitUsage;
    }
    CControllerLink link(common.timing);
    DeviceInfo device;
    Family family = Family::Full;
    if (const int found = FindController(common, link, cpuId, device, family); found != kExitDone)
        return found;

    std::cout << Label(device) << ", " << FamilyName(family) << ":\n";
    const ChangeReport report =
        ChangeController(link, device, family, *credentials, fields, true, set.reboot,
                         [](const std::string& line) { std::cout << line << "\n"
                                                                 << std::flush; });
    WipeSecret(credentials->password);
    switch (report.kind) {
    case ChangeKind::AlreadyRight:
        std::cout << "already right: nothing written" << (set.reboot ? "; rebooting" : "") << "\n";
        return kExitDone;
    case ChangeKind::Changed:
        std::cout << "written and read back: " << report.changes
                  << (report.changes == 1 ? " field" : " fields") << " changed"
                  << (set.reboot ? "; rebooting" : "") << "\n";
        return kExitDone;
    case ChangeKind::WouldChange:
    case ChangeKind::Failed:
        break;
    }
    Complain(Label(device) + ": " + report.failure);
    return kExitFailed;
}

int RunPasswd(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
              const PasswdOptions& passwd) {
    std::string error;
    auto credentials = LoginCredentials(login, error);
    if (!credentials) {
        Complain(error);
        return kExitUsage;
    }
    const std::string newUser = passwd.newUser.empty() ? credentials->user : passwd.newUser;
    if (newUser.size() > 255) {
        Complain("a user name has at most 255 bytes");
        return kExitUsage;
    }
    auto newPassword = ReadPassword(
        {passwd.newPasswordFile, "CORVIAN_NEW_PASSWORD", "New password: ", true}, error);
    if (!newPassword) {
        Complain(error);
        return kExitUsage;
    }
    CControllerLink link(common.timing);
    DeviceInfo device;
    Family family = Family::Full;
    if (const int found = FindController(common, link, cpuId, device, family); found != kExitDone)
        return found;

    CSession session(link, device);
    if (error = session.Login(*credentials); !error.empty()) {
        Complain(Label(device) + ": " + error);
        return kExitFailed;
    }
    const ExchangeResult result =
        link.SetPassword(device, credentials->user, credentials->password, newUser, *newPassword);
    WipeSecret(credentials->password);
    WipeSecret(*newPassword);
    if (result.outcome != ExchangeOutcome::Answered) {
        Complain(Label(device) + ": " + SendError("password change", result));
        return kExitFailed;
    }
    if (result.status != 0) {
        Complain(Label(device) + ": " +
                 (result.status == 1
                      ? BuiltinText(IDS_SAVE_PARAM_FAILED, "Save Param failed")
                      : BuiltinText(IDS_SAVE_PARAM_UNKNOWN, "Save Param unknown error")));
        return kExitFailed;
    }
    if (const std::string closed = session.Close(false); !closed.empty())
        Complain(Label(device) + ": note: " + closed);
    std::cout << Label(device) << ": " << BuiltinText(IDS_SAVE_PARAM_SUCCESS, "Save Param Success")
              << ": user name and password changed\n";
    return kExitDone;
}

int RunReboot(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId) {
    std::string error;
    auto credentials = LoginCredentials(login, error);
    if (!credentials) {
        Complain(error);
        return kExitUsage;
    }
    CControllerLink link(common.timing);
    DeviceInfo device;
    Family family = Family::Full;
    if (const int found = FindController(common, link, cpuId, device, family); found != kExitDone)
        return found;
    CSession session(link, device);
    error = session.Login(*credentials);
    WipeSecret(credentials->password);
    if (error.empty())
        error = session.Close(true);
    if (!error.empty()) {
        Complain(Label(device) + ": " + error);
        return kExitFailed;
    }
    std::cout << Label(device) << ": rebooting\n";
    return kExitDone;
}

int RunApply(const CommonOptions& common, const LoginOptions& login, const ApplyOptions& apply) {
    std::string error;
    std::vector<PlanRow> plan;
    if (ReadPlanFile(apply.planFile, plan, error) != 0) {
        Complain(error);
        return kExitUsage;
    }
    std::vector<CredentialRow> perController;
    if (!apply.credentialsFile.empty() &&
        ReadCredentialsFile(apply.credentialsFile, perController, error) != 0) {
        Complain(error);
        return kExitUsage;
    }
    std::optional<Credentials> shared;
    if (!login.user.empty() || apply.credentialsFile.empty()) {
        shared = LoginCredentials(login, error);
        if (!shared) {
            Complain(error);
            return kExitUsage;
        }
    }
    const bool write = apply.yes && !apply.dryRun;

    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const std::vector<DeviceInfo> found = SearchPlant(link, common);

    size_t changed = 0, right = 0, wouldChange = 0, failed = 0, missing = 0;
    CProgress progress(plan.size());
    const Say say = [&](const std::string& line) {
        progress.Clear();
        std::cout << line << "\n" << std::flush;
    };
    for (size_t i = 0; i < plan.size(); ++i) {
        const PlanRow& row = plan[i];
        const auto match = std::ranges::find_if(
            found, [&](const DeviceInfo& info) { return row.cpuId.Matches(info.cpuId); });
        if (match == found.end()) {
            ++missing;
            say("missing  " + row.cpuId.given + ": no such controller answered the search");
            progress.Show(i + 1);
            continue;
        }
        const DeviceInfo& device = *match;
        const auto family = FamilyOfModel(device.model);
        const Credentials* credentials = FindCredentials(perController, device.cpuId);
        if (credentials == nullptr && shared)
            credentials = &*shared;
        ChangeReport report;
        if (!family)
            report.failure = "Unsupported modules (model " + std::to_string(device.model) + ")";
        else if (credentials == nullptr)
            report.failure = "no credentials for it in " + apply.credentialsFile;
        else {
            say(Label(device) + ", " + FamilyName(*family) + ":");
            report = ChangeController(link, device, *family, *credentials, row.fields, write, false,
                                      say);
        }
        switch (report.kind) {
        case ChangeKind::Changed:
            ++changed;
            say("changed  " + Label(device));
            break;
        case ChangeKind::AlreadyRight:
            ++right;
            say("right    " + Label(device) + ": already as planned");
            break;
        case ChangeKind::WouldChange:
            ++wouldChange;
            say("differs  " + Label(device) + ": " + std::to_string(report.changes) +
                (report.changes == 1 ? " field" : " fields") + " to change");
            break;
        case ChangeKind::Failed:
            ++failed;
            say("failed   " + Label(device) + ": " + report.failure);
            break;
        }
        progress.Show(i + 1);
    }
    progress.Clear();
    if (shared)
        WipeSecret(shared->password);
    if (write)
        std::cout << "summary: " << changed << " changed, " << right << " already right, " << failed
                  << " failed, " << missing << " missing\n";
    else
        std::cout << "summary: " << wouldChange << " to change, " << right << " already right, "
                  << failed << " failed, " << missing << " missing"
                  << (apply.dryRun ? "" : "; nothing written (add --yes to apply)") << "\n";
    return failed == 0 && missing == 0 ? kExitDone : kExitFailed;
}

int RunFields(std::optional<Family> family, OutputFormat format) {
    const Family families[] = {Family::Full, Family::Compact};
    json document = json::object();
    for (const Family each : families) {
        if (family && *family != each)
            continue;
        const char* name = FamilyName(each);
        if (format == OutputFormat::Json) {
            json list = json::array();
            for (const FieldInfo& info : FieldsOf(each))
                list.push_back({{"name", info.name},
                                {"values", info.values},
                                {"meaning", info.meaning},
                                {"writable", info.writable},
                                {"note", info.encodingNote}});
            document[name] = list;
            continue;
        }
        std::cout << name << " family (model " << (each == Family::Full ? 0 : 1) << "):\n";
        for (const FieldInfo& info : FieldsOf(each)) {
            std::cout << "  " << Padded(info.name, 20) << Padded(info.values, 26) << info.meaning;
            if (!info.writable)
                std::cout << " [read-only]";
            if (!info.encodingNote.empty())
                std::cout << " [" << info.encodingNote << "]";
            std::cout << "\n";
        }
    }
    if (format == OutputFormat::Json)
        PrintJson(document);
    return kExitDone;
}
