#include "util/IniFile.h"

#include "util/IniDocument.h"
#include "util/ProcessPaths.h"

#include <algorithm>
#include <cstring>

namespace {

std::string ResolvePath(const std::string& path) {
    if (!path.empty() && path.front() == '/')
        return path;
    return HostExecutableFolder() + path;
}

} // namespace

CIniFile::CIniFile(const std::string& path, const std::string& section)
    : m_strFilePath(ResolvePath(path)), m_strSection(section) {}

std::string CIniFile::ReadValue(const std::string& key, const char* defaultValue,
                                const char* section) {
    if (section != nullptr)
        m_strSection = section;
    CIniDocument document;
    document.Load(m_strFilePath);
    const std::string value =
        document.Value(m_strSection, key).value_or(defaultValue != nullptr ? defaultValue : "");
    const size_t length = std::min(value.size(), sizeof(m_szValue) - 1);
    std::memcpy(m_szValue, value.data(), length);
    m_szValue[length] = '\0';
    return std::string(m_szValue);
}

void CIniFile::WriteValue(const std::string& key, const std::string& value, const char* section) {
    if (section != nullptr)
        m_strSection = section;
    // Read, change and replace as one step against every other writer.
    const CFolderLock lock(m_strFilePath);
    CIniDocument document;
    // A file that is there but cannot be read must not be replaced by one
    // that holds only this key.
    if (document.Load(m_strFilePath) == CIniDocument::LoadResult::Unreadable)
        return;
    if (document.SetValue(m_strSection, key, value))
        document.Save(m_strFilePath);
}
