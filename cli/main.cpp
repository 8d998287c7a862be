// corvian: searches, shows and configures the controllers of a plant from a
// shell, on the same protocol core as the module. See --help or corvian(1).

#include "Commands.h"
#include "protocol/Envelope.h"
#include "transport/Log.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string_view>

namespace {

// Turns one command line into one call of a command function and hands that call's result back as
// the exit status. main only wraps Run, which refuses typed passwords, declares the options with
// CLI11, parses, sets up the log and then dispatches on the subcommand that was parsed. The
// options are bound by reference to locals of Run, some shared by several commands, so those
// locals must outlive the parse and hold the user's values only after it.
constexpr const char* kFooter = R"(
CPU IDs are given as text (matched byte for byte, or by their display text)
or as hex: followed by their bytes, e.g. hex:B0A1C3D4.

Passwords are never command-line arguments: --password-file FILE (its first
line), the environment variable CORVIAN_PASSWORD, or a prompt without echo.
passwd reads the new password from --new-password-file, CORVIAN_NEW_PASSWORD,
or a prompt (typed twice).

Exit status: 0 all done; 1 a controller failed, refused or is missing (each
failure is named on standard error); 2 bad usage or a bad plan (an unknown
option, field or value, a plan with faults, each named with its line, no
password), before any login; 130 interrupted (Ctrl-C during search, apply
or export).

'corvian fields' lists every field of both families; corvian(1) has it all.)";

// A password typed as an argument is refused before the parser sees it, so
// that no message of the parser echoes it back.
bool AsksForPasswordArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // What follows a bare -- is positional to the parser, so a text such as --password there
        // is a value and not an option.
        if (arg == "--")
            break;
        for (const std::string_view name : {"--password", "--new-password"}) {
            // Both spellings are caught, the name alone and name=value. --password=x leaves "=x"
            // after the name and is refused; --password-file leaves "-file" and goes on to the
            // parser.
            if (arg == name || (arg.starts_with(name) && arg.substr(name.size()).starts_with('=')))
                return true;
        }
    }
    return false;
}

// The first argument that is no option, skipping the values of the global
// options that take one; "" when there is none.
std::string CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--adapter" || arg == "--factory") {
            ++i;
            continue;
        }
        if (!arg.starts_with('-'))
            return std::string(arg);
    }
    return {};
}

// Gives nothing when --family was left out and the text is still empty. The two words must stay in
// step with the IsMember check on the option, which turns away other spellings before this is
// called.
std::optional<Family> FamilyChoice(const std::string& text) {
    if (text == "full")
        return Family::Full;
    if (text == "compact")
        return Family::Compact;
    return std::nullopt;
}

// Seconds that fit the clock: a number above 0 and at most `most`.
CLI::Validator PositiveSeconds(double most) {
    return CLI::Validator(
        [most](const std::string& text) -> std::string {
            double seconds = 0;
            if (!CLI::detail::lexical_cast(text, seconds) || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > most)
                return "takes a number of seconds above 0, at most " + CLI::detail::to_string(most);
            return {};
        },
        "SECONDS");
}

