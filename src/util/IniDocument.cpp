#include "util/IniDocument.h"

#include "util/FileDescriptor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    }
    return true;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// The name of a [section] line, or none for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const size_t close = line.rfind(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return Trim(line.substr(1, close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// The key and raw value of a key=value line, or none for any other line.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
    line = Trim(line);
    if (line.empty() || line.front() == ';' || line.front() == '[')
        return std::nullopt;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return std::nullopt;
    return KeyLine{Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))};
}

std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// Reads the whole file into text; 0, or the errno of the failure.
int ReadWholeFile(const std::string& path, std::string& text) {
    const CFileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return errno;
    char chunk[4096];
    for (;;) {
        const ssize_t count = read(file.Get(), chunk, sizeof(chunk));
        if (count == 0)
            return 0;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        text.append(chunk, static_cast<size_t>(count));
    }
}

// Folder of path with its trailing '/', or "" for a bare file name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Makes the rename durable as well: the new directory entry reaches the disk.
void SyncFolder(const std::string& folder) {
    const CFileDescriptor dir(
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        fsync(dir.Get());
}

} // namespace

CIniDocument::LoadResult CIniDocument::Load(const std::string& path) {
    m_lines.clear();
    m_strLineEnd = "\n";
    m_bFinalLineEnd = true;
    std::string text;
    if (const int error = ReadWholeFile(path, text); error != 0)
        return error == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;

    const size_t firstBreak = text.find('\n');
    if (firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
        m_strLineEnd = "\r\n";
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        m_lines.emplace_back(line);
        m_bFinalLineEnd = terminated;
        start = end + 1;
    }
    return LoadResult::Loaded;
}

std::optional<CIniDocument::Section> CIniDocument::FindSection(std::string_view section) const {
    section = Trim(section);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        std::string_view line = m_lines[i];
        if (i == 0 && line.starts_with(kUtf8Mark))
            line.remove_prefix(kUtf8Mark.size());
        const auto name = SectionName(line);
        if (!name || !SameName(*name, section))
            continue;
        Section found{i, i};
        for (size_t j = i + 1; j < m_lines.size() && !SectionName(m_lines[j]); ++j) {
            if (ParseKeyLine(m_lines[j]))
                found.lastLine = j;
        }
        return found;
    }
    return std::nullopt;
}

std::optional<size_t> CIniDocument::FindKey(const Section& section, std::string_view key) const {
    key = Trim(key);
    for (size_t i = section.header + 1; i <= section.lastLine; ++i) {
        const auto line = ParseKeyLine(m_lines[i]);
        if (line && SameName(line->key, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> CIniDocument::Value(std::string_view section,
                                               std::string_view key) const {
    const auto found = FindSection(section);
    if (!found)
        return std::nullopt;
    const auto index = FindKey(*found, key);
    if (!index)
        return std::nullopt;
    return std::string(Unquote(ParseKeyLine(m_lines[*index])->value));
}

bool CIniDocument::SetValue(std::string_view section, std::string_view key,
                            std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (key.empty() || key.front() == ';' || key.front() == '[' || key.find('=') != key.npos ||
        section.find(']') != section.npos || HasLineBreak(section) || HasLineBreak(key) ||
        HasLineBreak(value))
        return false;

    const auto found = FindSection(section);
    if (!found) {
        if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            m_lines.emplace_back();
        m_lines.push_back("[" + std::string(section) + "]");
        m_lines.push_back(std::string(key) + "=" + std::string(value));
        return true;
    }
    if (const auto index = FindKey(*found, key)) {
        // Keep the name as the file spells it.
        m_lines[*index] =
            std::string(ParseKeyLine(m_lines[*index])->key) + "=" + std::string(value);
        return true;
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(found->lastLine + 1),
                   std::string(key) + "=" + std::string(value));
    return true;
}

std::string CIniDocument::Text() const {
    std::string text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i];
        if (i + 1 < m_lines.size() || m_bFinalLineEnd)
            text += m_strLineEnd;
    }
    return text;
}

bool CIniDocument::Save(const std::string& path) const {
    return WriteFileAtomically(path, Text());
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
    // Through a link the file it names is replaced, not the link itself.
    std::string target = path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;

    std::string temporary = target + ".XXXXXX";
    CFileDescriptor file(mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        return false;
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    const bool written = fchmod(file.Get(), mode) == 0 && file.WriteAll(content) &&
                         fsync(file.Get()) == 0 && file.Close();
    if (!written || rename(temporary.c_str(), target.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    SyncFolder(FolderOf(target));
    return true;
}
