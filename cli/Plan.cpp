#include "Plan.h"

#include "CsvReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <new>
#include <optional>
#include <set>
#include <unordered_map>

namespace {

using nlohmann::json;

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
        errors.push_back({name, line, std::move(field), std::move(message), {}, false, 0});
    }

    std::string Where(int line) const { return name + ", line " + std::to_string(line); }

    // The line of each CPU ID's row: a plan of a whole plant has 65,535.
    std::unordered_map<std::string, int> lineOf;

    void Add(PlanRow row) {
        const auto [first, added] = lineOf.emplace(row.cpuId.bytes, row.line);
        if (!added) {
            Fault(row.line, "cpuId",
                  "the CPU ID " + row.cpuId.given + " is planned twice (first on line " +
                      std::to_string(first->second) + ")");
            return;
        }
        rows.push_back(std::move(row));
    }
};

// "a control character (byte 0x00)" for the first such byte, or "".
std::string ControlCharacterIn(const std::string& text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", byte);
            return std::string("a control character (byte ") + code + "), which no field takes";
        }
    }
    return {};
}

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

bool ReadCsvHeader(CPlanReader& reader, const CsvRow& header, int line, char separator) {
    bool usable = true;
    if (header.empty() || !IsCpuIdName(header[0])) {
        // The columns are not known: their names are not judged one by one.
        reader.Fault(line, "",
                     "the first row names the columns, cpuId first, separated by , or ;: " +
                         FoundInHeader(header, separator));
        return false;
    }
    for (size_t column = 1; column < header.size(); ++column) {
        if (const std::string why = CheckFieldName(header[column]); !why.empty()) {
            reader.Fault(line, header[column],
                         why + " (column " + std::to_string(column + 1) + ")");
            usable = false;
            continue;
        }
        const auto twice = std::find(header.begin() + 1, header.begin() + column, header[column]);
        if (twice != header.begin() + column) {
            reader.Fault(line, header[column], "the column " + header[column] + " is named twice");
            usable = false;
        }
    }
    return usable;
}

void ReadCsvRow(CPlanReader& reader, const CsvRow& header, const CsvRow& cells, int line) {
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
    bool usable = true;
    for (size_t column = 0; column < cells.size(); ++column) {
        if (const std::string control = ControlCharacterIn(cells[column]); !control.empty()) {
            reader.Fault(line, column == 0 ? "cpuId" : header[column],
                         (column == 0 ? std::string("cpuId") : header[column]) + " holds " +
                             control);
            usable = false;
        }
    }
    const auto cpuId = ParseCpuIdArgument(cells[0]);
    if (!cpuId) {
        reader.Fault(line, "cpuId", "no CPU ID (" + Quoted(cells[0]) + ")");
        return;
    }
    if (!usable)
        return;
    PlanRow row{*cpuId, {}, reader.Where(line), reader.name, line};
    for (size_t column = 1; column < cells.size(); ++column) {
        if (!cells[column].empty())
            row.fields.push_back({header[column], cells[column]});
    }
    reader.Add(std::move(row));
}

void ReadCsvPlan(CPlanReader& reader, const std::string& text) {
    // Each row is taken as it is read: the header first, then the rows it names.
    std::optional<CsvRow> header;
    bool usable = false;
    char separator = ',';
    const CsvRowSink sink = [&](CsvRow& cells, int line) {
        if (!header) {
            header = std::move(cells);
            usable = ReadCsvHeader(reader, *header, line, separator);
        } else if (usable) {
            ReadCsvRow(reader, *header, cells, line);
        }
    };
    std::string error;
    int line = 0;
    if (ReadCsvRows(text, separator, sink, line, error) != 0) {
        reader.Fault(line, "", error);
        return;
    }
    if (!header)
        reader.Fault(0, "", "no rows: the first row names the columns, cpuId first");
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

// A JSON value as the text a field reads; "" or why not. A whole number
// written with a fraction (8000.0, as some tools write every number) is that
// number.
std::string ValueText(const json& value, std::string& text) {
    constexpr double kWholeLimit = 9007199254740992.0; // 2^53: every whole double below is exact
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_boolean()) {
        text = value.get<bool>() ? "on" : "off";
    } else if (value.is_number_unsigned()) {
        text = std::to_string(value.get<uint64_t>());
    } else if (value.is_number_integer()) {
        text = std::to_string(value.get<int64_t>());
    } else if (value.is_number_float()) {
        const double number = value.get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number ||
            std::fabs(number) >= kWholeLimit)
            return "takes a whole number, not " + value.dump();
        text = std::to_string(static_cast<int64_t>(number));
    } else {
        return "takes a string, a number or true/false";
    }
    return {};
}

