#include "CsvReader.h"

#include <csv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <string_view>

namespace {

// What libcsv's callbacks build up.
struct CsvBuild {
    CsvRows* out = nullptr;
    const CsvRowSink* sink = nullptr; // takes each row instead of out
    CsvRow row;
    int line = 1;    // the line being fed to the parser
    int rowLine = 1; // the line the current row started on
};

void OnField(void* data, size_t length, void* context) {
    auto& build = *static_cast<CsvBuild*>(context);
    const std::string_view field(data != nullptr ? static_cast<const char*>(data) : "", length);
    // The row starts where its first field does: the line being fed, less
    // the line ends quoted inside the field.
    if (build.row.empty())
        build.rowLine = build.line - static_cast<int>(std::ranges::count(field, '\n'));
    build.row.emplace_back(field);
}

void OnRowEnd(int, void* context) {
    auto& build = *static_cast<CsvBuild*>(context);
    const bool blank = build.row.empty() || (build.row.size() == 1 && build.row[0].empty());
    if (!blank && build.sink != nullptr) {
        (*build.sink)(build.row, build.rowLine);
    } else if (!blank) {
        build.out->rows.push_back(std::move(build.row));
        build.out->lines.push_back(build.rowLine);
    }
    build.row.clear();
}

// Owns a libcsv parser.
class CCsvParser {
public:
    CCsvParser() {
        // Strict parsing makes misplaced quotes an error, and CSV_STRICT_FINI makes csv_fini fail
        // when a quoted field is still open at the end of the text.
        m_ok = csv_init(&m_parser, CSV_STRICT | CSV_STRICT_FINI | CSV_APPEND_NULL) == 0;
    }
    ~CCsvParser() {
        if (m_ok)
            csv_free(&m_parser);
    }
    // A copy would free the same libcsv buffer twice.
    CCsvParser(const CCsvParser&) = delete;
    CCsvParser& operator=(const CCsvParser&) = delete;

    bool Ok() const { return m_ok; }
    csv_parser* Get() { return &m_parser; }

private:
    csv_parser m_parser{};
    bool m_ok = false;
};

} // namespace

int ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return -1;
    }
    text.clear();
    char buffer[4096];
    // The last short read fails but still delivers bytes, so gcount is tested too: 5000 bytes
    // arrive as 4096 and then 904.
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(file.gcount()));
        if (text.size() > limit) {
            error = path + " is larger than " + std::to_string(limit) + " bytes";
            return -1;
        }
    }
    if (file.bad()) {
        error = "cannot read " + path;
        return -1;
    }
    return 0;
}

int ReadStream(std::istream& in, const std::string& name, std::string& text, std::string& error) {
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + name;
        return -1;
    }
    return 0;
}

std::string_view WithoutByteOrderMark(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    return text.starts_with(kBom) ? text.substr(kBom.size()) : text;
}

char DetectCsvSeparator(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(at, end - at);
        at = end;
        if (line.starts_with('#') || line.find_first_not_of(" \t\r\n") == std::string_view::npos)
            continue;
        // The first row, quoted line ends and all.
        bool quoted = false;
        // Scans the whole text from this line's start, not just the line, because a quoted line
        // end does not finish the row. For "a;b",c the semicolon is skipped and the comma is
        // returned.
        for (size_t i = (line.data() - text.data()); i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ',' || c == ';'))
                return c;
            else if (!quoted && c == '\n')
                break;
        }
        break;
    }
    return ',';
}

int ReadCsvText(const std::string& whole, CsvRows& out, int& errorLine, std::string& error) {
    return ReadCsvRows(whole, out.separator, nullptr, &out, errorLine, error);
}

int ReadCsvRows(const std::string& whole, char& separator, const CsvRowSink& sink, int& errorLine,
                std::string& error) {
    return ReadCsvRows(whole, separator, &sink, nullptr, errorLine, error);
}

int ReadCsvRows(const std::string& whole, char& separator, const CsvRowSink* sink, CsvRows* rows,
                int& errorLine, std::string& error) {
    CsvRows unused;
    CsvRows& out = rows != nullptr ? *rows : unused;
    CCsvParser parser;
    if (!parser.Ok()) {
        errorLine = 0;
        error = "cannot start the CSV reader";
        return -1;
    }
    const std::string_view text = WithoutByteOrderMark(whole);
    separator = DetectCsvSeparator(text);
    csv_set_delim(parser.Get(), static_cast<unsigned char>(separator));
    CsvBuild build;
    build.out = &out;
    build.sink = sink;
    // Fed line by line so that every row knows the line it started on, and
    // so that a comment line, which may hold anything, never reaches the
    // parser. A line starts a row unless a quoted field runs on from the last.
    bool insideQuotes = false;
    int quoteLine = 0; // where the quoted field still open began
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const size_t length = end - at;
        const std::string_view line(text.data() + at, length);
        if (!insideQuotes && line.starts_with('#')) {
            at = end;
            ++build.line;
            continue;
        }
        if (std::ranges::count(line, '"') % 2 != 0) {
            insideQuotes = !insideQuotes;
            if (insideQuotes)
                quoteLine = build.line;
        }
        if (csv_parse(parser.Get(), text.data() + at, length, OnField, OnRowEnd, &build) !=
            length) {
            errorLine = build.line;
            error = csv_error(parser.Get()) == CSV_EPARSE
                        ? "a quote inside a cell that is not quoted whole, or text after a "
                          "closing quote (a cell holding a quote is put in quotes, and its own "
                          "quotes are doubled)"
                        : "the CSV reader failed: " +
                              std::string(csv_strerror(csv_error(parser.Get())));
            return -1;
        }
        at = end;
        ++build.line;
    }
    if (csv_fini(parser.Get(), OnField, OnRowEnd, &build) != 0) {
        errorLine = insideQuotes ? quoteLine : build.rowLine;
        error = insideQuotes ? "a quote opens a cell here and is never closed"
                             : "the file ends inside a cell";
        return -1;
    }
    return 0;
}

int ReadCsvText(const std::string& whole, const std::string& name, CsvRows& out,
                std::string& error) {
    int line = 0;
    if (ReadCsvText(whole, out, line, error) == 0)
        return 0;
    error = name + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " + error;
    return -1;
}

int ReadCsvFile(const std::string& path, CsvRows& out, std::string& error) {
    std::string text;
    if (ReadSmallFile(path, kCsvFileLimit, text, error) != 0)
        return -1;
    return ReadCsvText(text, path, out, error);
}

std::string CsvField(const std::string& text, char separator) {
    // The zero terminates the set for find_first_of; it is not itself searched for.
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    // A leading '#' would read back as a comment line, outer spaces as trimmed.
    const bool padded = !text.empty() && (text.front() == ' ' || text.front() == '\t' ||
                                          text.back() == ' ' || text.back() == '\t');
    if (text.find_first_of(special) == std::string::npos && !text.starts_with('#') && !padded)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}
