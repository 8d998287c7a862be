/*
 * Turns the text of a plan, CSV or JSON, into rows, and writes rows back in either form.
 * ReadPlanText picks the reader by the first character that is not blank. Both readers put their
 * rows and faults into the caller's vectors through one CPlanReader, which also refuses a CPU ID
 * it already has. A fault in one row does not stop the reading, but a bad CSV header does, since
 * the header gives the cells their meaning. Only names and form are judged here: field values stay
 * text and are not held against their ranges.
 */
#include "Plan.h"

#include "CsvReader.h"

#include <algorithm>
#include <cctype>

namespace {

using nlohmann::json;

// This comes to 4194304 bytes. It is applied by ReadPlanFile alone; text handed straight to
// ReadPlanText is not measured.
constexpr size_t kPlanFileLimit = size_t{4} * 1024 * 1024;
constexpr size_t kFoundShown = 40; // characters of a bad header quoted back

// Compares in lower case, so that Password and USER are caught as well. The cast to unsigned char
// is needed because tolower is undefined for a negative char, which a byte of a UTF-8 letter can
// be.
bool IsCredentialName(const std::string& name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "user" || lower == "password" || lower == "username";
}

// Both spellings count, but only in this exact case: CPUID is not taken.
bool IsCpuIdName(const std::string& name) {
    return name == "cpuId" || name == "cpu_id";
}

// A field name as a plan may use it; "" or why not.
std::string CheckFieldName(const std::string& name) {
    // Asked before the field lookup, so that a password column gets the advice on where
    // credentials go and not just the word that it is no field. The message quotes the name, not
    // the value.
    if (IsCredentialName(name))
        return "a plan holds no credentials (\"" + name +
               "\"): give --user and a password, or --credentials";
    if (name.empty())
        return "a column without a name";
    if (!IsFieldOfAnyFamily(name))
        return "\"" + name + "\" is no field (corvian fields lists them)";
    return {};
}

// Collects the faults of one file.
struct CPlanReader {
    std::string name;
    std::vector<PlanRow>& rows;
    std::vector<PlanError>& errors;

    void Fault(int line, std::string field, std::string message) {
        errors.push_back({name, line, std::move(field), std::move(message)});
    }

    std::string Where(int line) const { return name + ", line " + std::to_string(line); }

