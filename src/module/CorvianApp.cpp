#include "module/CorvianApp.h"

#include "module/AdapterProbeDLL.h"
#include "module/AdapterSelectDialog.h"
#include "module/AdapterSettings.h"
#include "module/NetCardInfo.h"
#include "module/QtTranslations.h"
#include "protocol/DeviceManager.h"
#include "protocol/OemCode.h"
#include "res/ResourceIds.h"
#include "transport/Log.h"
#include "util/IniFile.h"
#include "util/MessageBoxService.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kSettingsFile = "netcard.ini";
constexpr const char* kSettingsSection = "Default";
constexpr const char* kReplyTimeoutKey = "reply_timeout_ms";
constexpr int kShortestReplyTimeoutMs = 100;
constexpr int kLongestReplyTimeoutMs = 60000;
constexpr const char* kProbeLibrary = "libAdapterProbe.so";
constexpr size_t kDumpBufferSize = 4096;

bool FileExists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The path of the file this code was loaded from, as the loader was given it.
std::optional<std::string> ModuleFilePath() {
    Dl_info info{};
    // The address of TheApp, a function in this library, leads dladdr to the library's own file; 0
    // means that no loaded file matched.
    if (dladdr(reinterpret_cast<void*>(&TheApp), &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return std::nullopt;
    return std::string(info.dli_fname);
}

std::string CurrentFolder() {
    std::unique_ptr<char, decltype(&std::free)> folder(getcwd(nullptr, 0), &std::free);
    return folder ? std::string(folder.get()) : std::string();
}

uint8_t ModuleOemCode() {
    return TheApp().GetOemCode();
}

} // namespace

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return "/";
    return path.substr(0, slash + 1); // a file in the root folder keeps the "/"
}

std::string ModuleFolderOf(const std::string& path) {
    // The loader keeps a relative path as it was given, and the settings
    // would resolve it against the host's folder: make it absolute here,
    // while the current folder is still the one it was given in.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                         &std::free);
    std::string absolute = resolved ? std::string(resolved.get()) : path;
    // When realpath fails, the path as given is used: "lib/x.so" in the current folder "/opt"
    // becomes "/opt/lib/x.so", and the result is "/opt/lib/".
    if (absolute.empty() || absolute.front() != '/')
        absolute = CurrentFolder() + '/' + absolute;
    return FolderOfPath(absolute);
}

CCorvianApp& TheApp() {
    static CCorvianApp app;
    // A box asked for without a caption names the module as the others do.
    [[maybe_unused]] static const bool named = [] {
        SetDefaultMessageBoxCaption(app.ApplicationName());
        return true;
    }();
    return app;
}

std::string FileNameWithoutExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Cuts at the first dot, so "libCorvian.so.1" gives "libCorvian"; a name that starts with a
    // dot is kept whole.
    const size_t dot = name.find('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

int ParseReplyTimeout(const std::string& text, int defaultValue) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol reports overflow only through errno, hence the reset above. "2500" gives 2500;
    // "2500ms" stops at the "m" and "99" is below 100, so both give the default, which is not
    // range-checked itself.
    if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE ||
        value < kShortestReplyTimeoutMs || value > kLongestReplyTimeoutMs)
        return defaultValue;
    return static_cast<int>(value);
}

bool CCorvianApp::InitInstance() {
    return StartUp(ModuleFilePath());
}

bool CCorvianApp::StartUp(const std::optional<std::string>& modulePath) {
    // The OEM code comes from the factory name alone, whatever the path.
    SetOemCodeSource(&ModuleOemCode);
    if (!modulePath)
        return false;
    m_strModuleDir = ModuleFolderOf(*modulePath);
    m_strAppName = FileNameWithoutExtension(*modulePath);
    SetDefaultMessageBoxCaption(m_strAppName);
    m_strAdapterIp = ReadAdapterIp();
    m_nReplyTimeoutMs = ReadReplyTimeout();
    return true;
}

std::string CCorvianApp::GetString(unsigned id) const {
    return m_translator.GetString(id);
}

std::string CCorvianApp::GetStringOr(unsigned id, const char* fallback) const {
    std::string text = GetString(id);
    // An empty text counts as none; fallback must not be null in that case.
    return text.empty() ? std::string(fallback) : text;
}

void CCorvianApp::CopyTranslator(CTranslator& other) const {
    m_translator.CopyTo(other);
}

uint8_t CCorvianApp::GetOemCode() const {
    return OemCodeForFactory({m_szFactory, strnlen(m_szFactory, kFactorySize)});
}

