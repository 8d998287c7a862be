#include "PlanCheck.h"

#include "BlockRules.h"
#include "CpuId.h"
#include "util/WireText.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

// False for a name that both families have, so a shared field never decides the family of a row.
bool IsOnlyOf(Family family, const std::string& name) {
    const Family other = family == Family::Full ? Family::Compact : Family::Full;
    return FindField(family, name) != nullptr && FindField(other, name) == nullptr;
}

// The pointer leads into the row's own fields and is good only while these are not changed. Null
// means that the row does not give the field.
const FieldValue* FindValue(const PlanRow& row, std::string_view name) {
    const auto found = std::ranges::find_if(
        row.fields, [&](const FieldValue& field) { return field.name == name; });
    return found == row.fields.end() ? nullptr : &*found;
}

void Fault(std::vector<PlanError>& errors, const PlanRow& row, std::string field,
           std::string message, std::vector<std::string> involved = {}) {
    errors.push_back(
        {row.file, row.line, std::move(field), std::move(message), std::move(involved), false, 0});
}

// "fields of both families": the first of each named.
bool CheckOneFamily(const PlanRow& row, std::vector<PlanError>& errors) {
    const FieldValue* full = nullptr;
    const FieldValue* compact = nullptr;
    for (const FieldValue& field : row.fields) {
        if (full == nullptr && IsOnlyOf(Family::Full, field.name))
            full = &field;
        if (compact == nullptr && IsOnlyOf(Family::Compact, field.name))
            compact = &field;
    }
    if (full == nullptr || compact == nullptr)
        return true;
    Fault(errors, row, compact->name,
          "fields of both model families in one row: " + full->name + " is of the full family, " +
              compact->name + " of the compact one");
    return false;
}