void ReadJsonEntry(CPlanReader& reader, const json& entry, int line, size_t index) {
    const std::string where =
        reader.Where(line) + " (controller " + std::to_string(index + 1) + ")";
    if (!entry.is_object()) {
        reader.Fault(line, "cpuId", "an object with \"cpuId\" as a string");
        return;
    }
    std::optional<CpuIdArgument> cpuId;
    if (!entry.contains("cpuId") || !entry["cpuId"].is_string())
        reader.Fault(line, "cpuId", "an object with \"cpuId\" as a string");
    else if (const std::string control = ControlCharacterIn(entry["cpuId"].get<std::string>());
             !control.empty())
        reader.Fault(line, "cpuId", "the CPU ID holds " + control);
    else if (cpuId = ParseCpuIdArgument(entry["cpuId"].get<std::string>()); !cpuId)
        reader.Fault(line, "cpuId", "no CPU ID");
    PlanRow row{cpuId.value_or(CpuIdArgument{}), {}, where, reader.name, line};
    // Every fault of the object is named: a bad value leaves its field out,
    // so that the checks of the others still run.
    for (const auto& [key, value] : entry.items()) {
        if (IsCpuIdName(key))
            continue;
        if (const std::string why = CheckFieldName(key); !why.empty()) {
            reader.Fault(line, key, why);
            continue;
        }
        std::string valueText;
        if (const std::string why = ValueText(value, valueText); !why.empty()) {
            reader.Fault(line, key, std::string("\"").append(key).append("\" ").append(why));
            continue;
        }
        if (const std::string control = ControlCharacterIn(valueText); !control.empty()) {
            reader.Fault(line, key, std::string(key).append(" holds ").append(control));
            continue;
        }
        row.fields.push_back({key, valueText});
    }
    if (cpuId)
        reader.Add(std::move(row));
}

// Where a byte offset of the text lies: line and column, from 1.
std::pair<int, int> LineAndColumn(const std::string& text, size_t offset) {
    int line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return {line, static_cast<int>(offset - std::min(offset, lineStart)) + 1};
}

// Parses a JSON plan refusing a key given twice in one object, which a
// parser would otherwise settle silently by its last value.
json ParseJsonPlan(CPlanReader& reader, const std::string& text, const std::vector<int>& lines) {
    std::vector<std::set<std::string>> keys; // of each object open
    size_t objects = 0;                      // of the list, started so far
    size_t listDepth = 0;                    // of the list's objects, once its array opened
    const json::parser_callback_t onEvent = [&](int eventDepth, json::parse_event_t event,
                                                json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            keys.emplace_back();
            if (listDepth != 0 && eventDepth == static_cast<int>(listDepth))
                ++objects;
            break;
        case json::parse_event_t::object_end:
            if (!keys.empty())
                keys.pop_back();
            break;
        case json::parse_event_t::array_start:
            if (listDepth == 0)
                listDepth = static_cast<size_t>(eventDepth) + 1;
            break;
        case json::parse_event_t::key:
            if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
                const int line = objects > 0 && objects <= lines.size() ? lines[objects - 1] : 0;
                reader.Fault(line, parsed.get<std::string>(),
                             "the key \"" + parsed.get<std::string>() +
                                 "\" is given twice in one object");
            }
            break;
        case json::parse_event_t::array_end:
        case json::parse_event_t::value:
            break;
        }
        return true;
    };
    try {
        return json::parse(text, onEvent);
    } catch (const json::parse_error& failure) {
        // Where the parser stopped: the end of the token it could not take.
        const size_t at = failure.byte == 0 ? 0 : failure.byte - 1;
        const auto [line, column] = LineAndColumn(text, at);
        reader.Fault(line, "",
                     "is not JSON by here (a comma, quote, colon or bracket missing or too "
                     "many?)");
        reader.errors.back().column = column;
    } catch (const json::out_of_range&) {
        reader.Fault(0, "", "holds a number too large for any field");
    } catch (const json::exception&) {
        reader.Fault(0, "", "is not JSON");
    }
    return json(json::value_t::discarded);
}

void ReadJsonPlan(CPlanReader& reader, const std::string& text) {
    const std::vector<int> lines = ObjectLines(text);
    const size_t before = reader.errors.size();
    const json document = ParseJsonPlan(reader, text, lines);
    if (document.is_discarded())
        return;
    const json* list = &document;
    if (document.is_object() && document.contains("controllers"))
        list = &document["controllers"];
    if (!list->is_array()) {
        reader.Fault(0, "", "holds no array of controllers");
        return;
    }
    const bool twice = reader.errors.size() != before;
    for (size_t i = 0; i < list->size(); ++i)
        ReadJsonEntry(reader, (*list)[i], i < lines.size() ? lines[i] : 0, i);
    if (twice)
        SortPlanErrors(reader.errors);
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
    const size_t before = errors.size();
    CPlanReader reader{name, rows, errors, {}};
    for (const PlanRow& row : rows)
        reader.lineOf.emplace(row.cpuId.bytes, row.line);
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
    const std::string name = path == "-" ? std::string("standard input") : path;
    // A plan is as large as the plant: no bound below what memory holds.
    try {
        std::string text;
        std::string error;
        const int read = path == "-" ? ReadStream(std::cin, name, text, error)
                                     : ReadSmallFile(path, std::string().max_size(), text, error);
        if (read != 0) {
            errors.push_back({name, 0, "", error, {}, false, 0});
            return -1;
        }
        return ReadPlanText(text, name, rows, errors);
    } catch (const std::bad_alloc&) {
        rows.clear();
        rows.shrink_to_fit();
        errors.push_back(
            {name, 0, "", "the plan is too large for this computer's memory", {}, false, 0});
        return -1;
    }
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
    if (error.column > 0)
        text += ", column " + std::to_string(error.column);
    if (!error.field.empty())
        text += ", " + error.field;
    return text + ": " + error.message;
}

json PlanErrorsJson(const std::vector<PlanError>& errors) {
    json list = json::array();
    for (const PlanError& error : errors) {
        json entry = {{"file", error.file},
                      {"line", error.line},
                      {"field", error.field.empty() ? json(nullptr) : json(error.field)},
                      {"message", error.message}};
        if (error.column > 0)
            entry["column"] = error.column;
        list.push_back(std::move(entry));
    }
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