int Run(int argc, char** argv) {
    // --deadline counts from here.
    const auto started = CDeadline::Clock::now();
    // A closed pipe on standard output must end the output, not the run
    // half-way through a write to a controller.
    std::signal(SIGPIPE, SIG_IGN);
    SeedRandom(static_cast<uint32_t>(std::time(nullptr)) ^ static_cast<uint32_t>(getpid()) << 16);

    if (AsksForPasswordArgument(argc, argv)) {
        std::fprintf(stderr, "corvian: a password is never a command-line argument: use "
                             "--password-file, CORVIAN_PASSWORD or the prompt\n");
        return kExitUsage;
    }

    CLI::App app{"corvian: search, show and configure the Ethernet settings of the plant's "
                 "controllers"};
    app.footer(kFooter);
    app.require_subcommand(1);

    CommonOptions common;
    LoginOptions login;
    bool writeLog = false;
    // Accepted before or after the command, and listed in every command's help.
    const auto addGlobal = [&](CLI::App* command) {
        command->add_option("--adapter", common.adapter, "local IPv4 address to search from (any)")
            ->check(CLI::ValidIPV4)
            ->group("Global options");
        command
            ->add_option("--factory", common.factory,
                         "factory name choosing the OEM code (TRV, BLM; default: none)")
            ->group("Global options");
        command
            ->add_flag("--log", writeLog,
                       "write the diagnostic log (Log(corvian)Y-M-D.txt here, a copy on stderr)")
            ->group("Global options");
    };
    addGlobal(&app);
    app.set_version_flag("--version", std::string("corvian ") + CORVIAN_VERSION);

    const auto addFormat = [](CLI::App* command, bool& json, bool* csv) {
        auto* jsonFlag = command->add_flag("--json", json, "JSON on standard output");
        if (csv != nullptr)
            command->add_flag("--csv", *csv, "CSV on standard output")->excludes(jsonFlag);
    };
    const auto addLogin = [&](CLI::App* command, bool required) {
        auto* user = command->add_option("--user", login.user, "user name to log in with");
        if (required)
            user->required();
        command
            ->add_option("--password-file", login.passwordFile,
                         "file whose first line is the password")
            ->check(CLI::ExistingFile);
    };

    bool json = false, csv = false;
    std::string cpuId;

    auto* search = app.add_subcommand("search", "list the controllers that answer a search");
    addFormat(search, json, &csv);
    const auto addRounds = [&](CLI::App* command) {
        command
            ->add_option("--rounds", common.timing.searchRounds,
                         "search broadcasts, the first at once, then one a second; the listing "
                         "ends a second after the last (default 3)")
            ->check(CLI::Range(1, LinkTiming::kMostSearchRounds));
    };
    addRounds(search);
    const auto addParallel = [&](CLI::App* command) {
        command
            ->add_option("--parallel", common.parallel,
                         "controllers worked on at once (default " +
                             std::to_string(kDefaultParallel) + ")")
            ->check(CLI::Range(1, kMostParallel));
    };

    auto* show = app.add_subcommand("show", "log in, read and print every field, log out");
    show->add_option("CPUID", cpuId, "the controller")->required();
    addLogin(show, true);
    addFormat(show, json, nullptr);

    SetOptions set;
    auto* setCommand = app.add_subcommand(
        "set", "log in, read, change the named fields, check, write, read back, log out");
    setCommand->add_option("CPUID", cpuId, "the controller")->required();
    setCommand->add_option("KEY=VALUE", set.assignments, "fields to change")->required();
    auto* setReboot = setCommand->add_flag("--reboot", set.reboot,
                                           "reboot the controller instead of logging out");
    setCommand->add_flag("--dry-run", set.dryRun, "only show the differences, write nothing")
        ->excludes(setReboot);
    setCommand->add_flag("--json", set.json,
                         "the result as JSON on standard output, the lines on standard error");
    addLogin(setCommand, true);
    std::optional<double> deadlineSeconds;
    const auto addDeadline = [&](CLI::App* command) {
        command
            ->add_option("--deadline", deadlineSeconds,
                         "seconds from corvian's start after which no controller is started and "
                         "no write goes out (one already sent is read back)")
            ->check(PositiveSeconds(CDeadline::kMostSeconds));
    };
    addDeadline(setCommand);

    PasswdOptions passwd;
    auto* passwdCommand =
        app.add_subcommand("passwd", "change the user name and password of a controller");
    passwdCommand->add_option("CPUID", cpuId, "the controller")->required();
    addLogin(passwdCommand, true);
    passwdCommand->add_option("--new-user", passwd.newUser, "new user name (default: --user)");
    passwdCommand
        ->add_option("--new-password-file", passwd.newPasswordFile,
                     "file whose first line is the new password")
        ->check(CLI::ExistingFile);

    auto* reboot = app.add_subcommand("reboot", "log in and reboot a controller");
    reboot->add_option("CPUID", cpuId, "the controller")->required();
    addLogin(reboot, true);
    addRounds(reboot);
    RebootOptions rebootOptions;
    auto* rebootWait = reboot->add_flag(
        "--wait", rebootOptions.wait, "then search until the controller answers the search again");
    reboot
        ->add_option("--wait-timeout", rebootOptions.waitTimeout,
                     "seconds --wait searches before it gives up (default 60)")
        ->check(PositiveSeconds(CDeadline::kMostSeconds))
        ->needs(rebootWait);

    ApplyOptions apply;
    auto* applyCommand = app.add_subcommand(
        "apply", "check the whole plan, search once, show each planned controller's "
                 "differences, apply with --yes");
    applyCommand
        ->add_option("PLAN", apply.planFile, "plan file, CSV or JSON; - reads standard input")
        ->required()
        ->check(CLI::ExistingFile | CLI::IsMember({"-"}));
    auto* yes = applyCommand->add_flag("--yes", apply.yes, "write the differences");
    applyCommand->add_flag("--dry-run", apply.dryRun, "only show the differences")->excludes(yes);
    applyCommand->add_flag("--json", apply.json,
                           "the results as JSON on standard output, the lines on standard error");
    applyCommand->add_flag("--allow-duplicate-ip", apply.allowDuplicateIp,
                           "let two controllers be given one IP address");
    applyCommand->add_flag("--allow-missing", apply.allowMissing,
                           "apply the rows whose controllers answered, though others did not");
    applyCommand
        ->add_option("--credentials", apply.credentialsFile,
                     "CSV file: CPU ID, user name, password per line")
        ->check(CLI::ExistingFile);
    addLogin(applyCommand, false);
    addRounds(applyCommand);
    addDeadline(applyCommand);
    addParallel(applyCommand);

    ExportOptions exportOptions;
    auto* exportCommand = app.add_subcommand(
        "export", "log in to each answering (or named) controller and print its settings as a "
                  "plan that apply takes back");
    exportCommand->add_option("CPUID", exportOptions.cpuIds, "only these controllers");
    addFormat(exportCommand, json, &csv);
    exportCommand
        ->add_option("--credentials", exportOptions.credentialsFile,
                     "CSV file: CPU ID, user name, password per line")
        ->check(CLI::ExistingFile);
    addLogin(exportCommand, false);
    addRounds(exportCommand);
    addDeadline(exportCommand);
    addParallel(exportCommand);

    AssignOptions assign;
    std::string assignOrder = "mac";
    std::string assignFamily;
    auto* assignCommand = app.add_subcommand(
        "assign", "plan an address from a range for each answering (or named) controller, as a "
                  "plan that apply takes");
    assignCommand->add_option("RANGE", assign.range, "FIRST-LAST, e.g. 192.168.0.10-192.168.0.49")
        ->required();
    assignCommand->add_option("CPUID", assign.cpuIds, "only these controllers");
    assignCommand->add_option("--mask", assign.mask, "subnet mask of the range")->required();
    assignCommand->add_option("--gateway", assign.gateway,
                              "default gateway, in the range's subnet (default: left as held)");
    assignCommand
        ->add_option("--order", assignOrder,
                     "the order addresses are given in: mac, name, cpu-id, or search (the order "
                     "they answered); default mac")
        ->check(CLI::IsMember({"mac", "name", "cpu-id", "search"}));
    assignCommand->add_option("--family", assignFamily, "only controllers of this family")
        ->check(CLI::IsMember({"full", "compact"}));
    assignCommand->add_flag("--renumber", assign.renumber,
                            "give every controller a new address, also those holding one of "
                            "the range");
    auto* fromSearch = assignCommand->add_flag(
        "--from-search", assign.fromSearch,
        "no login: plan from the search alone, taking each family's defaults as what they hold");
    addFormat(assignCommand, json, &csv);
    assignCommand
        ->add_option("--credentials", assign.credentialsFile,
                     "CSV file: CPU ID, user name, password per line")
        ->check(CLI::ExistingFile)
        ->excludes(fromSearch);
    addLogin(assignCommand, false);
    addRounds(assignCommand);

    std::string familyText;
    auto* fields = app.add_subcommand("fields", "list the field names of both families");
    fields->add_option("--family", familyText, "only this family")
        ->check(CLI::IsMember({"full", "compact"}));
    addFormat(fields, json, nullptr);

    for (CLI::App* command : app.get_subcommands({}))
        addGlobal(command);

    // CLI11 would call a word that names no command an unexpected argument.
    std::string names;
    bool known = false;
    const std::string word = CommandWord(argc, argv);
    for (const CLI::App* command : app.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
        known = known || command->get_name() == word;
    }
    if (!word.empty() && !known) {
        std::fprintf(stderr, "corvian: unknown command %s (the commands: %s; corvian --help)\n",
                     word.c_str(), names.c_str());
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& failure) {
        const int code = app.exit(failure);
        return code == 0 ? kExitDone : kExitUsage;
    }

    if (deadlineSeconds)
        common.deadline = CDeadline(started, *deadlineSeconds);
    SetLogConsole(LogConsole::StandardError);
    SetLogEnabled(writeLog);
    const OutputFormat format = json  ? OutputFormat::Json
                                : csv ? OutputFormat::Csv
                                      : OutputFormat::Table;
    if (*search)
        return RunSearch(common, format);
    if (*show)
        return RunShow(common, login, cpuId, format);
    if (*setCommand)
        return RunSet(common, login, cpuId, set);
    if (*passwdCommand)
        return RunPasswd(common, login, cpuId, passwd);
    if (*reboot)
        return RunReboot(common, login, cpuId, rebootOptions);
    if (*applyCommand)
        return RunApply(common, login, apply);
    if (*exportCommand) {
        exportOptions.format = json ? OutputFormat::Json : OutputFormat::Csv;
        return RunExport(common, login, exportOptions);
    }
    if (*assignCommand) {
        assign.order = assignOrder == "name"     ? AssignOrder::Name
                       : assignOrder == "cpu-id" ? AssignOrder::CpuId
                       : assignOrder == "search" ? AssignOrder::Search
                                                 : AssignOrder::Mac;
        assign.family = FamilyChoice(assignFamily);
        assign.format = json ? OutputFormat::Json : OutputFormat::Csv;
        return RunAssign(common, login, assign);
    }
    return RunFields(FamilyChoice(familyText), format);
}

} // namespace

int main(int argc, char** argv) {
    // What nothing below handles (memory running out, a fault in a library)
    // still ends the run with its reason and the failure status.
    try {
        // Option declarations run outside the try around the parse, so a name declared twice on
        // one command throws through Run and ends here with kExitFailed.
        return Run(argc, argv);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "corvian: %s\n", failure.what());
        return kExitFailed;
    }
}
