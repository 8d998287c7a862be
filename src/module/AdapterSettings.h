#pragma once
// Where the adapter choice is kept. The rule is netcard.ini beside the
// module; an installed module's folder is not the user's to write, so then
// the choice goes to the user's own netcard.ini ($XDG_CONFIG_HOME/corvian/),
// and that file is read first whenever it holds the key, so that a choice
// made once is read back.

#include <string>

class CAdapterSettings {
public:
    // userFile absolute, or empty when the user has no configuration folder;
    // a relative moduleFile lies in the host program's folder, as for CIniFile.
    CAdapterSettings(std::string moduleFile, std::string userFile);

    struct Setting {
        std::string address; // empty when no file holds one
        std::string file;    // the file it was read from
    };

    // The user's file when it holds the key, else the module's.
    Setting Read() const;

    // Writes the address to the file that Read() will take it from: the
    // user's when it holds the key; else the module's when it may be
    // written, the user's when not (or when the write did not stick). The
    // file that keeps it, or empty when none does (failed is then the last
    // file tried).
    std::string Write(const std::string& address, std::string& failed) const;

    const std::string& ModuleFile() const { return m_strModuleFile; }
    const std::string& UserFile() const { return m_strUserFile; }

private:
    bool UserFileHoldsKey() const;

    std::string m_strModuleFile;
    std::string m_strUserFile;
};

// $XDG_CONFIG_HOME/corvian/netcard.ini; without that variable, or when it is
// not an absolute path, $HOME/.config/corvian/netcard.ini (the home folder
// from the user database when HOME is not set). Empty without a home.
std::string UserAdapterSettingsPath();

// Whether this process may replace the file or write into the folder at
// path. A file or folder without any write permission counts as read-only
// even for root, who may write anything: someone marked it so.
bool MayWrite(const std::string& path);
