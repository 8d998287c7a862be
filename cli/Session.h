#pragma once
// The steps every command on a controller takes: the login pair, the link,
// the search for the controller, and the session of one login that logs out
// on every path.

#include "CommandSupport.h"
#include "ControllerLink.h"
#include "Fields.h"
#include "Secrets.h"

#include <optional>
#include <string>

struct CommonOptions;
struct LoginOptions;

// One logged-in controller; logs out when it goes unless closed.
class CSession {
public:
    CSession(CControllerLink& link, const DeviceInfo& device) : m_link(link), m_device(device) {}
    ~CSession();
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // "" when logged in, or why not.
    std::string Login(const Credentials& credentials);
    ReadBlockResult Read(Family family);
    // "" when the controller acknowledged the block, or why not; unanswered
    // tells that no answer came to any send of it, so that it may hold
    // either block.
    std::string Write(const CBlockValues& values, bool& unanswered);
    // Logs out, or reboots: "" when the controller answered, or why not.
    std::string Close(bool reboot);

private:
    CControllerLink& m_link;
    const DeviceInfo& m_device;
    bool m_loggedIn = false;
};

// The preamble of a command on one controller: its login pair read, the link
// opened, the controller found by a search and its family known.
class CControllerAccess {
public:
    explicit CControllerAccess(const CommonOptions& common);
    ~CControllerAccess();
    CControllerAccess(const CControllerAccess&) = delete;
    CControllerAccess& operator=(const CControllerAccess&) = delete;

    // The login pair: 0, or kExitUsage with the reason said.
    int ReadLogin(const LoginOptions& login);
    // Opens the link and searches until the controller answers: 0, or the
    // exit code with the reason said.
    int Find(const std::string& cpuId);
    // Logs in: 0, or kExitFailed with the reason said.
    int LogIn(CSession& session);

    CControllerLink& Link() { return m_link; }
    const DeviceInfo& Device() const { return m_device; }
    Family GetFamily() const { return m_family; }
    Credentials& GetCredentials() { return *m_credentials; }

private:
    const CommonOptions& m_common;
    CControllerLink m_link;
    std::optional<Credentials> m_credentials;
    DeviceInfo m_device;
    Family m_family = Family::Full;
};
