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

// The rows against the search: a field of the other family than the
// controller's, and a planned IP address held by a controller that answered
// and is not in the plan.
void CheckPlanAgainstSearch(const std::vector<PlanRow>& rows, const std::vector<DeviceInfo>& found,
                            const PlanCheckOptions& options, std::vector<PlanError>& errors);

// The rows whose CPU IDs did not answer, each naming the answering ID a
// spreadsheet probably turned it from.
std::vector<PlanError> MissingControllers(const std::vector<PlanRow>& rows,
                                          const std::vector<DeviceInfo>& found);

// A fault that waits for the controller's block (see PlanError::involved).
bool IsPending(const PlanError& error);

// The blocks the planned controllers hold, read before anything is written.
using HeldBlocks = std::unordered_map<const PlanRow*, CBlockValues>;

// The rows whose controllers' blocks the waiting faults need.
std::vector<const PlanRow*> RowsAwaitingBlocks(const std::vector<PlanRow>& rows,
                                               const std::vector<PlanError>& pending);

// The waiting faults judged against the blocks held: a fault where the row
// changes a field it is about, else a warning; one address planned for
// several rows is a fault for each row that changes its controller's to it.
void JudgeAgainstHeld(const std::vector<PlanRow>& rows, const std::vector<PlanError>& pending,
                      const HeldBlocks& held, const PlanCheckOptions& options,
                      std::vector<PlanError>& errors, std::vector<std::string>& warnings);

// The family a row's fields belong to: a field of one family alone decides;
// none when only the fields both families share are given.
std::optional<Family> FamilyOfRow(const PlanRow& row);
