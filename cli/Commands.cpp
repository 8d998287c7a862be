// The commands that fit on a page: show, passwd, reboot, fields. search,
// set, apply and export have files of their own.

#include "Commands.h"

#include "CommandSupport.h"
#include "CpuId.h"
#include "CsvReader.h"
#include "Session.h"
#include "res/StringTable.h"
#include "util/WireText.h"

#include <iostream>

using nlohmann::json;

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
    std::cout << Label(access.Device()) << ": rebooting\n";
    return kExitDone;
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