    // Compares the bytes of the ID and not the text it was given as. The row read first stays and
    // the later one is dropped with a fault; rows the caller's vector held before this text was
    // read are compared too.
    void Add(PlanRow row) {
        const auto first = std::ranges::find_if(
            rows, [&](const PlanRow& other) { return other.cpuId.bytes == row.cpuId.bytes; });
        if (first != rows.end()) {
            Fault(row.line, "cpuId",
                  "the CPU ID " + row.cpuId.given + " is planned twice (first on line " +
                      std::to_string(first->line) + ")");
            return;
        }
        rows.push_back(std::move(row));
    }
};

std::string Quoted(const std::string& text) {
    std::string shown = text.size() > kFoundShown ? text.substr(0, kFoundShown) + "..." : text;
    return "\"" + shown + "\"";
}

// What a header that does not start with cpuId holds, said back.
std::string FoundInHeader(const CsvRow& header, char separator) {
    // At most three cells are said back: a header of name, ip, mac and port separated by commas
    // becomes name,ip,mac,... and Quoted then cuts what is still too long.
    std::string cells;
    for (size_t i = 0; i < header.size() && i < 3; ++i)
        cells += (i == 0 ? "" : std::string(1, separator)) + header[i];
    if (header.size() > 3)
        cells += std::string(1, separator) + "...";
    std::string found = "found " + Quoted(cells);
    if (header.size() == 1 && header[0].find('\t') != std::string::npos)
        found += ", one cell: a tab is no separator here, use , or ;";
    return found;
}

// Needs at least one row, which ReadCsvPlan makes sure of. False means that no row may be read,
// because the cells below take their field from the header by position.
bool ReadCsvHeader(CPlanReader& reader, const CsvRows& csv) {
    const CsvRow& header = csv.rows[0];
    const int line = csv.lines[0];
    bool usable = true;
    if (header.empty() || !IsCpuIdName(header[0])) {
        // The columns are not known: their names are not judged one by one.
        reader.Fault(line, "",
                     "the first row names the columns, cpuId first, separated by , or ;: " +
                         FoundInHeader(header, csv.separator));
        return false;
    }
    for (size_t column = 1; column < header.size(); ++column) {
        if (const std::string why = CheckFieldName(header[column]); !why.empty()) {
            // The loop goes on after a bad column so that each one is reported. The index counts
            // from 0, so the column right after cpuId is reported as column 2.
            reader.Fault(line, header[column],
                         why + " (column " + std::to_string(column + 1) + ")");
            usable = false;
            continue;
        }
        // Searches the columns between cpuId and this one. For cpuId,ip,web.port,ip the last
        // column has index 3, the search covers 1 and 2 and finds ip at 1, so the later of the two
        // gets the fault. Reaching the end of that range means the name is new.
        const auto twice = std::find(header.begin() + 1, header.begin() + column, header[column]);
        if (twice != header.begin() + column) {
            reader.Fault(line, header[column], "the column " + header[column] + " is named twice");
            usable = false;
        }
    }
    return usable;
}

void ReadCsvRow(CPlanReader& reader, const CsvRow& header, const CsvRow& cells, int line) {
    // The counts must match before a cell is read: header[column] is indexed by the cell's
    // position, and a cell left out in the middle would move the values behind it to the wrong
    // fields.
    if (cells.size() != header.size()) {
        const std::string counts = std::to_string(cells.size()) +
                                   " cells where the first row names " +
                                   std::to_string(header.size());
        reader.Fault(line, "",
                     cells.size() > header.size()
                         ? "more cells than the first row names: " + counts
                         : "fewer cells than the first row names: " + counts +
                               " (a spreadsheet writes an empty cell for a field left as it is)");
        return;
    }
    const auto cpuId = ParseCpuIdArgument(cells[0]);
    if (!cpuId) {
        reader.Fault(line, "cpuId", "no CPU ID (" + Quoted(cells[0]) + ")");
        return;
    }
    PlanRow row{*cpuId, {}, reader.Where(line), reader.name, line};
    for (size_t column = 1; column < cells.size(); ++column) {
        if (!cells[column].empty())
            row.fields.push_back({header[column], cells[column]});
    }
    reader.Add(std::move(row));
}

void ReadCsvPlan(CPlanReader& reader, const std::string& text) {
    CsvRows csv;
    std::string error;
    if (ReadCsvText(text, reader.name, csv, error) != 0) {
        reader.Fault(0, "", error);
        return;
    }
    if (csv.rows.empty()) {
        reader.Fault(0, "", "no rows: the first row names the columns, cpuId first");
        return;
    }
    if (!ReadCsvHeader(reader, csv))
        return;
    for (size_t i = 1; i < csv.rows.size(); ++i)
        ReadCsvRow(reader, csv.rows[0], csv.rows[i], csv.lines[i]);
}

// The lines on which the objects of a JSON plan's list start, in order: of
// the top-level array, or of the array under the top-level "controllers".
std::vector<int> ObjectLines(const std::string& text) {
    // The parsed JSON values carry no line numbers, so the text is scanned a second time. open
    // holds the brackets not yet closed, and listDepth is how many are open inside the wanted
    // array: 1 when the array is the document, 2 when it sits under controllers. An object
    // starting at exactly that depth is an entry; one nested deeper is not. ReadJsonPlan calls
    // this after the parser took the text, so the brackets match.
    std::vector<int> lines;
    std::vector<char> open;
    std::string lastKey;
    size_t listDepth = 0;
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            // A string is passed over as a whole, so that a bracket inside it does not change the
            // depth.
            std::string value;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // The character after a backslash is skipped with it, so that an escaped quote
                // does not end the string.
                if (text[i] == '\\')
                    ++i;
                else
                    value += text[i];
                if (i < text.size() && text[i] == '\n')
                    ++line;
            }
            // Strings deeper down are not kept, so a key named controllers inside another object
            // does not start the list.
            if (open.size() == 1 && open.back() == '{')
                lastKey = value;
        } else if (c == '[' || c == '{') {
            if (c == '[' && listDepth == 0 &&
                (open.empty() || (open.size() == 1 && lastKey == "controllers")))
                listDepth = open.size() + 1;
            if (c == '{' && listDepth != 0 && open.size() == listDepth)
                lines.push_back(line);
            open.push_back(c);
        } else if (c == ']' || c == '}') {
            if (!open.empty())
                open.pop_back();
        }
    }
    return lines;
}

