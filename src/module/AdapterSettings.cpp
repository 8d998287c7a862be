/*
 * Keeps one adapter address in either of two ini files, the module's or the user's. Read and Write
 * both begin with UserFileHoldsKey, so that a value is written where the next read looks for it. A
 * write goes ahead only when the permission checks pass and counts only when the value reads back;
 * if the module's file fails, the user's file is tried, its folders being created first.
 */
#include "module/AdapterSettings.h"

#include "util/IniDocument.h"
#include "util/IniFile.h"
#include "util/ProcessPaths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace {

constexpr const char* kSection = "Default";
constexpr const char* kAdapterKey = "net_card_ip";
constexpr const char* kUserSubfolder = "corvian";
constexpr const char* kFileName = "netcard.ini";

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "/a.ini" gives "/", "x/a.ini" gives "x", and a bare "a.ini" gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// lstat does not follow links, so a link with a missing target exists here; MayWrite, which does
// follow it, then makes MayReplace refuse it.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// A HOME that is not an absolute path is passed over, as is such an entry in the user database;
// the result is then empty.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    const passwd* user = getpwuid(getuid());
    return user && user->pw_dir && *user->pw_dir == '/' ? std::string(user->pw_dir) : std::string();
}

// Creates the folders of path that are missing, private to the user as the
// base directory rules ask.
bool MakeFolders(const std::string& path) {
    // The search starts at 1 to pass over the root slash. "/a/b" creates "/a" and then, when no
    // slash is left and substr takes the whole path, "/a/b".
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // A folder that is already there is no failure, so the call can be repeated on every
        // write.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

// The file is replaced through a new file in its folder: both must allow it.
bool MayReplace(const std::string& file) {
    return MayWrite(FolderOf(file)) && (!Exists(file) || MayWrite(file));
}

bool WriteAndCheck(const std::string& file, const std::string& address) {
    if (!MayReplace(file))
        return false;
    CIniFile settings(file, kSection);
    settings.WriteValue(kAdapterKey, address);
    // The settings file does not report a failed write; reading back tells.
    return settings.ReadValue(kAdapterKey) == address;
}

} // namespace

bool MayWrite(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    // Creating a file in a folder takes search permission as well as write permission.
    const int needed = S_ISDIR(info.st_mode) ? W_OK | X_OK : W_OK;
    return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && access(path.c_str(), needed) == 0;
}

std::string UserAdapterSettingsPath() {
    std::string folder;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        folder = config;
    else if (const std::string home = HomeFolder(); !home.empty())
        folder = home + "/.config";
    else
        return {};
    // Trailing slashes would double the one added below; the size test keeps a path made only of
    // slashes from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + '/' + kUserSubfolder + '/' + kFileName;
}

// A relative path is taken where the settings file takes it, so that the
// checks look at the folder that is written.
CAdapterSettings::CAdapterSettings(std::string moduleFile, std::string userFile)
    : m_strModuleFile(moduleFile.starts_with('/') ? std::move(moduleFile)
                                                  : HostExecutableFolder() + moduleFile),
      m_strUserFile(std::move(userFile)) {}

// A missing or unreadable file counts as not holding the key. The file is loaded anew on each
// call, so a change made in between is seen.
bool CAdapterSettings::UserFileHoldsKey() const {
    if (m_strUserFile.empty())
        return false;
    CIniDocument document;
    return document.Load(m_strUserFile) == CIniDocument::LoadResult::Loaded &&
           document.Value(kSection, kAdapterKey).has_value();
}

CAdapterSettings::Setting CAdapterSettings::Read() const {
    const std::string& file = UserFileHoldsKey() ? m_strUserFile : m_strModuleFile;
    CIniFile settings(file, kSection);
    return {settings.ReadValue(kAdapterKey), file};
}

// The returned path alone tells success: failed may name the module's file although the user's
// file then took the address.
std::string CAdapterSettings::Write(const std::string& address, std::string& failed) const {
    const bool userFirst = UserFileHoldsKey();
    // When the user's file holds the key, the module's file is not tried, because Read would go on
    // returning the user's value.
    if (!userFirst && MayReplace(m_strModuleFile)) {
        if (WriteAndCheck(m_strModuleFile, address))
            return m_strModuleFile;
        failed = m_strModuleFile;
    }
    if (m_strUserFile.empty()) {
        // The module's file may have been passed over without a write; it is named here all the
        // same, being the only candidate.
        if (failed.empty())
            failed = m_strModuleFile;
        return {};
    }
    // The folders have to come first: MayReplace takes a missing folder for one that cannot be
    // written.
    if (MakeFolders(FolderOf(m_strUserFile)) && WriteAndCheck(m_strUserFile, address))
        return m_strUserFile;
    failed = m_strUserFile;
    return {};
}
