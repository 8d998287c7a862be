#pragma once
// Where user names and passwords come from. A password is never a
// command-line argument: it is read from a file, from an environment
// variable, or typed at a prompt that does not echo. Nothing here prints it.

#include "CpuId.h"

#include <optional>
#include <string>
#include <vector>

struct Credentials {
    std::string user;
    std::string password;
};

struct PasswordSources {
    std::string file;        // --password-file: the first line, without its line end
    const char* environment; // the variable's name
    std::string prompt;      // shown on the terminal when neither is given
    bool confirm = false;    // ask twice at the prompt (a new password)
};

// A user name or password as the controllers hold it: GBK bytes, as the
// windows send them, at most 255 of them. None and why not; what names the
// text in the message, and a secret's characters are never quoted.
std::optional<std::string> WireCredential(const std::string& text, const std::string& what,
                                          bool secret, std::string& error);

// The password from the first source given, as GBK bytes, or none and why not.
std::optional<std::string> ReadPassword(const PasswordSources& sources, std::string& error);

// The first line of a file, without its line end; none and why not.
std::optional<std::string> ReadFirstLine(const std::string& path, std::string& error);

// One row of a credentials file: CPU ID (text or hex:), user name, password.
struct CredentialRow {
    CpuIdArgument cpuId;
    Credentials credentials;
};

// Reads a CSV credentials file; a first row naming the columns (cpuId, ...)
// is skipped. 0, or -1 and why not (never quoting a password).
int ReadCredentialsFile(const std::string& path, std::vector<CredentialRow>& rows,
                        std::string& error);

// The same over text already in memory; name is used in messages.
int ReadCredentialsText(const std::string& text, const std::string& name,
                        std::vector<CredentialRow>& rows, std::string& error);

// The credentials of the row matching the CPU ID bytes, or none.
const Credentials* FindCredentials(const std::vector<CredentialRow>& rows,
                                   const std::string& cpuId);

// Overwrites a secret's bytes before its memory goes.
void WipeSecret(std::string& secret);
