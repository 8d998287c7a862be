#pragma once
// The per-controller JSON config: an array with one object per controller,
// in address order, or an object holding such an array as "devices" (the
// shape the state file has, so a state file can seed a later run). Every
// field is optional; what is missing keeps the command line's value.
//
//   cpuId, name, user, password   strings, held and sent in GBK as the
//                                 controllers' firmware does
//   cpuIdHex, nameHex,            the same texts as their bytes in hex, taken
//   userHex, passwordHex          as they are (bytes that are no GBK text)
//   address                       "198.18.1.7"
//   mac                           "02-43-56-01-01-07"
//   family                        0 (full block) or 1 (compact block)
//   model, oem, variant           0 to 255 (model: its family unless given)
//   extra                         four bytes as hex, "00000000"
//   extension                     true or false
//   block                         the stored block as hex, of its family's size
//                                 (the page defaults with its MAC unless given)
//   silentOnWrite                 true: answers nothing from the first write of
//                                 its block on, and stores nothing
//
// The state file's own fields (loggedIn, counts, times) are ignored.

#include "Controller.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

// 0 and the objects of the file, or -1 and why not.
int ReadControllerConfig(const std::string& path, std::vector<nlohmann::json>& entries,
                         std::string& error);

// 0 when every field of the object applies, -1 and why not.
int ApplyControllerConfig(const nlohmann::json& entry, CController& controller, std::string& error);

// The config fields of the controller as the state file writes them;
// applied to any controller they give this one back.
nlohmann::json ControllerConfigFields(const CController& controller);

// 0 when the controller is one the protocol can carry, -1 and why not.
int CheckController(const CController& controller, std::string& error);
