#pragma once
// Reads a small CSV file (RFC 4180: quoted fields, doubled quotes, any line
// end) through libcsv, bounded in size so that a wrong file name cannot make
// the program read a disk image. As spreadsheets write it: a UTF-8 byte
// order mark is skipped, and the separator is the first ',' or ';' outside
// quotes in the first row (a spreadsheet set to a decimal comma writes ';').

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

using CsvRow = std::vector<std::string>;

struct CsvRows {
    std::vector<CsvRow> rows;
    std::vector<int> lines; // the line each row starts on, from 1
    char separator = ',';
};

inline constexpr size_t kCsvFileLimit = size_t{4} * 1024 * 1024;

// 0 and the rows (blank lines, and lines starting with '#' outside a quoted
// field, left out), or -1 and why not.
int ReadCsvFile(const std::string& path, CsvRows& out, std::string& error);
// The same over text already in memory, the fault's line (0 for none) apart
// from its message.
int ReadCsvText(const std::string& text, CsvRows& out, int& errorLine, std::string& error);
// The same handing each row to sink as it is read, with its line, instead of
// keeping them all: a plan of a whole plant is read without a second copy.
using CsvRowSink = std::function<void(CsvRow& row, int line)>;
int ReadCsvRows(const std::string& text, char& separator, const CsvRowSink& sink, int& errorLine,
                std::string& error);
int ReadCsvRows(const std::string& text, char& separator, const CsvRowSink* sink, CsvRows* rows,
                int& errorLine, std::string& error);
// The same over text already in memory; name is used in messages.
int ReadCsvText(const std::string& text, const std::string& name, CsvRows& out, std::string& error);

// A file's text, at most limit bytes. 0, or -1 and why not.
int ReadSmallFile(const std::string& path, size_t limit, std::string& text, std::string& error);

// All of a stream (standard input), named in messages. 0, or -1 and why not.
int ReadStream(std::istream& in, const std::string& name, std::string& text, std::string& error);

// The separator of a CSV text: the first ',' or ';' outside quotes on its
// first line that is neither blank nor a comment; ',' when there is none.
char DetectCsvSeparator(std::string_view text);

// The text without a leading UTF-8 byte order mark.
std::string_view WithoutByteOrderMark(std::string_view text);

// One field for CSV output: quoted when it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text, char separator = ',');
