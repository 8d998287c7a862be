// A plan file as any bytes, CSV or JSON: reading and checking it never
// crashes, and a plan that reads without a fault prints back, in its own
// format, to a plan that reads to the same rows (a row's fields in any order).
#include "Plan.h"
#include "PlanCheck.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// A row's fields as a set: their order within the row changes nothing.
std::vector<FieldValue> Sorted(std::vector<FieldValue> fields) {
    std::ranges::sort(fields, [](const FieldValue& a, const FieldValue& b) {
        return a.name != b.name ? a.name < b.name : a.value < b.value;
    });
    return fields;
}

bool SameRows(const std::vector<PlanRow>& a, const std::vector<PlanRow>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].cpuId.given != b[i].cpuId.given || a[i].cpuId.bytes != b[i].cpuId.bytes ||
            Sorted(a[i].fields) != Sorted(b[i].fields))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<PlanRow> rows;
    std::vector<PlanError> errors;
    const int read = ReadPlanText(text, "plan", rows, errors);
    Require((read == 0) == errors.empty());
    CheckPlanRows(rows, {}, errors);
    for (const PlanError& error : errors)
        Require(!DescribePlanError(error).empty());
    if (read != 0)
        return 0;
    const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    const bool json = first != std::string::npos && (text[first] == '[' || text[first] == '{');
    const std::string printed = json ? FormatPlanJson(rows) : FormatPlanCsv(rows);
    std::vector<PlanRow> again;
    std::vector<PlanError> againErrors;
    Require(ReadPlanText(printed, "again", again, againErrors) == 0);
    Require(SameRows(rows, again));
    return 0;
}
