#include "Plan.h"

#include "CsvReader.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace {

using nlohmann::json;

constexpr size_t kPlanFileLimit = size_t{4} * 1024 * 1024;

bool IsCredentialName(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "user" || lower == "password" || lower == "username";
}

bool IsCpuIdName(const std::string& name) {
    return name == "cpuId" || name == "cpu_id";
}

// A field name as a plan may use it; "" or why not.
std::string CheckFieldName(const std::string& name) {
    if (IsCredentialName(name))
        return "a plan holds no credentials (\"" + name +
               "\"): give --user and a password, or --credentials";
    if (!IsFieldOfAnyFamily(name))
        return "\"" + name + "\" is no field (corvian fields lists them)";
    return {};
}

int AddRow(std::vector<PlanRow>& rows, PlanRow row, std::string& error) {
    const bool twice = std::ranges::any_of(
        rows, [&](const PlanRow& other) { return other.cpuId.bytes == row.cpuId.bytes; });
    if (twice) {
        error = row.where + ": the CPU ID " + row.cpuId.given + " is planned twice";
        return -1;
    }
    rows.push_back(std::move(row));
    return 0;
}

int ReadCsvPlan(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                std::string& error) {
    CsvRows csv;
    if (ReadCsvText(text, name, csv, error) != 0)
        return -1;
    if (csv.rows.empty()) {
        error = name + " holds no rows";
        return -1;
    }
    const CsvRow& header = csv.rows[0];
    if (header.empty() || !IsCpuIdName(header[0])) {
        error = name + ": the first row names the columns, cpuId first";
        return -1;
    }
    for (size_t column = 1; column < header.size(); ++column) {
        if (const std::string why = CheckFieldName(header[column]); !why.empty()) {
            error = name + ", line " + std::to_string(csv.lines[0]) + ": ";
            error += why;
            return -1;
        }
    }
    for (size_t i = 1; i < csv.rows.size(); ++i) {
        const CsvRow& cells = csv.rows[i];
        const std::string where = name + ", line " + std::to_string(csv.lines[i]);
        if (cells.size() > header.size()) {
            error = where + ": more cells than the first row names";
            return -1;
        }
        const auto cpuId = ParseCpuIdArgument(cells[0]);
        if (!cpuId) {
            error = where + ": no CPU ID";
            return -1;
        }
        PlanRow row{*cpuId, {}, where};
        for (size_t column = 1; column < cells.size(); ++column) {
            if (!cells[column].empty())
                row.fields.push_back({header[column], cells[column]});
        }
        if (AddRow(rows, std::move(row), error) != 0)
            return -1;
    }
    return 0;
}

// A JSON value as the text a field reads.
bool ValueText(const json& value, std::string& text) {
    if (value.is_string())
        text = value.get<std::string>();
    else if (value.is_boolean())
        text = value.get<bool>() ? "on" : "off";
    else if (value.is_number_unsigned())
        text = std::to_string(value.get<uint64_t>());
    else if (value.is_number_integer())
        text = std::to_string(value.get<int64_t>());
    else
        return false;
    return true;
}

int ReadJsonPlan(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::string& error) {
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        error = name + " is not JSON";
        return -1;
    }
    const json* list = &document;
    if (document.is_object() && document.contains("controllers"))
        list = &document["controllers"];
    if (!list->is_array()) {
        error = name + " holds no array of controllers";
        return -1;
    }
    for (size_t i = 0; i < list->size(); ++i) {
        const json& entry = (*list)[i];
        const std::string where = name + ", controller " + std::to_string(i + 1);
        if (!entry.is_object() || !entry.contains("cpuId") || !entry["cpuId"].is_string()) {
            error = where + ": an object with \"cpuId\" as a string";
            return -1;
        }
        const auto cpuId = ParseCpuIdArgument(entry["cpuId"].get<std::string>());
        if (!cpuId) {
            error = where + ": no CPU ID";
            return -1;
        }
        PlanRow row{*cpuId, {}, where};
        for (const auto& [key, value] : entry.items()) {
            if (IsCpuIdName(key))
                continue;
            if (const std::string why = CheckFieldName(key); !why.empty()) {
                error = where + ": ";
                error += why;
                return -1;
            }
            std::string valueText;
            if (!ValueText(value, valueText)) {
                error = where + ": \"";
                error += key;
                error += "\" takes a string, a number or true/false";
                return -1;
            }
            row.fields.push_back({key, valueText});
        }
        if (AddRow(rows, std::move(row), error) != 0)
            return -1;
    }
    return 0;
}

} // namespace

bool IsFieldOfAnyFamily(const std::string& name) {
    return FindField(Family::Full, name) != nullptr || FindField(Family::Compact, name) != nullptr;
}

int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::string& error) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && (text[first] == '[' || text[first] == '{');
    return json ? ReadJsonPlan(text, name, rows, error) : ReadCsvPlan(text, name, rows, error);
}

int ReadPlanFile(const std::string& path, std::vector<PlanRow>& rows, std::string& error) {
    std::string text;
    if (ReadSmallFile(path, kPlanFileLimit, text, error) != 0)
        return -1;
    return ReadPlanText(text, path, rows, error);
}
