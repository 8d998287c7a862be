#pragma once
// One INI settings file and a current section: each read and each write goes
// to the file at once, so the object holds nothing that needs saving.

#include <string>

class CIniFile {
public:
    // A path that begins with '/' is kept as it is; any other path is taken
    // as it stands inside the host executable's folder.
    CIniFile(const std::string& path, const std::string& section);
    virtual ~CIniFile() = default;

    // The value of key in the section, or defaultValue (none: the empty text)
    // when the file, the section or the key is missing; at most 255 bytes.
    // A section given here becomes the section of this and all later calls.
    std::string ReadValue(const std::string& key, const char* defaultValue = nullptr,
                          const char* section = nullptr);

    // Sets key to value in the section, creating the file and the section
    // when missing. A section given here replaces the section as for a read.
    // A failed write leaves the file as it was and is not reported.
    void WriteValue(const std::string& key, const std::string& value,
                    const char* section = nullptr);

    const std::string& FilePath() const { return m_strFilePath; }
    const std::string& Section() const { return m_strSection; }

private:
    std::string m_strFilePath;
    std::string m_strSection;
    char m_szValue[256] = {};
};
