#include "util/IniDocument.h"

#include "util/FileDescriptor.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <span>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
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

bool IsQuoted(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

std::string_view Unquote(std::string_view value) {
    return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

// The value as a line holds it so that it reads back unchanged: in double
// quotes when reading would take its surrounding blanks or quotes away.
std::string Quoted(std::string_view value) {
    const bool blankEnds = !value.empty() && (kBlanks.find(value.front()) != value.npos ||
                                              kBlanks.find(value.back()) != value.npos);
    if (!blankEnds && !IsQuoted(value))
        return std::string(value);
    return "\"" + std::string(value) + "\"";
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

// Temporary names of ours beside a file: its name, this tag, six characters.
constexpr std::string_view kTemporaryTag = ".corvian-tmp-";
constexpr size_t kTemporarySuffix = 6;

std::string TemporaryPattern(const std::string& target) {
    return target + std::string(kTemporaryTag) + "XXXXXX";
}

// Letters and digits as mkstemp draws them.
void FillRandomLetters(std::span<char> out) {
    static constexpr std::string_view kLetters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::array<uint8_t, kTemporarySuffix> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        const auto seed = static_cast<uint64_t>(getpid()) ^ static_cast<uint64_t>(time(nullptr));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(seed >> (i * 8)) ^ static_cast<uint8_t>(i * 37);
    }
    for (size_t i = 0; i < out.size() && i < bytes.size(); ++i)
        out[i] = kLetters[bytes[i] % kLetters.size()];
}

// A file in folder with no name yet, or a closed descriptor where the file
// system has no such files.
CFileDescriptor OpenUnnamedTemporary(const std::string& folder) {
    return CFileDescriptor(
        open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
}

// Gives an unnamed file a temporary name beside target; "" when it cannot.
std::string LinkUnnamedTemporary(const CFileDescriptor& file, const std::string& target) {
    const std::string self = "/proc/self/fd/" + std::to_string(file.Get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryPattern(target);
        FillRandomLetters(std::span(name).last(kTemporarySuffix));
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Temporaries of ours that a writer killed between naming and renaming left
// behind. Only called by the writer that holds the folder's lock, so none of
// them is still being written.
void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string prefix = target.substr(folder.size()) + std::string(kTemporaryTag);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + kTemporarySuffix && name.starts_with(prefix))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// Makes the rename durable as well: the new directory entry reaches the disk.
void SyncFolder(const std::string& folder) {
    const CFileDescriptor dir(
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() >= 0)
        fsync(dir.Get());
}

std::string ResolvedPath(const std::string& path) {
    // Through a link the file it names is replaced, not the link itself.
    std::string target = path;
    if (char* resolved = realpath(path.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    return target;
}

} // namespace

CIniDocument::LoadResult CIniDocument::Load(const std::string& path) {
    std::string text;
    if (const int error = ReadWholeFile(path, text); error != 0) {
        Parse({});
        return error == ENOENT ? LoadResult::Missing : LoadResult::Unreadable;
    }
    Parse(text);
    return LoadResult::Loaded;
}

void CIniDocument::Parse(std::string_view text) {
    m_lines.clear();
    m_lineEnds.clear();
    m_strLineEnd = "\n";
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
        std::string lineEnd = terminated ? "\n" : "";
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            lineEnd.insert(0, "\r");
        }
        m_lines.emplace_back(line);
        m_lineEnds.push_back(std::move(lineEnd));
        start = end + 1;
    }
}

void CIniDocument::InsertLine(size_t at, std::string line) {
    std::string lineEnd = m_strLineEnd;
    // After an unterminated last line (at most a CR at the file's end) the
    // new one is the unterminated one.
    if (at == m_lines.size() && !m_lineEnds.empty() && !m_lineEnds.back().ends_with('\n')) {
        std::swap(lineEnd, m_lineEnds.back());
        // A CR ending its text would read as part of a CR LF.
        if (m_lines.back().ends_with('\r'))
            m_lineEnds.back() = "\r\n";
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
    m_lineEnds.insert(m_lineEnds.begin() + static_cast<std::ptrdiff_t>(at), std::move(lineEnd));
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

    const std::string written = Quoted(value);
    const auto found = FindSection(section);
    if (!found) {
        if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            InsertLine(m_lines.size(), {});
        InsertLine(m_lines.size(), "[" + std::string(section) + "]");
        InsertLine(m_lines.size(), std::string(key) + "=" + written);
        return true;
    }
    if (const auto index = FindKey(*found, key)) {
        // Keep the name as the file spells it.
        m_lines[*index] = std::string(ParseKeyLine(m_lines[*index])->key) + "=" + written;
        return true;
    }
    InsertLine(found->lastLine + 1, std::string(key) + "=" + written);
    return true;
}

std::string CIniDocument::Text() const {
    std::string text;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        text += m_lines[i];
        text += m_lineEnds[i];
    }
    return text;
}

bool CIniDocument::Save(const std::string& path) const {
    return WriteFileAtomically(path, Text());
}

CFolderLock::CFolderLock(const std::string& path) {
    const std::string folder = FolderOf(ResolvedPath(path));
    m_folder.Reset(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!m_folder.IsOpen())
        return; // an unreadable folder: writers go unserialised, as they must
    while (flock(m_folder.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            m_folder.Close();
            return;
        }
    }
}

CFolderLock::~CFolderLock() {
    if (m_folder.IsOpen())
        flock(m_folder.Get(), LOCK_UN);
}

bool WriteFileAtomically(const std::string& path, std::string_view content) {
    const std::string target = ResolvedPath(path);
    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    const std::string folder = FolderOf(target);
    RemoveStaleTemporaries(target);

    CFileDescriptor file = OpenUnnamedTemporary(folder);
    std::string temporary;
    if (!file.IsOpen()) {
        temporary = TemporaryPattern(target);
        file.Reset(mkostemp(temporary.data(), O_CLOEXEC));
        if (!file.IsOpen())
            return false;
    }
    const mode_t mode = exists ? (old.st_mode & 07777) : 0644;
    bool done = fchmod(file.Get(), mode) == 0 && file.WriteAll(content) && fsync(file.Get()) == 0;
    // Named only now that it is whole: a kill before this leaves nothing.
    if (done && temporary.empty()) {
        temporary = LinkUnnamedTemporary(file, target);
        done = !temporary.empty();
    }
    done = file.Close() && done;
    if (!done || rename(temporary.c_str(), target.c_str()) != 0) {
        if (!temporary.empty())
            unlink(temporary.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}
