/*
 * Checks the rows of a plan, first on their own and then against the controllers a search found.
 * CheckPlanRows sets each row's values on a default block of the row's family, runs the block's
 * rules on it, and then looks for addresses given to two rows. CheckPlanAgainstSearch compares the
 * planned IP addresses with those of controllers the plan does not name. Both add to the caller's
 * faults and sort the whole list at the end, so that faults from reading and from checking stand
 * together by line.
 */
#include "PlanCheck.h"

#include "BlockRules.h"
#include "CpuId.h"
#include "util/WireText.h"

#include <algorithm>
#include <map>
#include <optional>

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
           std::string message) {
    errors.push_back({row.file, row.line, std::move(field), std::move(message)});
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
        // Set refuses a read-only field, so its value is only held against the listed choices and
        // the block keeps its default. That way a plan may carry such a field without a fault.
        if (info != nullptr && !info->writable) {
            if (!IsOneOf(*info, field.value)) {
                Fault(errors, row, field.name,
                      field.name + "=" + field.value + ": read-only, and takes " + info->values);
                good = false;
            }
            continue;
        }
        if (std::string error = block.Set(field.name, field.value); !error.empty()) {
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
    // Null for a compact block, which has no page checks. Without tcp.port in the row the check
    // would judge the block's default and not something the plan says.
    if (params == nullptr || FindValue(row, "tcp.port") == nullptr)
        return;
    CBlockValues probe = block;
    probe.Set("mac", "02-01-01-01-01-01");
    // A web port the row leaves open is filled with one that differs from the TCP port, so that
    // the two do not clash by default: 8080 gives 8079. For 0 it is 1, as 0 - 1 would be no port.
    if (FindValue(row, "web.port") == nullptr)
        probe.Set("web.port", params->tcpPort == 0 ? "1" : std::to_string(params->tcpPort - 1));
    if (std::string refused = probe.CheckBeforeWrite(); !refused.empty())
        Fault(errors, row, "tcp.port", std::move(refused));
}

void CheckRow(const PlanRow& row, std::vector<PlanError>& errors) {
    if (!CheckOneFamily(row, errors))
        return;
    // A row with only shared fields has no family and is checked as a full one, since an empty
    // optional does not equal Compact.
    CBlockValues block = FamilyOfRow(row) == Family::Compact ? CBlockValues(EthernetParamsCompact{})
                                                             : CBlockValues(EthernetParams{});
    // The rules below look at several fields together, so they would report follow-on faults if a
    // refused value had left a default in the block.
    if (!SetValues(row, block, errors))
        return;
    // The block holds defaults wherever the row is silent, and the controller may hold something
    // else there. A fault is therefore kept only if IsDecidedBy finds that the row's own fields
    // settle it.
    for (const BlockFault& fault : AddressFaultsOf(block)) {
        if (IsDecidedBy(fault, row.fields))
            Fault(errors, row, fault.field, fault.message);
    }
    for (const BlockFault& fault : UnheldValues(block, row.fields)) {
        if (IsDecidedBy(fault, row.fields))
            Fault(errors, row, fault.field, fault.message);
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
        // A value the block refuses has no held form to compare by, so the row is passed over
        // here.
        if (!block.Set(field, value->value).empty())
            continue;
        const std::string held = block.Get(field).value_or(value->value);
        const auto [at, added] = first.emplace(held, &row);
        if (added)
            continue;
        Fault(errors, row, field,
              std::string(what) + " " + held + " is planned for " + at->second->cpuId.given +
                  " on line " + std::to_string(at->second->line) + " too" + override);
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
    if (options.allowDuplicateIp)
        return;
    // The planned addresses, as the block holds them, and the rows giving them.
    std::unordered_map<std::string, std::vector<const PlanRow*>> planned;
    const CSearchIndex index(found);
    // Has to be complete before the second loop, as a later row may name a controller found early.
    std::unordered_set<const DeviceInfo*> inPlan;
    for (const PlanRow& row : rows) {
        if (const DeviceInfo* device = index.Find(row.cpuId))
            inPlan.insert(device);
        const FieldValue* ip = FindValue(row, "ip");
        CBlockValues block{EthernetParamsCompact{}};
        if (ip != nullptr && block.Set("ip", ip->value).empty())
            planned[block.Get("ip").value_or(ip->value)].push_back(&row);
    }
    for (const DeviceInfo& device : found) {
        const auto clash = planned.find(FormatAddress(device.address));
        if (clash == planned.end() || inPlan.contains(&device))
            continue;
        for (const PlanRow* row : clash->second)
            Fault(errors, *row, "ip",
                  "the IP address " + clash->first + " is held by " + DisplayText(device.name) +
                      " (CPU ID " + DescribeCpuId(device.cpuId) +
                      "), which answered the search and is not in the plan (give "
                      "--allow-duplicate-ip if two controllers are meant to share it)");
    }
    SortPlanErrors(errors);
}
