/*
 * Turns JSON descriptions of simulated controllers into CController state and back.
 * ReadControllerConfig only brings a file into a list of objects; ApplyControllerConfig then sends
 * each key of one object through the kFields table, whose readers test the JSON type and write the
 * member. ControllerConfigFields writes the same names, so its result can be applied again. Limits
 * on text and block sizes are not tested while fields are read but in CheckController, which
 * therefore belongs after the last entry applied to a controller.
 */
#include "ControllerConfig.h"

#include "Hex.h"
#include "Ipv4.h"
#include "util/CodePage.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using nlohmann::json;

// Like the other readers built on it, returns false for a wrong JSON type and leaves out untouched
// then.
bool ReadString(const json& value, std::string& out) {
    if (!value.is_string())
        return false;
    out = value.get_ref<const std::string&>();
    return true;
}

// A text as a controller's firmware holds it: in GBK. A text GBK cannot
// hold is refused (its bytes can still be given in hex).
bool ReadGbkText(const json& value, std::string& out) {
    // Read into a local first, so that out changes only when the conversion to GBK succeeds as
    // well.
    std::string text;
    if (!ReadString(value, text))
        return false;
    auto bytes = Utf8ToGbk(text);
    if (bytes)
        out = std::move(*bytes);
    return bytes.has_value();
}

// The range is tested at 64 bits before narrowing; otherwise 256 would wrap to 0. In a parsed
// file, -1 and 1.0 are not unsigned numbers and fail too.
bool ReadByteValue(const json& value, uint8_t& out) {
    if (!value.is_number_unsigned() || value.get<uint64_t>() > 0xFF)
        return false;
    out = static_cast<uint8_t>(value.get<uint64_t>());
    return true;
}

bool ReadAddress(const json& value, uint32_t& out) {
    std::string text;
    if (!ReadString(value, text))
        return false;
    const auto address = ParseIpv4(text);
    if (address)
        out = *address;
    return address.has_value();
}

bool ReadMac(const json& value, MacBytes& out) {
    std::string text;
    if (!ReadString(value, text))
        return false;
    const auto mac = ParseMacText(text);
    if (mac)
        out = *mac;
    return mac.has_value();
}

// Accepts bytes of whatever count FromHex gives. ReadExtra tests the count itself, while the
// length of a block waits for CheckController, since the family may not be known yet.
bool ReadHexBytes(const json& value, std::vector<uint8_t>& out) {
    std::string text;
    if (!ReadString(value, text))
        return false;
    auto bytes = FromHex(text);
    if (bytes)
        out = std::move(*bytes);
    return bytes.has_value();
}

// A text given by its bytes in hex, taken as they are: the way a plant file
// writes bytes that are no GBK text, which a JSON string cannot carry.
bool ReadHexText(const json& value, std::string& out) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBytes(value, bytes))
        return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The count must be exactly four, as the copy below fills a fixed array.
bool ReadExtra(const json& value, std::array<uint8_t, 4>& out) {
    std::vector<uint8_t> bytes;
    if (!ReadHexBytes(value, bytes) || bytes.size() != out.size())
        return false;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return true;
}

bool ReadFlag(const json& value, bool& out) {
    if (!value.is_boolean())
        return false;
    out = value.get<bool>();
    return true;
}

// Narrower than a byte: the family selects the block size, and only two families have one.
bool ReadFamilyValue(const json& value, uint8_t& out) {
    return ReadByteValue(value, out) && (out == kFamilyFull || out == kFamilyCompact);
}

// One row per field: its name, how it reads, what it must be.
struct FieldSpec {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; the controller
    // comes in as an argument.
    bool (*apply)(const json& value, CController& controller);
    // Completes the sentence 'field "..." must be ...' in ApplyControllerConfig, so it is worded
    // to follow "must be".
    const char* expected;
};

constexpr const char* kGbkTextExpected =
    "a string of characters GBK has (or give its bytes in hex under the name with Hex after it)";