// A JSON value as the text a field reads.
bool ValueText(const json& value, std::string& text) {
    // The unsigned case stands before the integer one because is_number_integer is true for
    // unsigned numbers as well, and a value above the int64_t range would not survive that
    // conversion. 80 becomes "80" and true becomes "on"; a fraction, null, an array or an object
    // is refused.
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

void ReadJsonEntry(CPlanReader& reader, const json& entry, int line, size_t index) {
    const std::string where =
        reader.Where(line) + " (controller " + std::to_string(index + 1) + ")";
    // The order of the tests matters: [] on a const object needs the key to exist, so contains has
    // to come first.
    if (!entry.is_object() || !entry.contains("cpuId") || !entry["cpuId"].is_string()) {
        reader.Fault(line, "cpuId", "an object with \"cpuId\" as a string");
        return;
    }
    const auto cpuId = ParseCpuIdArgument(entry["cpuId"].get<std::string>());
    if (!cpuId) {
        reader.Fault(line, "cpuId", "no CPU ID");
        return;
    }
    PlanRow row{*cpuId, {}, where, reader.name, line};
    // Turns false at a bad key while the loop goes on to report the others. The entry is then left
    // out whole, so that no controller is planned with only part of its fields.
    bool usable = true;
    // The library keeps an object's keys sorted, so the fields and faults of an entry come in the
    // order of their names and not as the file has them.
    for (const auto& [key, value] : entry.items()) {
        if (IsCpuIdName(key))
            continue;
        if (const std::string why = CheckFieldName(key); !why.empty()) {
            reader.Fault(line, key, why);
            usable = false;
            continue;
        }
        std::string valueText;
        if (!ValueText(value, valueText)) {
            reader.Fault(line, key, "\"" + key + "\" takes a string, a number or true/false");
            usable = false;
            continue;
        }
        row.fields.push_back({key, valueText});
    }
    if (usable)
        reader.Add(std::move(row));
}

void ReadJsonPlan(CPlanReader& reader, const std::string& text) {
    // With exceptions switched off, bad text gives a discarded value, which has to be tested for
    // before anything is read from it.
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        reader.Fault(0, "", "is not JSON");
        return;
    }
    const json* list = &document;
    if (document.is_object() && document.contains("controllers"))
        list = &document["controllers"];
    if (!list->is_array()) {
        reader.Fault(0, "", "holds no array of controllers");
        return;
    }
    const std::vector<int> lines = ObjectLines(text);
    for (size_t i = 0; i < list->size(); ++i)
        ReadJsonEntry(reader, (*list)[i], i < lines.size() ? lines[i] : 0, i);
}

// The field names of the rows, in the order they first appear.
std::vector<std::string> ColumnsOf(const std::vector<PlanRow>& rows) {
    std::vector<std::string> columns;
    for (const PlanRow& row : rows) {
        for (const FieldValue& field : row.fields) {
            if (std::ranges::find(columns, field.name) == columns.end())
                columns.push_back(field.name);
        }
    }
    return columns;
}

} // namespace

bool IsFieldOfAnyFamily(const std::string& name) {
    return FindField(Family::Full, name) != nullptr || FindField(Family::Compact, name) != nullptr;
}

