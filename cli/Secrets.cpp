#include "Secrets.h"

#include "CsvReader.h"
#include "util/CodePage.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kSecretFileLimit = 4096;
constexpr size_t kWireTextLimit = 255; // a wire text's length is one byte

// Stops at either line-end character, so "abc\r\n" yields "abc" with no stray "\r"; a text without
// a line end comes back whole.
std::string FirstLineOf(const std::string& text) {
    const size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

// Owns the terminal while it reads: echo off, restored on every path.
class CHiddenInput {
public:
    // Opens the controlling terminal itself, so the prompt works even when standard input or
    // output is redirected.
    CHiddenInput() : m_fd(open("/dev/tty", O_RDWR | O_CLOEXEC)) {
        if (m_fd >= 0 && tcgetattr(m_fd, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSAFLUSH drops input typed but not yet read, so keys pressed while echo was still
            // on do not become part of the password. m_hidden is true only once the change took
            // effect, and the destructor restores the settings only then.
            m_hidden = tcsetattr(m_fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~CHiddenInput() {
        if (m_hidden)
            tcsetattr(m_fd, TCSAFLUSH, &m_saved);
        if (m_fd >= 0)
            close(m_fd);
    }
    CHiddenInput(const CHiddenInput&) = delete;
    CHiddenInput& operator=(const CHiddenInput&) = delete;

    bool Ready() const { return m_hidden; }

    // Shows the prompt and reads one line; false when the terminal closed.
    bool Ask(const std::string& prompt, std::string& line) {
        WriteText(prompt);
        line.clear();
        char c = 0;
        for (;;) {
            const ssize_t got = read(m_fd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                WriteText("\n");
                return false;
            }
            if (c == '\n' || c == '\r')
                break;
            if (line.size() <= 4 * kWireTextLimit) // 255 GBK bytes in UTF-8
                line += c;
        }
        WriteText("\n");
        return true;
    }

private:
    void WriteText(const std::string& text) {
        if (write(m_fd, text.data(), text.size()) < 0) {
            // The prompt is lost; the answer is still read.
        }
    }

    int m_fd;
    termios m_saved{};
    bool m_hidden = false;
};

std::optional<std::string> Prompt(const PasswordSources& sources, std::string& error) {
    CHiddenInput input;
    if (!input.Ready()) {
        error = std::string("no password: give --password-file or ") + sources.environment +
                ", or run on a terminal";
        return std::nullopt;
    }
    std::string password;
    if (!input.Ask(sources.prompt, password)) {
        error = "no password typed";
        return std::nullopt;
    }
    if (sources.confirm) {
        std::string again;
        // A terminal that closes during the second prompt counts as a mismatch. The repeat is
        // wiped before the result is looked at, so both outcomes pass through the wipe.
        const bool same = input.Ask("Again: ", again) && again == password;
        WipeSecret(again);
        if (!same) {
            WipeSecret(password);
            error = "the two passwords typed differ";
            return std::nullopt;
        }
    }
    return password;
}

bool IsHeader(const CsvRow& row) {
    return !row.empty() && (row[0] == "cpuId" || row[0] == "cpu_id" || row[0] == "CPU ID");
}

// The source of a password, for messages.
std::string SourceOf(const PasswordSources& sources) {
    if (!sources.file.empty())
        return "the password in " + sources.file;
    if (std::getenv(sources.environment) != nullptr)
        return std::string("the password in ") + sources.environment;
    return "the password typed";
}

} // namespace

std::optional<std::string> WireCredential(const std::string& text, const std::string& what,
                                          bool secret, std::string& error) {
    std::optional<std::string> wire = Utf8ToGbk(text);
    if (!wire) {
        const std::string lacking = secret ? std::string() : FirstCharacterGbkLacks(text);
        if (!IsValidUtf8(text))
            error = what + " is no UTF-8 text";
        else if (!lacking.empty())
            error = what + " holds \"" + lacking +
                    "\", a character the controllers' code page (GBK) lacks";
        else
            error = what + " holds a character the controllers' code page (GBK) lacks";
        return std::nullopt;
    }
    if (wire->size() > kWireTextLimit) {
        error = what + " has " + std::to_string(wire->size()) +
                " bytes in the controllers' code page (GBK): at most 255";
        WipeSecret(*wire);
        return std::nullopt;
    }
    return wire;
}

std::optional<std::string> ReadFirstLine(const std::string& path, std::string& error) {
    std::string text;
    if (ReadSmallFile(path, kSecretFileLimit, text, error) != 0)
        return std::nullopt;
    std::string line = FirstLineOf(text);
    WipeSecret(text);
    return line;
}

std::optional<std::string> ReadPassword(const PasswordSources& sources, std::string& error) {
    std::optional<std::string> password;
    if (!sources.file.empty()) {
        password = ReadFirstLine(sources.file, error);
    } else if (const char* value = std::getenv(sources.environment)) {
        password = std::string(value);
    } else {
        password = Prompt(sources, error);
    }
    if (!password)
        return std::nullopt;
    std::optional<std::string> wire = WireCredential(*password, SourceOf(sources), true, error);
    WipeSecret(*password);
    return wire;
}

int ReadCredentialsFile(const std::string& path, std::vector<CredentialRow>& rows,
                        std::string& error) {
    std::string text;
    if (ReadSmallFile(path, kCsvFileLimit, text, error) != 0)
        return -1;
    const int result = ReadCredentialsText(text, path, rows, error);
    WipeSecret(text);
    return result;
}

int ReadCredentialsText(const std::string& text, const std::string& name,
                        std::vector<CredentialRow>& rows, std::string& error) {
    CsvRows csv;
    if (ReadCsvText(text, name, csv, error) != 0)
        return -1;
    int result = 0;
    for (size_t i = 0; i < csv.rows.size() && result == 0; ++i) {
        CsvRow& row = csv.rows[i];
        if (i == 0 && IsHeader(row))
            continue;
        const std::string where = name + ", line " + std::to_string(csv.lines[i]);
        if (row.size() != 3) {
            error = where + ": a row holds CPU ID, user name and password";
            result = -1;
        } else if (const auto cpuId = ParseCpuIdArgument(row[0]); !cpuId) {
            error = where + ": no CPU ID";
            result = -1;
        } else {
            auto user = WireCredential(row[1], where + ": the user name", false, error);
            auto password =
                user ? WireCredential(row[2], where + ": the password", true, error) : std::nullopt;
            if (user && password)
                rows.push_back({*cpuId, {std::move(*user), std::move(*password)}});
            else
                result = -1;
            if (password)
                WipeSecret(*password);
        }
    }
    for (CsvRow& row : csv.rows) {
        for (std::string& cell : row)
            WipeSecret(cell);
    }
    return result;
}

// The first matching row wins when several match. The pointer leads into rows and is valid only
// while that vector is unchanged.
const Credentials* FindCredentials(const std::vector<CredentialRow>& rows,
                                   const std::string& cpuId) {
    for (const auto& row : rows) {
        if (row.cpuId.Matches(cpuId))
            return &row.credentials;
    }
    return nullptr;
}

void WipeSecret(std::string& secret) {
    // Writes through volatile must be carried out; plain ones could be dropped as useless, since
    // the string is cleared right after.
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}