// The choices of a two-entry field, as its list says them ("server|client").
bool IsOneOf(const FieldInfo& info, const std::string& value) {
    // For server|client the first pass compares positions 0 to 5, the second 7 to 12, and at then
    // becomes 14, past the length of 13, which ends the loop. Whole choices are compared, so serv
    // does not match.
    size_t at = 0;
    while (at <= info.values.size()) {
        size_t end = info.values.find('|', at);
        end = end == std::string::npos ? info.values.size() : end;
        if (info.values.compare(at, end - at, value) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Each value's syntax and range, on a block of the row's family; false when
// any failed, so that the later checks see only good values.
bool SetValues(const PlanRow& row, CBlockValues& block, std::vector<PlanError>& errors) {
    bool good = true;
    for (const FieldValue& field : row.fields) {
        const FieldInfo* info = FindField(block.GetFamily(), field.name);
        if (info != nullptr && !info->writable) {
            if (!IsOneOf(*info, field.value)) {
                Fault(errors, row, field.name,
                      field.name + "=" + field.value + ": read-only, and takes " + info->values);
                good = false;
            }
            continue;
        }
        if (std::string error = block.Set(field.name, field.value); !error.empty()) {
            // A value the block can carry may be what the controller holds.
            if (block.MayHold(field.name, field.value)) {
                Fault(errors, row, field.name, error, {field.name});
                continue;
            }
            Fault(errors, row, field.name, error);
            good = false;
        }
    }
    return good;
}

// The page's port checks where the row gives every port they look at, with
// the page's messages: the block is checked with the other inputs made good.
void CheckPagePorts(const PlanRow& row, const CBlockValues& block, std::vector<PlanError>& errors) {
    const auto* params = std::get_if<EthernetParams>(&block.Params());
    if (params == nullptr || FindValue(row, "tcp.port") == nullptr)
        return;
    CBlockValues probe = block;
    probe.Set("mac", "02-01-01-01-01-01");
    if (FindValue(row, "web.port") == nullptr)
        probe.Set("web.port", params->tcpPort == 0 ? "1" : std::to_string(params->tcpPort - 1));
    std::vector<std::string> involved = {"tcp.port"};
    if (FindValue(row, "web.port") != nullptr)
        involved.emplace_back("web.port");
    if (std::string refused = probe.CheckBeforeWrite(); !refused.empty())
        Fault(errors, row, "tcp.port", std::move(refused), std::move(involved));
}

void CheckRow(const PlanRow& row, std::vector<PlanError>& errors) {
    if (!CheckOneFamily(row, errors))
        return;
    CBlockValues block = FamilyOfRow(row) == Family::Compact ? CBlockValues(EthernetParamsCompact{})
                                                             : CBlockValues(EthernetParams{});
    if (!SetValues(row, block, errors))
        return;
    for (const BlockFault& fault : AddressFaultsOf(block)) {
        if (IsDecidedBy(fault, row.fields))
            Fault(errors, row, fault.field, fault.message, fault.involved);
    }
    for (const BlockFault& fault : UnheldValues(block, row.fields)) {
        if (IsDecidedBy(fault, row.fields))
            Fault(errors, row, fault.field, fault.message, fault.involved);
    }
    CheckPagePorts(row, block, errors);
}

// One value given by two rows: the later row's fault names the first.
void CheckUnique(const std::vector<PlanRow>& rows, const std::string& field, const char* what,
                 const char* override, std::vector<PlanError>& errors) {
    std::map<std::string, const PlanRow*> first;
    for (const PlanRow& row : rows) {
        const FieldValue* value = FindValue(row, field);
        if (value == nullptr)
            continue;
        // The value as the block holds it: 10.0.0.1 and 010.0.0.1 are one address.
        CBlockValues block =
            field == "mac" ? CBlockValues(EthernetParams{}) : CBlockValues(EthernetParamsCompact{});
        if (!block.Set(field, value->value).empty())
            continue;
        const std::string held = block.Get(field).value_or(value->value);
        const auto [at, added] = first.emplace(held, &row);
        if (added)
            continue;
        Fault(errors, row, field,
              std::string(what) + " " + held + " is planned for " + at->second->cpuId.given +
                  " on line " + std::to_string(at->second->line) + " too" + override,
              {field});
        errors.back().shared = true;
    }
}

// A field of the other family than the one the search gives the controller.
void CheckFamily(const PlanRow& row, const DeviceInfo& device, std::vector<PlanError>& errors) {
    const auto family = FamilyOfModel(device.model);
    if (!family)
        return;
    for (const FieldValue& field : row.fields) {
        if (FindField(*family, field.name) == nullptr)
            Fault(errors, row, field.name,
                  field.name + " is no field of the " + FamilyName(*family) + " family, which " +
                      DisplayText(device.name) + " (CPU ID " + DescribeCpuId(device.cpuId) +
                      ") is of (corvian fields --family " + FamilyName(*family) + " lists them)");
    }
}

// The row's value of a field as the controller would hold it, against what it holds.
bool ChangesField(const PlanRow& row, const CBlockValues& held, const std::string& name) {
    const FieldValue* given = FindValue(row, name);
    if (given == nullptr)
        return false;
    const auto holds = held.Get(name);
    CBlockValues probe = held;
    if (probe.Set(name, given->value).empty())
        return probe.Get(name) != holds;
    return held.HeldForm(name, given->value) != holds;
}

std::string Listed(const std::vector<const PlanRow*>& rows) {
    constexpr size_t kShown = 8;
    std::string text;
    for (size_t i = 0; i < rows.size() && i < kShown; ++i)
        text += (i == 0 ? "" : ", ") + rows[i]->cpuId.given + " (line " +
                std::to_string(rows[i]->line) + ")";
    if (rows.size() > kShown)
        text += " and " + std::to_string(rows.size() - kShown) + " more";
    return text;
}

// A planned address as the block holds it: 10.0.0.1 and 010.0.0.1 are one.
std::string PlannedForm(const char* field, const std::string& value) {
    CBlockValues block = std::string_view(field) == "mac" ? CBlockValues(EthernetParams{})
                                                          : CBlockValues(EthernetParamsCompact{});
    if (block.Set(field, value).empty())
        return block.Get(field).value_or(value);
    return block.HeldForm(field, value).value_or(value);
}

// The rows planning one address, by the address.
std::map<std::string, std::vector<const PlanRow*>> PlannedBy(const std::vector<PlanRow>& rows,
                                                             const char* field) {
    std::map<std::string, std::vector<const PlanRow*>> planned;
    for (const PlanRow& row : rows) {
        if (const FieldValue* value = FindValue(row, field))
            planned[PlannedForm(field, value->value)].push_back(&row);
    }
    return planned;
}

// One address planned for several rows: a fault for each row that changes
// its controller's address to it; a warning when every row leaves it.
void JudgeShared(const std::vector<PlanRow>& rows, const HeldBlocks& held, const char* field,
                 std::vector<PlanError>& errors, std::vector<std::string>& warnings) {
    const auto planned = PlannedBy(rows, field);
    const std::string what = std::string_view(field) == "ip" ? "IP address" : "MAC address";
    for (const auto& [value, group] : planned) {
        if (group.size() < 2)
            continue;
        bool anyChanges = false;
        for (const PlanRow* row : group) {
            const auto block = held.find(row);
            // A controller that could not be read fails in its own turn.
            const bool changes = block != held.end() && ChangesField(*row, block->second, field);
            if (!changes)
                continue;
            anyChanges = true;
            const PlanRow* other = group[0] == row ? group[1] : group[0];
            std::string message = "the " + what;
            message += " " + value + " is planned for " + other->cpuId.given;
            message += " on line " + std::to_string(other->line) + " too";
            if (std::string_view(field) == "ip")
                message += " (give --allow-duplicate-ip if two controllers are meant to share it)";
            Fault(errors, *row, field, std::move(message));
        }
        if (!anyChanges) {
            std::string warning = std::to_string(group.size()) + " controllers hold the " + what;
            warning += " " + value + ", and the plan leaves it so: " + Listed(group);
            warnings.push_back(std::move(warning));
        }
    }
}

} // namespace

// The first field that belongs to one family alone decides. A row mixing both still gets an
// answer, which is why CheckRow runs CheckOneFamily before asking.
std::optional<Family> FamilyOfRow(const PlanRow& row) {
    for (const FieldValue& field : row.fields) {
        if (IsOnlyOf(Family::Full, field.name))
            return Family::Full;
        if (IsOnlyOf(Family::Compact, field.name))
            return Family::Compact;
    }
    return std::nullopt;
}

void CheckPlanRows(const std::vector<PlanRow>& rows, const PlanCheckOptions& options,
                   std::vector<PlanError>& errors) {
    for (const PlanRow& row : rows)
        CheckRow(row, errors);
    if (!options.allowDuplicateIp)
        CheckUnique(rows, "ip", "the IP address",
                    " (give --allow-duplicate-ip if two controllers are meant to share it)",
                    errors);
    // The option lifts the check for IP addresses only; a MAC address planned twice is a fault in
    // either case.
    CheckUnique(rows, "mac", "the MAC address", "", errors);
    SortPlanErrors(errors);
}

// Keeps pointers to the elements of found, so that vector must outlive the index and must not be
// changed meanwhile.
CSearchIndex::CSearchIndex(const std::vector<DeviceInfo>& found) {
    for (const DeviceInfo& device : found) {
        m_byBytes.emplace(device.cpuId, &device);
        m_byText.emplace(DisplayText(device.cpuId), &device);
    }
}

const DeviceInfo* CSearchIndex::Find(const CpuIdArgument& cpuId) const {
    if (const auto bytes = m_byBytes.find(cpuId.bytes); bytes != m_byBytes.end())
        return bytes->second;
    // An ID given in hex names exact bytes and is not tried as text. Otherwise what was typed is
    // also compared with the ID as it is displayed.
    if (cpuId.hex)
        return nullptr;
    const auto text = m_byText.find(cpuId.bytes);
    return text == m_byText.end() ? nullptr : text->second;
}

void CheckPlanAgainstSearch(const std::vector<PlanRow>& rows, const std::vector<DeviceInfo>& found,
                            const PlanCheckOptions& options, std::vector<PlanError>& errors) {
    const CSearchIndex index(found);
    // The planned addresses, as the block holds them, and the rows giving them.
    std::unordered_map<std::string, std::vector<const PlanRow*>> planned;
    std::unordered_set<const DeviceInfo*> inPlan;
    for (const PlanRow& row : rows) {
        const DeviceInfo* device = index.Find(row.cpuId);
        if (device != nullptr) {
            inPlan.insert(device);
            CheckFamily(row, *device, errors);
        }
        const FieldValue* ip = FindValue(row, "ip");
        CBlockValues block{EthernetParamsCompact{}};
        if (ip != nullptr && block.Set("ip", ip->value).empty())
            planned[block.Get("ip").value_or(ip->value)].push_back(&row);
    }
    if (!options.allowDuplicateIp) {
        for (const DeviceInfo& device : found) {
            const auto clash = planned.find(FormatAddress(device.address));
            if (clash == planned.end() || inPlan.contains(&device))
                continue;
            for (const PlanRow* row : clash->second) {
                // A controller that answers from the address too keeps it: not the plan's doing.
                const DeviceInfo* own = index.Find(row->cpuId);
                if (own != nullptr && FormatAddress(own->address) == clash->first)
                    continue;
                Fault(errors, *row, "ip",
                      "the IP address " + clash->first + " is held by " + DisplayText(device.name) +
                          " (CPU ID " + DescribeCpuId(device.cpuId) +
                          "), which answered the search and is not in the plan (give "
                          "--allow-duplicate-ip if two controllers are meant to share it)");
            }
        }
    }
    SortPlanErrors(errors);
}

std::vector<PlanError> MissingControllers(const std::vector<PlanRow>& rows,
                                          const std::vector<DeviceInfo>& found) {
    const CSearchIndex index(found);
    const CSpreadsheetMatcher spreadsheet(found);
    std::vector<PlanError> missing;
    for (const PlanRow& row : rows) {
        if (index.Find(row.cpuId) != nullptr)
            continue;
        std::string message = row.cpuId.given + ": no such controller answered the search";
        if (const DeviceInfo* meant = spreadsheet.Find(row.cpuId))
            message += "; " + DescribeCpuId(meant->cpuId) + " did: " + kSpreadsheetHint;
        missing.push_back({row.file, row.line, "cpuId", std::move(message), {}, false, 0});
    }
    return missing;
}

std::vector<const PlanRow*> RowsAwaitingBlocks(const std::vector<PlanRow>& rows,
                                               const std::vector<PlanError>& pending) {
    std::set<std::pair<std::string, int>> lines;
    std::set<std::string> shared;
    for (const PlanError& fault : pending) {
        if (fault.shared)
            shared.insert(fault.field);
        else
            lines.emplace(fault.file, fault.line);
    }
    std::unordered_set<const PlanRow*> wanted;
    for (const PlanRow& row : rows) {
        if (lines.contains(std::pair(row.file, row.line)))
            wanted.insert(&row);
    }
    for (const char* field : {"ip", "mac"}) {
        if (!shared.contains(field))
            continue;
        for (const auto& [value, group] : PlannedBy(rows, field)) {
            if (group.size() > 1)
                wanted.insert(group.begin(), group.end());
        }
    }
    std::vector<const PlanRow*> inOrder;
    for (const PlanRow& row : rows) {
        if (wanted.contains(&row))
            inOrder.push_back(&row);
    }
    return inOrder;
}

bool IsPending(const PlanError& error) {
    return !error.involved.empty();
}

void JudgeAgainstHeld(const std::vector<PlanRow>& rows, const std::vector<PlanError>& pending,
                      const HeldBlocks& held, const PlanCheckOptions& options,
                      std::vector<PlanError>& errors, std::vector<std::string>& warnings) {
    std::map<std::pair<std::string, int>, const PlanRow*> byLine;
    for (const PlanRow& row : rows)
        byLine.emplace(std::pair(row.file, row.line), &row);
    for (const PlanError& fault : pending) {
        if (fault.shared)
            continue;
        const auto row = byLine.find(std::pair(fault.file, fault.line));
        if (row == byLine.end())
            continue;
        const auto block = held.find(row->second);
        if (block == held.end())
            continue; // not read: its own check before writing decides
        const bool changes = std::ranges::any_of(fault.involved, [&](const std::string& name) {
            return ChangesField(*row->second, block->second, name);
        });
        if (changes)
            errors.push_back(fault);
        else
            warnings.push_back(DescribePlanError(fault) +
                               " (the controller holds it already: left as it is)");
    }
    for (const char* field : {"ip", "mac"}) {
        if (std::string_view(field) == "ip" && options.allowDuplicateIp)
            continue;
        JudgeShared(rows, held, field, errors, warnings);
    }
    SortPlanErrors(errors);
}
