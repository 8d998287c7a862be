// corvian apply: a plan checked whole before the first login, then each
// planned controller in turn.

#include "ChangeController.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "Interrupt.h"
#include "NamedSearch.h"
#include "Plan.h"
#include "PlanCheck.h"
#include "Progress.h"
#include "Secrets.h"
#include "WorkPool.h"

#include <memory>

#include <algorithm>
#include <iostream>

namespace {

// The plan and the login pairs it is applied with.
struct ApplyInput {
    std::vector<PlanRow> plan;
    // Looked up by CPU id, and preferred over the shared pair.
    std::vector<CredentialRow> perController;
    std::optional<Credentials> shared;

    ApplyInput() = default;
    // Without copies, the passwords held here stay in the one object whose destructor wipes them.
    ApplyInput(const ApplyInput&) = delete;
    ApplyInput& operator=(const ApplyInput&) = delete;
    // Runs on each way out of RunApply, refusals and interrupts included.
    ~ApplyInput() {
        if (shared)
            WipeSecret(shared->password);
        for (CredentialRow& row : perController)
            WipeSecret(row.credentials.password);
    }
};

// Says every fault of a refused plan; the exit code of a bad plan.
int RefusePlan(const std::vector<PlanError>& errors, bool json, const char* sent) {
    for (const PlanError& error : errors)
        Complain(DescribePlanError(error));
    Complain("the plan is refused: " + std::to_string(errors.size()) +
             (errors.size() == 1 ? " fault, " : " faults, ") + sent);
    if (json)
        PrintJson(PlanErrorsJson(errors));
    return kExitUsage;
}

// Rows naming controllers that did not answer: refused before any write.
int RefuseMissing(const std::vector<PlanError>& missing, bool json) {
    for (const PlanError& error : missing)
        Complain(DescribePlanError(error));
    Complain("the plan is refused: " + std::to_string(missing.size()) +
             (missing.size() == 1 ? " controller" : " controllers") +
             " of the plan did not answer the search, nothing was written (give --allow-missing "
             "to apply the rest)");
    if (json)
        PrintJson(PlanErrorsJson(missing));
    return kExitFailed;
}

// The credentials of the options: 0, or the exit code with the reason said.
int ReadCredentials(const LoginOptions& login, const ApplyOptions& apply, ApplyInput& input) {
    std::string error;
    if (!apply.credentialsFile.empty() &&
        ReadCredentialsFile(apply.credentialsFile, input.perController, error) != 0) {
        Complain(error);
        return kExitUsage;
    }
    // The login options may be left out only when a credentials file is given. With both, the
    // shared pair serves the controllers the file does not list; with the file alone, shared stays
    // empty and an unlisted controller fails in ApplyRow.
    if (!login.user.empty() || apply.credentialsFile.empty()) {
        input.shared = LoginCredentials(login, error);
        if (!input.shared) {
            Complain(error);
            return kExitUsage;
        }
    }
    return kExitDone;
}

// The blocks of the controllers whose faults wait for them, read before
// anything is written. A controller that cannot be read is left to its own
// turn, which fails it.
HeldBlocks ReadHeldBlocks(CControllerLink& link, const ApplyInput& input, const CSearchIndex& found,
                          const std::vector<PlanError>& pending, CInterruptHold& interrupt,
                          bool& interrupted) {
    HeldBlocks held;
    for (const PlanRow* row : RowsAwaitingBlocks(input.plan, pending)) {
        if ((interrupted = interrupt.Arrived()))
            break;
        const DeviceInfo* device = found.Find(row->cpuId);
        const auto family = device != nullptr ? FamilyOfModel(device->model) : std::nullopt;
        if (!family)
            continue;
        const Credentials* credentials = FindCredentials(input.perController, device->cpuId);
        if (credentials == nullptr && input.shared)
            credentials = &*input.shared;
        if (credentials == nullptr)
            continue;
        std::string error;
        if (auto block = ReadHeldBlock(link, *device, *family, *credentials, error))
            held.emplace(row, *block);
    }
    return held;
}

ControllerResult ApplyRow(CControllerLink& link, const PlanRow& row, const CSearchIndex& found,
                          const ApplyInput& input, const ApplyOptions& apply,
                          const CommonOptions& common, const Say& say) {
    const DeviceInfo* match = found.Find(row.cpuId);
    if (match == nullptr)
        return {row.cpuId.given,
                row.cpuId.bytes,
                Outcome::Missing,
                {},
                "no such controller answered the search"};
    const DeviceInfo& device = *match;
    const auto family = FamilyOfModel(device.model);
    const Credentials* credentials = FindCredentials(input.perController, device.cpuId);
    if (credentials == nullptr && input.shared)
        credentials = &*input.shared;
    if (!family)
        return {Label(device),
                device.cpuId,
                Outcome::Failed,
                {},
                "Unsupported modules (model " + std::to_string(device.model) + ")"};
    if (credentials == nullptr)
        return {Label(device),
                device.cpuId,
                Outcome::Failed,
                {},
                "no credentials for it in " + apply.credentialsFile};
    if (common.deadline.Passed())
        return {Label(device), device.cpuId, Outcome::Failed, {}, kNotStartedError};
    say(Label(device) + ", " + FamilyName(*family) + ":");
    const ChangeRequest request{row.fields, apply.yes && !apply.dryRun, false, true,
                                common.deadline};
    return ChangeController(link, device, *family, *credentials, request, say);
}

constexpr std::chrono::milliseconds kInterruptPoll{50};

// Whether the plan's checks need every controller of the plant, not only
// the planned ones: an address planned must not be one a controller outside
// the plan holds.
bool NeedsWholePlant(const std::vector<PlanRow>& plan, const PlanCheckOptions& checks) {
    if (checks.allowDuplicateIp)
        return false;
    return std::ranges::any_of(plan, [](const PlanRow& row) {
        return std::ranges::any_of(row.fields,
                                   [](const FieldValue& field) { return field.name == "ip"; });
    });
}

// Told of each controller the search lists: true once every planned CPU ID
// has answered.
SearchFound PlanSearch(const std::vector<PlanRow>& plan) {
    auto wanted = std::make_shared<CNamedSearch>();
    for (const PlanRow& row : plan)
        wanted->Want(row.cpuId);
    return [wanted](const DeviceInfo& device) { return wanted->Answered(device); };
}

void SayResult(const ControllerResult& result, CProgressReporter& reporter) {
    switch (result.outcome) {
    case Outcome::Changed:
        reporter.Say("changed  " + result.label);
        break;
    case Outcome::AlreadyRight:
        reporter.Say("right    " + result.label + ": already as planned");
        break;
    case Outcome::WouldChange:
        reporter.Say("differs  " + result.label + ": " + std::to_string(result.changes.size()) +
                     (result.changes.size() == 1 ? " field" : " fields") + " to change");
        break;
    case Outcome::Failed:
        reporter.Say("failed   " + result.label + ": " + result.error);
        break;
    case Outcome::Missing:
        reporter.Say("missing  " + result.label + ": " + result.error);
        break;
    }
}

// The first count depends on write, because all rows of a run share that setting: a writing run
// counts Changed, any other WouldChange. The --yes hint is left out when a dry run was asked for.
void SaySummary(const CResults& results, bool write, const ApplyOptions& apply, bool interrupted,
                CProgressReporter& reporter) {
    const std::string tail = std::to_string(results.Count(Outcome::AlreadyRight)) +
                             " already right, " + std::to_string(results.Count(Outcome::Failed)) +
                             " failed, " + std::to_string(results.Count(Outcome::Missing)) +
                             " missing";
    std::string line =
        write ? "summary: " + std::to_string(results.Count(Outcome::Changed)) + " changed, " + tail
              : "summary: " + std::to_string(results.Count(Outcome::WouldChange)) + " to change, " +
                    tail + (apply.dryRun ? "" : "; nothing written (add --yes to apply)");
    if (interrupted)
        line += "; interrupted: the controllers after these were not reached";
    reporter.Say(line);
}

// The plan's rows worked on many at a time, reported in the plan's order as
// they finish. false when Ctrl-C ended it: the rows in work were finished,
// the rest not started.
bool ApplyRows(CControllerLink& link, const ApplyInput& input, const CSearchIndex& index,
               const ApplyOptions& apply, const CommonOptions& common, CInterruptHold& interrupt,
               CResults& results, CProgressReporter& reporter) {
    const size_t count = input.plan.size();
    struct Done {
        std::vector<std::string> lines;
        std::optional<ControllerResult> result;
    };
    std::vector<Done> done(count);
    CWorkPool pool(static_cast<size_t>(std::max(1, common.parallel)), [&](size_t i) {
        Done& row = done[i];
        row.result = ApplyRow(link, input.plan[i], index, input, apply, common,
                              [&row](const std::string& line) { row.lines.push_back(line); });
    });
    for (size_t i = 0; i < count; ++i)
        pool.Add(i);
    std::vector<bool> finished(count, false);
    size_t reported = 0;
    bool interrupted = false;
    const auto report = [&](size_t i) {
        for (const std::string& line : done[i].lines)
            reporter.Say(line);
        SayResult(*done[i].result, reporter);
        results.Add(std::move(*done[i].result));
        done[i] = {};
    };
    while (reported < count) {
        for (const size_t i : pool.TakeFinished(CWorkPool::Clock::now() + kInterruptPoll))
            finished[i] = true;
        if (!interrupted && interrupt.Arrived()) {
            interrupted = true;
            pool.Stop();
        }
        const auto show = [&] {
            reporter.Show(reported, reported < count ? input.plan[reported].cpuId.given : "");
        };
        show();
        while (reported < count && finished[reported]) {
            report(reported++);
            show();
        }
        if (interrupted && pool.Unfinished() == 0)
            break;
    }
    if (interrupted) {
        for (const size_t i : pool.TakeFinished(CWorkPool::Clock::now()))
            finished[i] = true;
        // What finished after a row that was never started is reported too.
        for (size_t i = reported; i < count; ++i) {
            if (finished[i])
                report(i);
        }
    }
    return !interrupted;
}

} // namespace

