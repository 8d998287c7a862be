// corvian set: one controller, the fields named on the command line.

#include "ChangeController.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "Plan.h"
#include "PlanCheck.h"
#include "Session.h"

#include <algorithm>
#include <iostream>

namespace {

// KEY=VALUE pairs, each naming a field of some family.
int ReadAssignments(const std::vector<std::string>& texts, std::vector<FieldValue>& fields) {
    for (const std::string& text : texts) {
        // Only the first '=' separates, so a value may hold more of them or be empty: "a=b=c"
        // splits into "a" and "b=c", and "a=" into "a" and "". "=b" has no name and is refused.
        const size_t equals = text.find('=');
        if (equals == std::string::npos || equals == 0) {
            Complain("'" + text + "' is no KEY=VALUE");
            return kExitUsage;
        }
        FieldValue field{text.substr(0, equals), text.substr(equals + 1)};
        // Only the name is checked at this point, against the fields of all families, because the
        // controller and its family are not known before the search.
        if (!IsFieldOfAnyFamily(field.name)) {
            Complain("\"" + field.name + "\" is no field (corvian fields lists them)");
            return kExitUsage;
        }
        // A repeated name is refused even when both values agree, so neither silently replaces the
        // other.
        const bool twice = std::ranges::any_of(
            fields, [&](const FieldValue& other) { return other.name == field.name; });
        if (twice) {
            Complain(field.name + " is given twice");
            return kExitUsage;
        }
        fields.push_back(std::move(field));
    }
    return kExitDone;
}

// Failed and Missing go through Complain instead of out. A dry run never mentions a reboot when
// the values are already right, since RunSet does not request one then.
void SayOutcome(std::ostream& out, const ControllerResult& result, const SetOptions& set) {
    const char* rebooting = set.reboot ? "; rebooting" : "";
    switch (result.outcome) {
    case Outcome::AlreadyRight:
        out << "already right: nothing written" << (set.dryRun ? "" : rebooting) << "\n";
        break;
    case Outcome::Changed:
        out << "written and read back: " << result.changes.size()
            << (result.changes.size() == 1 ? " field" : " fields") << " changed" << rebooting
            << "\n";
        break;
    case Outcome::WouldChange:
        out << "dry run: " << result.changes.size()
            << (result.changes.size() == 1 ? " field" : " fields")
            << " to change, nothing written\n";
        break;
    case Outcome::Failed:
    case Outcome::Missing:
        Complain(result.label + ": " + result.error);
        break;
    }
}

// The values against the rules and the controller's family, before the
// login: what a plan's row is checked for.
int CheckBeforeLogin(const std::string& cpuId, const std::vector<FieldValue>& fields,
                     const DeviceInfo& device) {
    const auto given = ParseCpuIdArgument(cpuId);
    std::vector<PlanRow> rows{{*given, fields, "the command line", "", 0}};
    std::vector<PlanError> errors;
    CheckPlanRows(rows, {}, errors);
    CheckPlanAgainstSearch(rows, {device}, {}, errors);
    size_t faults = 0;
    for (const PlanError& error : errors) {
        // The controller's own value may break a rule: its block decides.
        if (IsPending(error))
            continue;
        Complain(error.field.empty() ? error.message : error.field + ": " + error.message);
        ++faults;
    }
    if (faults == 0)
        return kExitDone;
    Complain("nothing was sent but the search");
    return kExitUsage;
}

} // namespace

int RunSet(const CommonOptions& common, const LoginOptions& login, const std::string& cpuId,
           const SetOptions& set) {
    ChangeRequest request;
    if (const int read = ReadAssignments(set.assignments, request.fields); read != kExitDone)
        return read;
    if (request.fields.empty() && !set.reboot) {
        Complain("set needs at least one KEY=VALUE");
        return kExitUsage;
    }
    request.write = !set.dryRun;
    request.reboot = set.reboot && !set.dryRun;
    request.deadline = common.deadline;
    CControllerAccess access(common);
    if (const int read = access.ReadLogin(login); read != kExitDone)
        return read;
    CResults results;
    const int found = access.Find(cpuId);
    if (found == kExitUsage)
        return found;
    if (found != kExitDone) {
        if (set.json) {
            const auto given = ParseCpuIdArgument(cpuId);
            results.Add({cpuId,
                         given ? given->bytes : cpuId,
                         Outcome::Missing,
                         {},
                         "no such controller answered the search"});
            PrintJson(results.Document(set.dryRun, false));
        }
        return found;
    }
    if (const int checked = CheckBeforeLogin(cpuId, request.fields, access.Device());
        checked != kExitDone)
        return checked;
    if (common.deadline.Passed()) {
        results.Add(
            {Label(access.Device()), access.Device().cpuId, Outcome::Failed, {}, kNotStartedError});
        Complain(Label(access.Device()) + ": " + kNotStartedError);
        if (set.json)
            PrintJson(results.Document(set.dryRun, false));
        return kExitFailed;
    }
    std::ostream& human = set.json ? std::cerr : std::cout;
    human << Label(access.Device()) << ", " << FamilyName(access.GetFamily()) << ":\n";
    const ControllerResult result = ChangeController(
        access.Link(), access.Device(), access.GetFamily(), access.GetCredentials(), request,
        [&](const std::string& line) { human << line << "\n"
                                             << std::flush; });
    SayOutcome(human, result, set);
    const bool done = result.outcome != Outcome::Failed;
    results.Add(result);
    if (set.json)
        PrintJson(results.Document(set.dryRun, false));
    if (result.refused)
        return kExitUsage; // a value a rule refuses, as apply refuses it
    return done ? kExitDone : kExitFailed;
}
