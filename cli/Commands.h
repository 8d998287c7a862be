#pragma once
// The commands of corvian. Each returns the program's exit code: 0 when all
// was done, 1 when a controller failed or is missing, 2 for bad usage or a
// bad plan (before any login), 130 when interrupted. Results go to standard
// output, messages to standard error.

#include "ControllerLink.h"
#include "Deadline.h"
#include "Fields.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

enum class OutputFormat { Table, Json, Csv };

inline constexpr int kDefaultParallel = 256;
inline constexpr int kMostParallel = 1024;

struct CommonOptions {
    std::string adapter; // local address to bind; any when empty
    std::string factory; // chooses the OEM code of the search
    LinkTiming timing;
    CDeadline deadline; // apply and set: nothing new starts, no write goes out after it
    int parallel = kDefaultParallel; // controllers in work at once
};

struct LoginOptions {
    std::string user;
    std::string passwordFile;
};

struct SetOptions {
    std::vector<std::string> assignments; // KEY=VALUE
    bool reboot = false;
    bool dryRun = false;
    bool json = false; // the results as JSON on standard output, the lines on standard error
};

struct PasswdOptions {
    std::string newUser; // the login user when empty
    std::string newPasswordFile;
};

struct RebootOptions {
    bool wait = false;       // until the controller answers the search again
    double waitTimeout = 60; // seconds after the reboot's answer
};

struct ApplyOptions {
    std::string planFile;
    std::string credentialsFile;
    bool yes = false;
    bool dryRun = false;
    bool json = false;
    bool allowDuplicateIp = false;
    bool allowMissing = false; // apply the rows whose controllers answered
};

struct ExportOptions {
    std::vector<std::string> cpuIds; // every answering controller when empty
    std::string credentialsFile;
    OutputFormat format = OutputFormat::Csv;
};

enum class AssignOrder { Mac, Name, CpuId, Search };

struct AssignOptions {
    std::string range; // FIRST-LAST
    std::string mask;
    std::string gateway; // none when empty
    AssignOrder order = AssignOrder::Mac;
    std::optional<Family> family;    // both when unset
    std::vector<std::string> cpuIds; // every answering controller when empty
    bool renumber = false;           // no controller keeps the address it holds
    bool fromSearch = false;         // no login: each holds its family's defaults
    std::string credentialsFile;
    OutputFormat format = OutputFormat::Csv;
};

int RunSearch(const CommonOptions& common, OutputFormat format);
// The search of a command that lists the plant: its progress on a terminal.
// stop, asked while it runs, ends it at once.
std::vector<DeviceInfo> SearchPlant(CControllerLink& link, const CommonOptions& common,
                                    const std::function<bool()>& stop = {});
// The search of a command that names its controllers: it ends when `found`
// says it has them all.
std::vector<DeviceInfo> SearchNamed(CControllerLink& link, const CommonOptions& common,
                                    const SearchFound& found, const std::function<bool()>& stop);
int RunShow(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
            OutputFormat format);
int RunSet(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
           const SetOptions& set);
int RunPasswd(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
              const PasswdOptions& passwd);
int RunReboot(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
              const RebootOptions& reboot);
int RunApply(const CommonOptions& common, const LoginOptions& login, const ApplyOptions& apply);
int RunExport(const CommonOptions& common, const LoginOptions& login, const ExportOptions& options);
int RunAssign(const CommonOptions& common, const LoginOptions& login, const AssignOptions& options);
int RunFields(std::optional<Family> family, OutputFormat format);
