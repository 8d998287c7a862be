#include "CommandSupport.h"

#include "Commands.h"
#include "CpuId.h"
#include "protocol/OemCode.h"
#include "res/StringTable.h"
#include "util/WireText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

using nlohmann::json;

namespace {

// East Asian wide and fullwidth characters take two columns of a terminal.
bool IsWideCharacter(uint32_t code) {
    static constexpr std::pair<uint32_t, uint32_t> kWide[] = {
        {0x1100, 0x115F},   {0x2E80, 0x303E},  {0x3041, 0x33FF}, {0x3400, 0x4DBF},
        {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},  {0xAC00, 0xD7A3}, {0xF900, 0xFAFF},
        {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F},
        {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
    return std::ranges::any_of(
        kWide, [code](const auto& range) { return code >= range.first && code <= range.second; });
}

// Combining marks and joiners add no column.
bool IsZeroWidthCharacter(uint32_t code) {
    return (code >= 0x0300 && code <= 0x036F) || code == 0x200B || code == 0x200D ||
           (code >= 0xFE00 && code <= 0xFE0F);
}

} // namespace

void Complain(const std::string& message) {
    std::fprintf(stderr, "corvian: %s\n", message.c_str());
}

std::string BuiltinText(unsigned id, const char* fallback) {
    const char* text = LoadBuiltinString(id);
    // A null and an empty entry both select the fallback, which must be non-null because it
    // becomes a std::string.
    return text != nullptr && *text != '\0' ? text : fallback;
}

std::string Label(const DeviceInfo& device) {
    return DisplayText(device.name) + " (CPU ID " + DescribeCpuId(device.cpuId) + ", " +
           FormatAddress(device.address) + ")";
}

std::string FamilyText(const DeviceInfo& device) {
    const auto family = FamilyOfModel(device.model);
    return family ? FamilyName(*family) : "model " + std::to_string(device.model);
}

std::vector<SharedAddress> SharedAddresses(const std::vector<DeviceInfo>& devices) {
    std::vector<SharedAddress> addresses;
    std::unordered_map<uint32_t, size_t> position;
    for (const DeviceInfo& device : devices) {
        const uint32_t key = static_cast<uint32_t>(device.address[0]) << 24 |
                             static_cast<uint32_t>(device.address[1]) << 16 |
                             static_cast<uint32_t>(device.address[2]) << 8 | device.address[3];
        const auto [at, added] = position.emplace(key, addresses.size());
        if (added)
            addresses.push_back({device.address, 0});
        ++addresses[at->second].controllers;
    }
    std::erase_if(addresses, [](const SharedAddress& each) { return each.controllers < 2; });
    return addresses;
}

std::string SharedAddressLine(const SharedAddress& shared) {
    return std::to_string(shared.controllers) + " controllers share " +
           FormatAddress(shared.address);
}

json WireTextJson(const std::string& wire) {
    return {{"text", DisplayText(wire)}, {"hex", HexBytes(wire)}};
}

json DeviceJson(const DeviceInfo& device, int index) {
    // A model without a family gives a JSON null under family, while model still carries the
    // number.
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

json FieldJson(Family family, const FieldValue& field) {
    const FieldInfo* info = FindField(family, field.name);
    // A Switch value other than "on" becomes false; a name FindField does not know falls through
    // to the plain string.
    if (info != nullptr && info->kind == FieldKind::Switch)
        return field.value == "on";
    if (info != nullptr && info->kind == FieldKind::Number)
        return std::stoul(field.value);
    return field.value;
}

void PrintJson(const json& document) {
    // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
    // throw and the document would be lost.
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
}

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80    ? 1
                              : lead >= 0xF0 ? 4
                              : lead >= 0xE0 ? 3
                              : lead >= 0xC0 ? 2
                                             : 1;
        uint32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        width += IsWideCharacter(code) ? 2 : IsZeroWidthCharacter(code) ? 0 : 1;
    }
    return width;
}

std::string Padded(const std::string& text, size_t width) {
    const size_t shown = DisplayWidth(text);
    return shown >= width ? text + " " : text + std::string(width - shown, ' ');
}

uint8_t OemCode(const CommonOptions& common) {
    return OemCodeForFactory(common.factory);
}

int OpenLink(const CommonOptions& common, CControllerLink& link) {
    std::string error;
    if (link.Open(common.adapter, error) != 0) {
        // An adapter given that cannot be used is bad usage, not a controller's failure.
        Complain(error);
        return common.adapter.empty() ? kExitFailed : kExitUsage;
    }
    return kExitDone;
}

std::string SendError(const char* what, const ExchangeResult& result) {
    switch (result.outcome) {
    case ExchangeOutcome::NoAnswer:
        return std::string("no answer to the ") + what;
    case ExchangeOutcome::SendFailed:
        return std::string("cannot send the ") + what + ": " + std::strerror(result.sendError);
    case ExchangeOutcome::BuildFailed:
        return std::string("the ") + what + " request cannot be built";
    // An answered exchange yields an empty string, since its status byte needs a different
    // explanation.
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
        // The number tells unlisted statuses apart: status 7 with the fallback text reads "Unknown
        // Error! (status 7)".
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

std::optional<Credentials> LoginCredentials(const LoginOptions& login, std::string& error) {
    if (login.user.empty()) {
        error = "no user name: give --user";
        return std::nullopt;
    }
    auto user = WireCredential(login.user, "--user", false, error);
    if (!user)
        return std::nullopt;
    auto password = ReadPassword({login.passwordFile, "CORVIAN_PASSWORD", "Password: "}, error);
    if (!password)
        return std::nullopt;
    return Credentials{std::move(*user), std::move(*password)};
}
