#pragma once
// A commissioning plan: one row per controller, named by its CPU ID, with the
// fields to set. CSV (a first row naming the columns: cpuId, then field
// names; an empty cell sets nothing) or JSON (an array of objects, or an
// object holding one as "controllers": "cpuId" and field names as keys).
// A plan never holds credentials.

#include "CpuId.h"
#include "Fields.h"

#include <string>
#include <vector>

struct PlanRow {
    CpuIdArgument cpuId;
    std::vector<FieldValue> fields;
    std::string where; // "plan.csv, line 3", for messages
};

// 0 and the rows, or -1 and why not: unreadable, no cpuId, a CPU ID twice,
// a name that is no field of either family, a credential column.
int ReadPlanFile(const std::string& path, std::vector<PlanRow>& rows, std::string& error);
int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::string& error);

// A field name of either family.
bool IsFieldOfAnyFamily(const std::string& name);
