#include "CommandSupport.h"

#include "Commands.h"
#include "CpuId.h"
#include "protocol/OemCode.h"
#include "res/StringTable.h"
#include "util/WireText.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <unordered_map>

using nlohmann::json;

void Complain(const std::string& message) {
    std::fprintf(stderr, "corvian: %s\n", message.c_str());
}

std::string BuiltinText(unsigned id, const char* fallback) {
    const char* text = LoadBuiltinString(id);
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
    if (info != nullptr && info->kind == FieldKind::Switch)
        return field.value == "on";
    if (info != nullptr && info->kind == FieldKind::Number)
        return std::stoul(field.value);
    return field.value;
}

void PrintJson(const json& document) {
    std::cout << document.dump(2, ' ', false, json::error_handler_t::replace) << "\n" << std::flush;
}

std::string Padded(const std::string& text, size_t width) {
    size_t characters = 0;
    for (char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

uint8_t OemCode(const CommonOptions& common) {
    return OemCodeForFactory(common.factory);
}

int OpenLink(const CommonOptions& common, CControllerLink& link) {
    std::string error;
    if (link.Open(common.adapter, error) != 0) {
        Complain(error);
        return kExitFailed;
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
