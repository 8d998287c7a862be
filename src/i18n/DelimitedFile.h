#pragma once
// Reader of the translation file: lines of fields separated by ';', a field
// optionally in double quotes. Bytes are read as they are; the only line-end
// handling is ours (LF ends a line, a CR right before it is dropped).

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Splits one line (without its line end) into fields, overwriting `fields`
// from index 0 and cutting it to the number found.
void SplitFields(std::string_view line, std::vector<std::string>& fields);

class CDelimitedFile {
public:
    // A usable line (two quoted 511-byte fields, every quote doubled) stays
    // near 2,050 bytes; a longer one is skipped unread, so that memory stays
    // flat whatever the file holds.
    static constexpr std::size_t kMaxLineBytes = 4096;

    explicit CDelimitedFile(const std::string& path);

    bool IsOpen() const { return m_pFile != nullptr; }
    // The errno of the failed open or read; 0 while nothing failed.
    int GetError() const { return m_nError; }

    // Reads the next line into `fields`. False, with `fields` untouched, when
    // no line is left or reading failed (then GetError() is non-zero). A line
    // longer than kMaxLineBytes (its line end not counted) gives no fields
    // and LastLineTooLong().
    bool ReadFields(std::vector<std::string>& fields);
    bool LastLineTooLong() const { return m_bLineTooLong; }
    // The number of the line read last, from 1.
    std::size_t LineNumber() const { return m_nLine; }

    // Whether the whole file is UTF-8, read in chunks from the start; the
    // next line read is the first again. False also when reading failed.
    bool IsUtf8();

private:
    bool ReadLine(std::string& line);

    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_pFile;
    int m_nError = 0;
    bool m_bLineTooLong = false;
    std::size_t m_nLine = 0;
};