// A new config field needs a row here, and one in ControllerConfigFields to survive a state file.
// A text and its Hex twin write the same member. JSON objects are walked in key order, so for an
// entry with both, "name" is applied before "nameHex" and the hex bytes stay.
const FieldSpec kFields[] = {
    {"cpuId", [](const json& v, CController& c) { return ReadGbkText(v, c.m_strCpuId); },
     kGbkTextExpected},
    {"name", [](const json& v, CController& c) { return ReadGbkText(v, c.m_strName); },
     kGbkTextExpected},
    {"user", [](const json& v, CController& c) { return ReadGbkText(v, c.m_strUser); },
     kGbkTextExpected},
    {"password", [](const json& v, CController& c) { return ReadGbkText(v, c.m_strPassword); },
     kGbkTextExpected},
    {"address", [](const json& v, CController& c) { return ReadAddress(v, c.m_nAddress); },
     "an IPv4 address"},
    {"mac", [](const json& v, CController& c) { return ReadMac(v, c.m_mac); },
     "a MAC address like 02-43-56-01-01-01"},
    {"family", [](const json& v, CController& c) { return ReadFamilyValue(v, c.m_byFamily); },
     "0 or 1"},
    {"model", [](const json& v, CController& c) { return ReadByteValue(v, c.m_byModel); },
     "0 to 255"},
    {"oem", [](const json& v, CController& c) { return ReadByteValue(v, c.m_byOemCode); },
     "0 to 255"},
    {"variant", [](const json& v, CController& c) { return ReadByteValue(v, c.m_byVariant); },
     "0 to 255"},
    {"cpuIdHex", [](const json& v, CController& c) { return ReadHexText(v, c.m_strCpuId); },
     "the text's bytes as hex"},
    {"nameHex", [](const json& v, CController& c) { return ReadHexText(v, c.m_strName); },
     "the text's bytes as hex"},
    {"userHex", [](const json& v, CController& c) { return ReadHexText(v, c.m_strUser); },
     "the text's bytes as hex"},
    {"passwordHex", [](const json& v, CController& c) { return ReadHexText(v, c.m_strPassword); },
     "the text's bytes as hex"},
    {"extra", [](const json& v, CController& c) { return ReadExtra(v, c.m_extra); },
     "four bytes as hex"},
    {"extension", [](const json& v, CController& c) { return ReadFlag(v, c.m_bExtension); },
     "true or false"},
    {"block", [](const json& v, CController& c) { return ReadHexBytes(v, c.m_block); },
     "the block as hex"},
    {"silentOnWrite", [](const json& v, CController& c) { return ReadFlag(v, c.m_bSilentOnWrite); },
     "true or false"},
};

// Written by the state file, read back as nothing.
const char* const kStateOnlyFields[] = {"loggedIn", "counts", "times"};

// Asked before FindField, since these keys have no row in kFields and would otherwise make a state
// file fail as having an unknown field.
bool IsStateOnly(const std::string& key) {
    for (const char* name : kStateOnlyFields) {
        if (key == name)
            return true;
    }
    return false;
}

const FieldSpec* FindField(const std::string& key) {
    for (const auto& field : kFields) {
        if (key == field.name)
            return &field;
    }
    return nullptr;
}

} // namespace

// Appends to entries without clearing it. An element that is not an object ends the reading with
// -1, and the objects before it have already been added.
int ReadControllerConfig(const std::string& path, std::vector<json>& entries, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot open " + path;
        return -1;
    }
    // The false turns exceptions off: bad JSON gives a discarded value, tested next, instead of a
    // throw.
    const json document = json::parse(file, nullptr, false);
    if (document.is_discarded()) {
        error = path + " is not JSON";
        return -1;
    }
    // A pointer avoids copying the array. The contains test is needed because operator[] on a
    // const object may not be used with a missing key.
    const json* list = &document;
    if (document.is_object() && document.contains("devices"))
        list = &document["devices"];
    // One test for both shapes: it refuses a bare object without "devices" as well as a "devices"
    // that is no array.
    if (!list->is_array()) {
        error = path + " holds no array of controllers";
        return -1;
    }
    for (const json& entry : *list) {
        if (!entry.is_object()) {
            error = path + ": every controller is a JSON object";
            return -1;
        }
        entries.push_back(entry);
    }
    return 0;
}

