#include "i18n/DelimitedFile.h"

#include "util/CodePage.h"

#include <cerrno>

namespace {

constexpr char kQuote = '"';
constexpr char kSeparator = ';';

void StoreField(std::vector<std::string>& fields, std::size_t index, std::string&& field) {
    if (index < fields.size()) {
        fields[index] = std::move(field);
    } else {
        fields.push_back(std::move(field));
    }
}

// A field that starts with a quote; `pos` is on the opening quote and is left
// after the field. A doubled quote inside is one quote; the byte after the
// closing quote is passed over unseen (normally the separator); a line that
// ends before the closing quote ends the field.
std::string TakeQuotedField(std::string_view line, std::size_t& pos) {
    std::string field;
    ++pos;
    while (pos < line.size()) {
        if (line[pos] != kQuote) {
            field += line[pos++];
            continue;
        }
        if (pos + 1 < line.size() && line[pos + 1] == kQuote) {
            field += kQuote;
            pos += 2;
            continue;
        }
        ++pos;
        if (pos < line.size()) {
            ++pos;
        }
        break;
    }
    return field;
}

// A field up to the next separator, which is consumed, or to the line's end.
std::string TakePlainField(std::string_view line, std::size_t& pos) {
    const std::size_t end = line.find(kSeparator, pos);
    if (end == std::string_view::npos) {
        std::string field(line.substr(pos));
        pos = line.size();
        return field;
    }
    std::string field(line.substr(pos, end - pos));
    pos = end + 1;
    return field;
}

} // namespace

void SplitFields(std::string_view line, std::vector<std::string>& fields) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::string field =
            line[pos] == kQuote ? TakeQuotedField(line, pos) : TakePlainField(line, pos);
        StoreField(fields, count++, std::move(field));
    }
    fields.resize(count);
}

CDelimitedFile::CDelimitedFile(const std::string& path) {
    // Binary, so that line ends are handled here and not by the C library.
    m_pFile.reset(std::fopen(path.c_str(), "rbe"));
    if (!m_pFile) {
        m_nError = errno;
    }
}

bool CDelimitedFile::ReadLine(std::string& line) {
    if (!m_pFile || m_nError != 0) {
        return false;
    }
    line.clear();
    m_bLineTooLong = false;
    bool anyByte = false;
    // One byte past the limit is kept: it may be the CR of a CR LF end.
    const std::size_t kept = kMaxLineBytes + 1;
    for (;;) {
        const int byte = getc_unlocked(m_pFile.get());
        if (byte == EOF) {
            if (std::ferror(m_pFile.get())) {
                m_nError = errno != 0 ? errno : EIO;
                return false;
            }
            break; // the last line may end without a line feed
        }
        if (!anyByte) {
            ++m_nLine;
        }
        anyByte = true;
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            break;
        }
        if (line.size() < kept) {
            line += static_cast<char>(byte);
        } else {
            m_bLineTooLong = true; // the rest is read past, not kept
        }
    }
    if (line.size() > kMaxLineBytes) {
        m_bLineTooLong = true;
    }
    if (m_bLineTooLong) {
        line.clear();
        line.shrink_to_fit();
    }
    return anyByte;
}

bool CDelimitedFile::ReadFields(std::vector<std::string>& fields) {
    std::string line;
    if (!ReadLine(line)) {
        return false;
    }
    SplitFields(line, fields);
    return true;
}

bool CDelimitedFile::IsUtf8() {
    if (!m_pFile || m_nError != 0) {
        return false;
    }
    CUtf8Checker checker;
    char chunk[4096];
    for (;;) {
        const std::size_t count = std::fread(chunk, 1, sizeof chunk, m_pFile.get());
        checker.Feed(std::string_view(chunk, count));
        if (count < sizeof chunk) {
            break;
        }
    }
    if (std::ferror(m_pFile.get())) {
        m_nError = errno != 0 ? errno : EIO;
        return false;
    }
    std::rewind(m_pFile.get());
    m_nLine = 0;
    return checker.IsValid();
}
