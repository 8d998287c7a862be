#pragma once
// What the commands share: their messages, labels and output helpers, and
// the link's opening.

#include "Commands.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

// "corvian: message" on standard error.
void Complain(const std::string& message);
// "PLC0001 (CPU ID 0032FF..., 198.18.1.7)"
std::string Label(const DeviceInfo& device);
// The family's name, or the model number of an unknown one.
std::string FamilyText(const DeviceInfo& device);
// A wire text as {"text", "hex"}.
nlohmann::json WireTextJson(const std::string& wire);
// A listed controller as `search --json` prints it.
nlohmann::json DeviceJson(const DeviceInfo& device, int index);
void PrintJson(const nlohmann::json& document);
// UTF-8 text padded to a width in characters (one space at least).
std::string Padded(const std::string& text, size_t width);

// Opens the link as the options say; kExitDone, or kExitFailed with the
// reason on standard error.
int OpenLink(const CommonOptions& common, CControllerLink& link);
uint8_t OemCode(const CommonOptions& common);