void CCorvianApp::LoadTranslation(const std::string& path) {
    // Afresh at each run of the window: a file edited, replaced or no longer
    // named since the last run is seen as it is now, and the table does not
    // grow with each run.
    m_translator.RemoveAll();
    if (!path.empty() && FileExists(path))
        m_translator.LoadFile(path);
    // Qt's standard buttons and the edit menus in the same language.
    InstallQtTranslations(path);
}

void CCorvianApp::DumpToFile(const std::string& fileName, const uint8_t* data, int count) const {
    // Opening truncates the file before the data is looked at, so null data or a count of 0 leaves
    // an empty file.
    std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::fopen(fileName.c_str(), "wb"),
                                                            &std::fclose);
    if (!file)
        return;
    std::array<char, kDumpBufferSize> buffer{};
    std::setvbuf(file.get(), buffer.data(), _IOFBF, buffer.size());
    if (data && count > 0)
        std::fwrite(data, 1, static_cast<size_t>(count), file.get());
    // Close before the buffer goes out of scope.
    file.reset();
}

CAdapterSettings CCorvianApp::Settings() const {
    return CAdapterSettings(m_strModuleDir + kSettingsFile, UserAdapterSettingsPath());
}

std::string CCorvianApp::ReadAdapterIp() const {
    const CAdapterSettings::Setting setting = Settings().Read();
    if (setting.address.empty())
        LogMessage("ReadAdapterIp: %s names no adapter\n", setting.file.c_str());
    else
        LogMessage("ReadAdapterIp: the adapter %s from %s\n", setting.address.c_str(),
                   setting.file.c_str());
    return setting.address;
}

int CCorvianApp::ReadReplyTimeout() const {
    // Unlike the adapter address, the time-out is read from the module folder's file alone.
    CIniFile settings(m_strModuleDir + kSettingsFile, kSettingsSection);
    return ParseReplyTimeout(settings.ReadValue(kReplyTimeoutKey), kDefaultReplyTimeoutMs);
}

void CCorvianApp::WriteAdapterIp(const std::string& address) const {
    std::string failed;
    // A failed write is only logged; the chosen address stays in use, because ShowAdapterDialog
    // has already set m_strAdapterIp.
    const std::string kept = Settings().Write(address, failed);
    if (kept.empty())
        LogMessage("WriteAdapterIp: %s could not be written, the adapter %s is not kept\n",
                   failed.c_str(), address.c_str());
    else
        LogMessage("WriteAdapterIp: the adapter %s is kept in %s\n", address.c_str(), kept.c_str());
}

void CCorvianApp::SelectAdapter() {
    auto probe = std::make_unique<CAdapterProbeDLL>(m_strModuleDir + kProbeLibrary);
    // Borrowed: valid only until the probe object dies at the end of this call, so the pointer is
    // cleared below.
    m_pAdapterProbe = probe.get();
    auto records = std::make_unique<NETCARDINFO[]>(kNetCardRecordCount);
    for (int i = 0; i < kNetCardRecordCount; ++i)
        records[i].flag = 1;
    // Finding no adapter clears the address in memory only; nothing is written to the settings.
    if (m_pAdapterProbe->GetNetCardInfo(records.get()) <= 0)
        m_strAdapterIp.clear();
    else
        ShowAdapterDialog(records.get());
    m_pAdapterProbe = nullptr;
}

void CCorvianApp::ShowAdapterDialog(NETCARDINFO* records) {
    if (!records)
        return;
    // The records belong to SelectAdapter and outlive the dialog; leaving it by anything but OK
    // changes neither the address nor the settings.
    CAdapterSelectDialog dialog;
    dialog.SetRecords(records);
    dialog.m_strSelectedIp = m_strAdapterIp;
    if (dialog.DoModal() != IDOK)
        return;
    m_strAdapterIp = dialog.m_strSelectedIp;
    WriteAdapterIp(m_strAdapterIp);
}

void CCorvianApp::SetTranslateFile(const char* path) {
    m_strTranslateFile = path ? path : "";
}

int CCorvianApp::SetFactory(const char* name) {
    std::memset(m_szFactory, 0, sizeof m_szFactory);
    if (!name)
        return 0;
    const size_t length = strnlen(name, kFactorySize);
    // At most 259 bytes fit, leaving one for the zero that the memset put there; with 260 or more
    // the field stays empty.
    if (length >= kFactorySize)
        return 0;
    std::memcpy(m_szFactory, name, length);
    return 1;
}