int RunApply(const CommonOptions& common, const LoginOptions& login, const ApplyOptions& apply) {
    ApplyInput input;
    std::vector<PlanError> errors;
    const PlanCheckOptions checks{apply.allowDuplicateIp};
    const bool readable =
        ReadPlanFile(apply.planFile, input.plan, errors) == 0 || !input.plan.empty();
    CheckPlanRows(input.plan, checks, errors);
    if (const int read = ReadCredentials(login, apply, input); read != kExitDone)
        return read;
    const bool write = apply.yes && !apply.dryRun;

    // Ctrl-C is held back from here on, before any thread of the link starts.
    CInterruptHold interrupt;
    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    std::vector<DeviceInfo> found;
    bool interrupted = false;
    if (readable) {
        found = NeedsWholePlant(input.plan, checks)
                    ? SearchPlant(link, common, [&] { return interrupt.Arrived(); })
                    : SearchNamed(link, common, PlanSearch(input.plan),
                                  [&] { return interrupt.Arrived(); });
        interrupted = link.SearchStopped();
        CheckPlanAgainstSearch(input.plan, found, checks, errors);
    }
    if (!interrupted) {
        if (std::ranges::any_of(errors, [](const PlanError& error) { return !IsPending(error); }))
            return RefusePlan(errors, apply.json,
                              readable ? "nothing was sent but the search" : "nothing was sent");
        if (const auto missing = MissingControllers(input.plan, found);
            !missing.empty() && !apply.allowMissing)
            return RefuseMissing(missing, apply.json);
    }
    if (!errors.empty() && !interrupted) {
        // What a controller holds already breaks no rule of the plan's.
        const std::vector<PlanError> pending = std::move(errors);
        errors.clear();
        std::vector<std::string> warnings;
        bool stopped = false;
        const HeldBlocks held =
            ReadHeldBlocks(link, input, CSearchIndex(found), pending, interrupt, stopped);
        if (stopped) {
            Complain("interrupted while the plan was checked against the controllers: nothing "
                     "was written");
            return kExitInterrupted;
        }
        JudgeAgainstHeld(input.plan, pending, held, checks, errors, warnings);
        for (const std::string& warning : warnings)
            Complain("warning: " + warning);
        if (!errors.empty())
            return RefusePlan(errors, apply.json, "nothing was written");
    }

    const CSearchIndex index(found);
    CResults results;
    {
        CProgressReporter reporter(apply.json ? std::cerr : std::cout, input.plan.size());
        if (!interrupted)
            interrupted =
                !ApplyRows(link, input, index, apply, common, interrupt, results, reporter);
        reporter.Clear();
        SaySummary(results, write, apply, interrupted, reporter);
    }
    if (apply.json)
        PrintJson(results.Document(!write, interrupted));
    if (interrupted)
        return kExitInterrupted;
    return results.AllDone() ? kExitDone : kExitFailed;
}
