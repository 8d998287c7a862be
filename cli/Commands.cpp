// The commands that fit on a page: show, passwd, reboot, fields. search,
// set, apply and export have files of their own.

#include "Commands.h"

#include "CommandSupport.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Session.h"
#include "res/StringTable.h"
#include "util/WireText.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <iostream>
#include <sstream>

using nlohmann::json;

// Runs single-controller commands as a chain of steps in which the first failure decides the exit
// code, and lists the known fields without touching the network. The controller commands read the
// login first, then find the controller by CPU ID, open a session on the link and log in, so bad
// credentials input ends the run before a search. CControllerAccess owns what the steps share:
// link, device and credentials. The session borrows that link and is declared after it, so it is
// destroyed first. Closing the session is part of the result: a note after show or passwd, but a
// failure for reboot.
int RunShow(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
            OutputFormat format) {
    CControllerAccess access(common);
    if (const int read = access.ReadLogin(login); read != kExitDone)
        return read;
    if (const int found = access.Find(cpuId); found != kExitDone)
        return found;
    const DeviceInfo& device = access.Device();
    const Family family = access.GetFamily();
    CSession session(access.Link(), device);
    if (const int loggedIn = access.LogIn(session); loggedIn != kExitDone)
        return loggedIn;
    const ReadBlockResult read = session.Read(family);
    // Closed before the read result is looked at, so a failed read also ends the session in the
    // ordinary way.
    const std::string closed = session.Close(false);
    if (!read.values) {
        Complain(Label(device) + ": " + read.error);
        return kExitFailed;
    }
    // The values are already in hand, so a failed close is reported as a note and the exit code
    // stays 0.
    if (!closed.empty())
        Complain(Label(device) + ": note: " + closed);

    const std::vector<FieldValue> values = read.values->Values();
    if (format == OutputFormat::Json) {
        json document = DeviceJson(device, 1);
        // DeviceJson adds a position for listings; a single controller has none, so the
        // placeholder 1 is taken out again.
        document.erase("index");
        // A nlohmann::json object sorts its keys, so the JSON lists fields alphabetically while
        // the table below keeps the order of Values().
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

namespace {

// A password change went unanswered: a login with the new pair decides
// whether it took. 0 when it did, or kExitFailed with the reason said.
int DecideUnansweredChange(CControllerLink& link, const DeviceInfo& device,
                           const std::string& newUser, const std::string& newPassword) {
    CSession check(link, device);
    Credentials pair{newUser, newPassword};
    const std::string refused = check.Login(pair);
    WipeSecret(pair.password);
    if (refused.empty())
        return kExitDone;
    Complain(Label(device) + ": no answer to the password change, and a login with the new pair " +
             (refused.starts_with("login refused")
                  ? "is refused (" + refused + "): the old pair still holds"
                  : "failed too (" + refused + "): whether the change took is not known"));
    return kExitFailed;
}

} // namespace

int RunPasswd(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
              const PasswdOptions& passwd) {
    CControllerAccess access(common);
    if (const int read = access.ReadLogin(login); read != kExitDone)
        return read;
    Credentials& credentials = access.GetCredentials();
    std::string error;
    const auto wireUser = passwd.newUser.empty()
                              ? std::optional(credentials.user)
                              : WireCredential(passwd.newUser, "--new-user", false, error);
    if (!wireUser) {
        Complain(error);
        return kExitUsage;
    }
    const std::string& newUser = *wireUser;
    auto newPassword = ReadPassword(
        {passwd.newPasswordFile, "CORVIAN_NEW_PASSWORD", "New password: ", true}, error);
    if (!newPassword) {
        Complain(error);
        return kExitUsage;
    }
    const int found = access.Find(cpuId);
    CSession session(access.Link(), access.Device());
    const int loggedIn = found == kExitDone ? access.LogIn(session) : found;
    if (loggedIn != kExitDone) {
        WipeSecret(*newPassword);
        return loggedIn;
    }
    const DeviceInfo& device = access.Device();
    const ExchangeResult result = access.Link().SetPassword(
        device, credentials.user, credentials.password, newUser, *newPassword);
    if (result.outcome == ExchangeOutcome::NoAnswer) {
        // Sent once: whether it took, a login with the new pair tells.
        const int decided = DecideUnansweredChange(access.Link(), device, newUser, *newPassword);
        WipeSecret(*newPassword);
        if (decided != kExitDone)
            return decided;
        std::cout << Label(device) << ": "
                  << BuiltinText(IDS_SAVE_PARAM_SUCCESS, "Save Param Success")
                  << ": user name and password changed (the change went unanswered; the new "
                     "pair logs in)\n";
        return kExitDone;
    }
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

namespace {

// After a reboot: searches, a round at a time, until the controller answers
// again or the time is up.
int WaitForAnswer(const CommonOptions& common, const DeviceInfo& device, const std::string& given,
                  double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto until = started + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(timeoutSeconds));
    // One round per search, so that the wait ends within a tick of its time.
    LinkTiming timing = common.timing;
    timing.searchRounds = 1;
    CControllerLink link(timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const auto same = [&](const DeviceInfo& info) { return info.cpuId == device.cpuId; };
    while (Clock::now() < until) {
        const std::vector<DeviceInfo> found = link.Search(OemCode(common), same);
        if (const auto match = std::ranges::find_if(found, same); match != found.end()) {
            const std::chrono::duration<double> took = Clock::now() - started;
            std::ostringstream seconds;
            seconds << std::fixed << std::setprecision(1) << took.count();
            std::cout << Label(*match) << ": answers the search again after " << seconds.str()
                      << " s\n";
            return kExitDone;
        }
    }
    std::ostringstream limit;
    limit << timeoutSeconds;
    Complain(given + " did not answer the search within " + limit.str() + " s after the reboot");
    return kExitFailed;
}

} // namespace

int RunReboot(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
              const RebootOptions& reboot) {
    CControllerAccess access(common);
    if (const int read = access.ReadLogin(login); read != kExitDone)
        return read;
    if (const int found = access.Find(cpuId); found != kExitDone)
        return found;
    CSession session(access.Link(), access.Device());
    if (const int loggedIn = access.LogIn(session); loggedIn != kExitDone)
        return loggedIn;
    if (const std::string error = session.Close(true); !error.empty()) {
        Complain(Label(access.Device()) + ": " + error);
        return kExitFailed;
    }
    std::cout << Label(access.Device()) << ": rebooting\n" << std::flush;
    if (reboot.wait)
        return WaitForAnswer(common, access.Device(), cpuId, reboot.waitTimeout);
    return kExitDone;
}

int RunFields(std::optional<Family> family, OutputFormat format) {
    const Family families[] = {Family::Full, Family::Compact};
    // Collects one array per family, keyed by family name, and is printed once after the loop so
    // that two families still form a single JSON document.
    json document = json::object();
    for (const Family each : families) {
        // Without a chosen family both pass; with one, the other is skipped.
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
            // Padded leaves at least one space after names of 20 characters or more and value
            // texts of 26 or more; such rows shift right but stay readable.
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
