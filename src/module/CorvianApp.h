#pragma once
// The module object: everything that outlives one run of the search window.
// One object for as long as the library is loaded (TheApp()).

#include "i18n/Translator.h"

#include <cstdint>
#include <optional>
#include <string>

class CAdapterProbeDLL;
class CAdapterSettings;
struct NETCARDINFO;

class CCorvianApp {
public:
    static constexpr size_t kFactorySize = 260;
    static constexpr int kDefaultReplyTimeoutMs = 3000;

    CCorvianApp() = default;
    virtual ~CCorvianApp() = default;
    CCorvianApp(const CCorvianApp&) = delete;
    CCorvianApp& operator=(const CCorvianApp&) = delete;

    // Start-up: the OEM code source, the module's folder and the stored
    // adapter. false when the module's own path cannot be had.
    bool InitInstance();
    // InitInstance with the module file's path as the loader gives it (none
    // when it cannot be had).
    bool StartUp(const std::optional<std::string>& modulePath);

    std::string GetString(unsigned id) const;
    // GetString, or the caller's English literal when the table has no text.
    std::string GetStringOr(unsigned id, const char* fallback) const;
    void CopyTranslator(CTranslator& other) const;
    uint8_t GetOemCode() const;
    // Empties the table, then loads the file when there is one by that name.
    void LoadTranslation(const std::string& path);
    // Writes the bytes to the named file in the current folder; silent on
    // any failure.
    void DumpToFile(const std::string& fileName, const uint8_t* data, int count) const;

    // The module's file name without its folder and extension ("libCorvian"):
    // the caption of the boxes that carry the application's name.
    const std::string& ApplicationName() const { return m_strAppName; }
    // How long a request's reply is waited for, from "netcard.ini".
    int ReplyTimeoutMs() const { return m_nReplyTimeoutMs; }
    int ReadReplyTimeout() const;

    // netcard.ini beside the module, or the user's own when it holds the
    // address or the module's folder may not be written (CAdapterSettings).
    // Both log the file they used; a write that no file keeps is logged.
    std::string ReadAdapterIp() const;
    void WriteAdapterIp(const std::string& address) const;
    void SelectAdapter();

    // The export's settings.
    void SetTranslateFile(const char* path);
    // 0 for a null name, or for one that does not fit m_szFactory (refused:
    // the name is left empty); else 1.
    int SetFactory(const char* name);

    std::string m_strModuleDir;
    std::string m_strAdapterIp;
    CTranslator m_translator;
    std::string m_strTranslateFile;
    CAdapterProbeDLL* m_pAdapterProbe = nullptr;
    char m_szFactory[kFactorySize] = {};
    std::string m_strAppName = "libCorvian";
    int m_nReplyTimeoutMs = kDefaultReplyTimeoutMs;

private:
    void ShowAdapterDialog(NETCARDINFO* records);
    CAdapterSettings Settings() const;
};

CCorvianApp& TheApp();

// "/opt/plc/libCorvian.so" gives "libCorvian".
std::string FileNameWithoutExtension(const std::string& path);
// A stored time-out in milliseconds; the default for a missing, malformed or
// unreasonable value (outside 100 ms to 60 s).
int ParseReplyTimeout(const std::string& text, int defaultValue);
// The folder of the module file at path: absolute, symbolic links resolved,
// ending in '/'. A relative path is taken in the current folder.
std::string ModuleFolderOf(const std::string& path);
// The folder part of an absolute path, ending in '/' ("/" for a file there).
std::string FolderOfPath(const std::string& path);
