#pragma once
// The controller's parameter block as named fields, for both model families:
// how each field reads and writes as text, its range, and the values the
// block's encoding itself changes. The names are what the command line, the
// plan files and the JSON output use.

#include "config/EthernetParams.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum class Family { Full, Compact };

// "full" (model 0, the 183-byte block) or "compact" (model 1, 34 bytes).
const char* FamilyName(Family family);
// The family of a search reply's model byte; nothing for an unsupported model.
std::optional<Family> FamilyOfModel(uint8_t model);

enum class FieldKind { Switch, Number, Address, Mac, Choice };

struct FieldInfo {
    std::string name;
    FieldKind kind;
    std::string values;  // what it takes: "on|off", "0..65535", ...
    std::string meaning; // one line for the field list
    bool writable = true;
    std::string encodingNote; // when the block's encoding may write another value; empty if never
};

const std::vector<FieldInfo>& FieldsOf(Family family);
const FieldInfo* FindField(Family family, std::string_view name);

// One field name and its value as text.
struct FieldValue {
    std::string name;
    std::string value;

    bool operator==(const FieldValue&) const = default;
};

// A field whose value differs between two blocks.
struct FieldChange {
    std::string name;
    std::string from;
    std::string to;
};

// The decoded block of one controller.
class CBlockValues {
public:
    explicit CBlockValues(EthernetParams params) : m_params(params) {}
    explicit CBlockValues(EthernetParamsCompact params) : m_params(params) {}

    Family GetFamily() const;
    const std::variant<EthernetParams, EthernetParamsCompact>& Params() const { return m_params; }

    // Every field in the order of the family's list.
    std::vector<FieldValue> Values() const;
    std::optional<std::string> Get(std::string_view name) const;
    // Sets one field from text: "" and the field changed, or why not (an
    // unknown or read-only field, a value out of its range).
    std::string Set(std::string_view name, std::string_view value);
    // Whether a controller's block can carry the value though a rule refuses
    // it (a number out of its field's range, a MAC with a 00 byte): a
    // controller may hold such a value from before the rule.
    bool MayHold(std::string_view name, std::string_view value) const;
    // Such a value as Get gives it ("08000" as "8000"), or none when the
    // block cannot carry it.
    std::optional<std::string> HeldForm(std::string_view name, std::string_view value) const;

    // The block as written, and the values a controller holds afterwards:
    // the block encoded and read back by the block's own rules.
    std::vector<uint8_t> EncodedBlock() const;
    std::vector<uint8_t> WriteRequest() const;
    CBlockValues AsWritten() const;

    // The fields whose values differ from other's, in list order.
    std::vector<FieldChange> ChangesTo(const CBlockValues& other) const;

    // The input checks of the Ethernet page, with its messages; "" when the
    // block may be written. The compact family has none.
    std::string CheckBeforeWrite() const;

private:
    std::variant<EthernetParams, EthernetParamsCompact> m_params;
};

// A page reply read into values: the block decoded, or why not.
struct ReadBlockResult {
    std::optional<CBlockValues> values;
    std::vector<uint8_t> block; // the block's bytes as the reply carried them
    std::string error;
};
ReadBlockResult ReadBlockReply(Family family, std::span<const uint8_t> pageReply);
