// corvian(1) as read from the tree: the project's version, and no line of it
// wider than a terminal of 80 columns.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

namespace {

// Reads the page byte for byte; a file that does not open gives an empty string, which the version
// test reports as a missing .TH line.
std::string ReadManual() {
    std::ifstream file(CORVIAN_MAN_PAGE);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Counts UTF-8 characters by passing over continuation bytes (10xxxxxx): an en dash, E2 80 93,
// counts as 1, where its byte length would make a row look too wide.
size_t Characters(const std::string& line) {
    size_t count = 0;
    for (char c : line)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

TEST(CliManualTest, ShowsTheProjectVersion) {
    std::smatch header;
    // Kept in a variable because the matches in header point into this string.
    const std::string manual = ReadManual();
    ASSERT_TRUE(std::regex_search(manual, header,
                                  std::regex(R"re(\.TH CORVIAN 1 "[^"]*" "Corvian ([^"]*)")re")))
        << "no .TH line";
    EXPECT_EQ(header[1], CORVIAN_PROJECT_VERSION) << "the page's version is the project's";
}

TEST(CliManualTest, FitsEightyColumns) {
    const std::string command =
        std::string("groff -t -man -Tutf8 -rLL=80n -P-cbou ") + CORVIAN_MAN_PAGE + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char buffer[4096];
    for (size_t got = 0; (got = fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        text.append(buffer, got);
    ASSERT_GT(text.size(), 1000u) << text;
    EXPECT_EQ(text.find("warning:"), std::string::npos) << text; // groff's own
    size_t at = 0;
    for (int line = 1; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end;
        const std::string row = text.substr(at, end - at);
        EXPECT_LE(Characters(row), 80u) << "line " << line << ": " << row;
        at = end + 1;
    }
}

} // namespace
