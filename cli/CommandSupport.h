#pragma once
// What every command shares: its messages, the controller's label, the JSON
// shapes of controllers and fields, the errors of an exchange, and where the
// login pair comes from.

#include "ControllerLink.h"
#include "Fields.h"
#include "Secrets.h"

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct CommonOptions;
struct LoginOptions;

// "corvian: message" on standard error.
void Complain(const std::string& message);

// A built-in text of the string table, or the fallback when it is empty.
std::string BuiltinText(unsigned id, const char* fallback);

// "PLC0001 (CPU ID 0032FF..., 198.18.1.7)"
std::string Label(const DeviceInfo& device);
std::string FamilyText(const DeviceInfo& device);

// An address that more than one listed controller answered from, as new
// controllers all do, and how many did.
struct SharedAddress {
    std::array<uint8_t, 4> address{};
    size_t controllers = 0;
};
// In the order the addresses first answered.
std::vector<SharedAddress> SharedAddresses(const std::vector<DeviceInfo>& devices);
// "20 controllers share 192.168.0.201"
std::string SharedAddressLine(const SharedAddress& shared);

nlohmann::json WireTextJson(const std::string& wire);
nlohmann::json DeviceJson(const DeviceInfo& device, int index);
// A field's value as show --json gives it: switches true/false, numbers as numbers.
nlohmann::json FieldJson(Family family, const FieldValue& field);
void PrintJson(const nlohmann::json& document);

// The columns UTF-8 text takes on a terminal: East Asian wide characters two.
size_t DisplayWidth(std::string_view text);
// Pads UTF-8 text to a width in terminal columns.
std::string Padded(const std::string& text, size_t width);

uint8_t OemCode(const CommonOptions& common);
// Opens the link; 0, or the exit code with the reason said.
int OpenLink(const CommonOptions& common, CControllerLink& link);

// Why an exchange got no usable answer.
std::string SendError(const char* what, const ExchangeResult& result);
std::string LoginRefusal(uint8_t status);
std::string TransmitRefusal(const char* what, uint8_t status);

// The pair of --user and a password source, or none and why not.
std::optional<Credentials> LoginCredentials(const LoginOptions& login, std::string& error);