// Fields are written as they are met, so after -1 the controller keeps those applied before the
// bad one. Fields that the entry lacks keep their values, except for the block and, on a change of
// family, the model.
int ApplyControllerConfig(const json& entry, CController& controller, std::string& error) {
    // Remembered to tell a real change from a repeated value. A full controller given {"family":
    // 1} also gets model 1; given {"family": 0} it keeps a model configured earlier.
    const uint8_t familyBefore = controller.m_byFamily;
    for (const auto& [key, value] : entry.items()) {
        if (IsStateOnly(key))
            continue;
        const FieldSpec* field = FindField(key);
        if (field == nullptr) {
            error = "unknown field \"" + key + "\"";
            return -1;
        }
        if (!field->apply(value, controller)) {
            error = "field \"" + key + "\" must be " + field->expected;
            return -1;
        }
    }
    // A new family reports its own model and keeps its own block, and the
    // full block carries the MAC, unless the entry says otherwise.
    if (!entry.contains("model") && controller.m_byFamily != familyBefore)
        controller.m_byModel = controller.m_byFamily;
    // Must come after the loop: "block" sorts before "family" and "mac", and the default needs the
    // final values of both. An entry without a block thus replaces any block stored earlier, even
    // if it changes nothing else.
    if (!entry.contains("block"))
        controller.m_block = CController::DefaultBlock(controller.m_byFamily, controller.m_mac);
    return 0;
}

namespace {

// A text under its name when its bytes are a GBK text that reads back to the
// same bytes, else its bytes in hex under the name with "Hex" after it, as
// the plant file takes them back.
void PutText(json& object, const std::string& name, const std::string& bytes) {
    const std::optional<std::string> text = GbkToUtf8(bytes);
    // Decoding alone is not enough: a text that decodes but encodes to other bytes would change on
    // its way through the file. An encoding that fails compares unequal too, so such a text also
    // goes out as hex.
    if (text && Utf8ToGbk(*text) == bytes)
        object[name] = *text;
    else
        object[name + "Hex"] =
            ToHex({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

} // namespace

// The model and the block are always written, so applying the result never falls back to the
// defaults that ApplyControllerConfig derives from the family and the MAC.
json ControllerConfigFields(const CController& controller) {
    json fields = {
        {"address", FormatIpv4(controller.m_nAddress)},
        {"mac", FormatMacText(controller.m_mac)},
        {"family", controller.m_byFamily},
        {"model", controller.m_byModel},
        {"oem", controller.m_byOemCode},
        {"variant", controller.m_byVariant},
        {"extra", ToHex(controller.m_extra)},
        {"extension", controller.m_bExtension},
        {"block", ToHex(controller.m_block)},
        {"silentOnWrite", controller.m_bSilentOnWrite},
    };
    // The texts are added separately because the key itself, plain or with Hex after it, depends
    // on their bytes.
    PutText(fields, "cpuId", controller.m_strCpuId);
    PutText(fields, "name", controller.m_strName);
    PutText(fields, "user", controller.m_strUser);
    PutText(fields, "password", controller.m_strPassword);
    return fields;
}

// Reports the first broken limit only. Texts are measured in the bytes held, not in characters: a
// name of 60 Chinese characters takes 120 bytes in GBK and is refused. The name, user and password
// may be empty, the CPU ID may not.
int CheckController(const CController& controller, std::string& error) {
    if (controller.m_strCpuId.empty() || controller.m_strCpuId.size() > kMaxReportedText)
        error = "a CPU ID has 1 to 100 bytes";
    else if (controller.m_strName.size() > kMaxReportedText)
        error = "a device name has at most 100 bytes";
    else if (controller.m_strUser.size() > kMaxCredentialText ||
             controller.m_strPassword.size() > kMaxCredentialText)
        error = "a user name or password has at most 255 bytes";
    else if (controller.m_block.size() != CController::BlockSizeOf(controller.m_byFamily))
        error = "the block of family " + std::to_string(controller.m_byFamily) + " has " +
                std::to_string(CController::BlockSizeOf(controller.m_byFamily)) + " bytes";
    else
        return 0;
    // Reached only from the branches that set error; a controller within all limits has returned 0
    // above.
    return -1;
}