int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::vector<PlanError>& errors) {
    // The vector may already hold the faults of other files; only those added here decide the
    // result.
    const size_t before = errors.size();
    CPlanReader reader{name, rows, errors};
    // The mark is taken off first, as it would otherwise hide the opening bracket. Text that is
    // empty or all blanks has no first character and goes to the CSV reader.
    const std::string_view body = WithoutByteOrderMark(text);
    const size_t first = body.find_first_not_of(" \t\r\n");
    const bool json = first != std::string::npos && (body[first] == '[' || body[first] == '{');
    if (json)
        ReadJsonPlan(reader, std::string(body));
    else
        ReadCsvPlan(reader, text);
    return errors.size() == before ? 0 : -1;
}

int ReadPlanText(const std::string& text, const std::string& name, std::vector<PlanRow>& rows,
                 std::string& error) {
    std::vector<PlanError> errors;
    const int result = ReadPlanText(text, name, rows, errors);
    error.clear();
    for (const PlanError& each : errors)
        error += (error.empty() ? "" : "\n") + DescribePlanError(each);
    return result;
}

int ReadPlanFile(const std::string& path, std::vector<PlanRow>& rows,
                 std::vector<PlanError>& errors) {
    std::string text;
    std::string error;
    if (ReadSmallFile(path, kPlanFileLimit, text, error) != 0) {
        // A file that cannot be read becomes a fault like the others, so that it is sorted and
        // shown along with them.
        errors.push_back({path, 0, "", error});
        return -1;
    }
    return ReadPlanText(text, path, rows, errors);
}

void SortPlanErrors(std::vector<PlanError>& errors) {
    std::ranges::stable_sort(errors, [](const PlanError& a, const PlanError& b) {
        return a.file != b.file ? a.file < b.file : a.line < b.line;
    });
}

std::string DescribePlanError(const PlanError& error) {
    std::string text = error.file;
    if (error.line > 0)
        text += ", line " + std::to_string(error.line);
    if (!error.field.empty())
        text += ", " + error.field;
    return text + ": " + error.message;
}

json PlanErrorsJson(const std::vector<PlanError>& errors) {
    // Starts as an array, so that an empty list of faults prints as [] and not as null.
    json list = json::array();
    for (const PlanError& error : errors)
        list.push_back({{"file", error.file},
                        {"line", error.line},
                        {"field", error.field.empty() ? json(nullptr) : json(error.field)},
                        {"message", error.message}});
    return {{"planErrors", list}, {"controllers", json::array()}};
}

// Each row gets a cell for each column, since ReadCsvRow refuses a row of another length. If one
// row gives only ip and the next only web.port, the header is cpuId,ip,web.port, the first row
// ends in an empty cell and the second has one in its middle.
std::string FormatPlanCsv(const std::vector<PlanRow>& rows) {
    const std::vector<std::string> columns = ColumnsOf(rows);
    std::string text = "cpuId";
    for (const std::string& column : columns)
        text += "," + CsvField(column);
    text += "\n";
    for (const PlanRow& row : rows) {
        text += CsvField(row.cpuId.given);
        for (const std::string& column : columns) {
            const auto field = std::ranges::find_if(
                row.fields, [&](const FieldValue& each) { return each.name == column; });
            text += "," + (field == row.fields.end() ? std::string() : CsvField(field->value));
        }
        text += "\n";
    }
    return text;
}

std::string FormatPlanJson(const std::vector<PlanRow>& rows) {
    json list = json::array();
    for (const PlanRow& row : rows) {
        json entry = {{"cpuId", row.cpuId.given}};
        // Values are written as strings, which ValueText hands back unchanged.
        for (const FieldValue& field : row.fields)
            entry[field.name] = field.value;
        list.push_back(entry);
    }
    // The replace handler puts U+FFFD where bytes are not valid UTF-8; the default one would
    // throw.
    return json{{"controllers", list}}.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
