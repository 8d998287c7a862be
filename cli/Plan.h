#pragma once
// A commissioning plan: one row per controller, named by its CPU ID, with the
// fields to set. CSV (a first row naming the columns: cpuId, then field
// names; an empty cell sets nothing) or JSON (an array of objects, or an
// object holding one as "controllers": "cpuId" and field names as keys).
// A plan never holds credentials. Reading goes on past a fault, so that every
// fault of a plan is named at once.

#include "CpuId.h"
#include "Fields.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct PlanRow {
    CpuIdArgument cpuId;
    std::vector<FieldValue> fields;
    std::string where; // "plan.csv, line 3", for messages
    std::string file;
    int line = 0;
};

// A fault of a plan: where, the field it is about ("" for the row or the
// file), and what is wrong.
struct PlanError {
    std::string file;
    int line = 0; // 0 when it is about the whole file
    std::string field;
    std::string message;
    // A rule that a controller may break already: a fault only where the row
    // changes one of these fields, else a warning. Empty: a fault whatever
    // the controller holds.
    std::vector<std::string> involved;
    bool shared = false; // one address planned for several rows
    int column = 0;      // where on the line, when known (a JSON syntax fault)
};

// Reads the rows; every fault of the file's form goes to errors. 0 when
// there was none, -1 otherwise (the rows read so far are kept).
int ReadPlanFile(const std::string& path, std::vector<PlanRow>& rows,
                 std::vector<PlanError>& errors);
int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::vector<PlanError>& errors);
// The same with the faults in one message, one a line.
int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::string& error);

// In the order of the file, faults of one line in the order found.
void SortPlanErrors(std::vector<PlanError>& errors);

// "plan.csv, line 3, ip: message"
std::string DescribePlanError(const PlanError& error);
// {"planErrors": [{"file","line","field","message"}...], "controllers": []}
nlohmann::json PlanErrorsJson(const std::vector<PlanError>& errors);

// The rows as a plan again, every field given as text: reading it gives the
// same rows.
std::string FormatPlanCsv(const std::vector<PlanRow>& rows);
std::string FormatPlanJson(const std::vector<PlanRow>& rows);

// A field name of either family.
bool IsFieldOfAnyFamily(const std::string& name);
