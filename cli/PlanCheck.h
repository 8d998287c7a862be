#pragma once
// Every check a plan can pass before the first login: each row's values
// (syntax, range, the address rules and the values a controller could not
// hold, where the row alone decides them), the rows against each other, and
// the rows against the controllers that answered the search. What depends on
// a controller's current values is checked after its block is read, before
// anything is written to it (ChangeController).

#include "Plan.h"
#include "protocol/ReplyParser.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The controllers of a search, found by a CPU ID as given (its bytes, or a
// text by its display text) without a walk over all of them per row.
class CSearchIndex {
public:
    explicit CSearchIndex(const std::vector<DeviceInfo>& found);
    const DeviceInfo* Find(const CpuIdArgument& cpuId) const;

private:
    std::unordered_map<std::string, const DeviceInfo*> m_byBytes;
    std::unordered_map<std::string, const DeviceInfo*> m_byText;
};

struct PlanCheckOptions {
    bool allowDuplicateIp = false;
};

// The checks of each row alone and of the rows together.
void CheckPlanRows(const std::vector<PlanRow>& rows, const PlanCheckOptions& options,
                   std::vector<PlanError>& errors);

// A planned IP address already held by a controller that answered and is not
// in the plan.
void CheckPlanAgainstSearch(const std::vector<PlanRow>& rows, const std::vector<DeviceInfo>& found,
                            const PlanCheckOptions& options, std::vector<PlanError>& errors);

// The family a row's fields belong to: a field of one family alone decides;
// none when only the fields both families share are given.
std::optional<Family> FamilyOfRow(const PlanRow& row);
