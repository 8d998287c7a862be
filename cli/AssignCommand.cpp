// corvian assign: a plan giving each answering controller its own address
// from a range, for apply to check, show and write. New controllers all come
// with one address; this is the step that tells them apart on the network.

#include "AddressAssignment.h"
#include "CommandSupport.h"
#include "Commands.h"
#include "CpuId.h"
#include "Plan.h"
#include "PlanCheck.h"
#include "Progress.h"
#include "Secrets.h"
#include "Session.h"

#include <algorithm>
#include <iostream>
#include <unordered_set>

namespace {

constexpr size_t kSkipsShown = 10;

uint32_t HostOrder(const std::array<uint8_t, 4>& bytes) {
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

// One controller to be given an address, and what it holds now.
struct Assignee {
    const DeviceInfo* device = nullptr;
    Family family = Family::Full;
    std::optional<uint32_t> ip;      // what it holds; none until read
    std::optional<uint32_t> gateway; // likewise
};

// The login pairs of the options, or none with --from-search.
struct AssignLogin {
    std::vector<CredentialRow> perController;
    std::optional<Credentials> shared;

    AssignLogin() = default;
    AssignLogin(const AssignLogin&) = delete;
    AssignLogin& operator=(const AssignLogin&) = delete;
    ~AssignLogin() {
        if (shared)
            WipeSecret(shared->password);
        for (CredentialRow& row : perController)
            WipeSecret(row.credentials.password);
    }
};

int ReadLogins(const LoginOptions& login, const AssignOptions& options, AssignLogin& out) {
    std::string error;
    if (!options.credentialsFile.empty() &&
        ReadCredentialsFile(options.credentialsFile, out.perController, error) != 0) {
        Complain(error);
        return kExitUsage;
    }
    if (!login.user.empty() || options.credentialsFile.empty()) {
        out.shared = LoginCredentials(login, error);
        if (!out.shared) {
            Complain(error);
            return kExitUsage;
        }
    }
    return kExitDone;
}

bool OfTheFamily(const DeviceInfo& device, const std::optional<Family>& only) {
    const auto family = FamilyOfModel(device.model);
    return family && (!only || *family == *only);
}

// The controllers to assign: those named, in any order, or every answering
// one of a supported family; --family narrows either. A named one that is
// missing or cannot be assigned is said and sets `failed`.
void ChooseAssignees(const AssignOptions& options, const std::vector<CpuIdArgument>& named,
                     const std::vector<DeviceInfo>& found, std::vector<Assignee>& chosen,
                     bool& failed) {
    if (named.empty()) {
        for (const DeviceInfo& device : found) {
            if (OfTheFamily(device, options.family))
                chosen.push_back({&device, *FamilyOfModel(device.model), {}, {}});
        }
        return;
    }
    const CSearchIndex index(found);
    std::unordered_set<const DeviceInfo*> taken;
    for (const CpuIdArgument& cpuId : named) {
        const DeviceInfo* match = index.Find(cpuId);
        if (match == nullptr) {
            Complain(cpuId.given + ": no such controller answered the search");
            failed = true;
        } else if (!OfTheFamily(*match, options.family)) {
            Complain(Label(*match) + ": not assigned: " +
                     (FamilyOfModel(match->model)
                          ? "of the other family than --family"
                          : "Unsupported modules (model " + std::to_string(match->model) + ")"));
            failed = true;
        } else if (taken.insert(match).second) {
            chosen.push_back({match, *FamilyOfModel(match->model), {}, {}});
        }
    }
}

// The order the addresses are given in; ties keep the search's order.
void SortAssignees(AssignOrder order, std::vector<Assignee>& chosen) {
    const auto key = [order](const Assignee& each) -> std::string {
        const DeviceInfo& device = *each.device;
        switch (order) {
        case AssignOrder::Mac:
            return {device.mac.begin(), device.mac.end()};
        case AssignOrder::Name:
            return device.name;
        case AssignOrder::CpuId:
            return device.cpuId;
        case AssignOrder::Search:
            break;
        }
        return {};
    };
    std::ranges::stable_sort(chosen,
                             [&](const Assignee& a, const Assignee& b) { return key(a) < key(b); });
}

// What the family holds as it comes, for --from-search.
void TakeDefaults(Assignee& assignee) {
    if (assignee.family == Family::Compact) {
        const EthernetParamsCompact params;
        assignee.ip = HostOrder(params.ip);
        assignee.gateway = HostOrder(params.gateway);
    } else {
        const EthernetParams params;
        assignee.ip = HostOrder(params.ip);
        assignee.gateway = HostOrder(params.gateway);
    }
}

// Logs in, reads, logs out: "" and what it holds, or why not.
std::string ReadHeld(CControllerLink& link, const Credentials& credentials, Assignee& assignee) {
    CSession session(link, *assignee.device);
    if (std::string error = session.Login(credentials); !error.empty())
        return error;
    const ReadBlockResult read = session.Read(assignee.family);
    const std::string closed = session.Close(false);
    if (!read.values)
        return read.error;
    if (!closed.empty())
        Complain(Label(*assignee.device) + ": note: " + closed);
    const auto ip = read.values->Get("ip");
    const auto gateway = read.values->Get("gateway");
    assignee.ip = ip ? ReadHostAddress(*ip) : std::nullopt;
    assignee.gateway = gateway ? ReadHostAddress(*gateway) : std::nullopt;
    return {};
}

// Reads what each holds; those that cannot be read leave the selection.
bool ReadEveryHeld(CControllerLink& link, const AssignLogin& logins, const AssignOptions& options,
                   std::vector<Assignee>& chosen, std::vector<const DeviceInfo*>& unread) {
    bool failed = false;
    std::vector<Assignee> read;
    CProgressReporter reporter(std::cerr, chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        Assignee& assignee = chosen[i];
        reporter.Show(i, Label(*assignee.device));
        const Credentials* credentials =
            FindCredentials(logins.perController, assignee.device->cpuId);
        if (credentials == nullptr && logins.shared)
            credentials = &*logins.shared;
        const std::string why = credentials == nullptr
                                    ? "no credentials for it in " + options.credentialsFile
                                    : ReadHeld(link, *credentials, assignee);
        if (why.empty()) {
            read.push_back(assignee);
        } else {
            reporter.Say("corvian: " + Label(*assignee.device) + ": not assigned: " + why);
            unread.push_back(assignee.device);
            failed = true;
        }
        reporter.Show(i + 1, "");
    }
    chosen = std::move(read);
    return !failed;
}

// The plan's row of one controller: its address, the mask, and the gateway
// when one is given or the one it holds lies outside the new subnet (a block
// with such a gateway is refused).
PlanRow RowOf(const Assignee& assignee, uint32_t ip, const AssignRange& range, bool& cleared) {
    PlanRow row;
    row.cpuId = {CpuIdArgumentText(assignee.device->cpuId), assignee.device->cpuId, false};
    row.fields.push_back({"ip", FormatHostAddress(ip)});
    row.fields.push_back({"mask", FormatHostAddress(range.mask)});
    if (range.gateway) {
        row.fields.push_back({"gateway", FormatHostAddress(*range.gateway)});
    } else if (assignee.gateway && *assignee.gateway != 0 &&
               (*assignee.gateway & range.mask) != (ip & range.mask)) {
        row.fields.push_back({"gateway", "0.0.0.0"});
        cleared = true;
    }
    return row;
}

void SaySkips(const CAddressPool& pool) {
    const auto skips = pool.NamedSkips();
    for (size_t i = 0; i < skips.size() && i < kSkipsShown; ++i)
        std::cerr << "skipped " << FormatHostAddress(skips[i].first) << ": "
                  << DescribeAddressSkip(skips[i].second) << "\n";
    if (skips.size() > kSkipsShown)
        std::cerr << "and " << skips.size() - kSkipsShown << " more addresses skipped\n";
}

} // namespace

int RunAssign(const CommonOptions& common, const LoginOptions& login,
              const AssignOptions& options) {
    std::string error;
    const auto range = ReadAssignRange(options.range, options.mask, options.gateway, error);
    if (!range) {
        Complain(error);
        return kExitUsage;
    }
    std::vector<CpuIdArgument> named;
    for (const std::string& given : options.cpuIds) {
        auto cpuId = ParseCpuIdArgument(given);
        if (!cpuId) {
            Complain("'" + given + "' is no CPU ID (text, or hex: and pairs of hex digits)");
            return kExitUsage;
        }
        named.push_back(std::move(*cpuId));
    }
    AssignLogin logins;
    if (!options.fromSearch) {
        if (const int read = ReadLogins(login, options, logins); read != kExitDone)
            return read;
    }

    CControllerLink link(common.timing);
    if (const int opened = OpenLink(common, link); opened != kExitDone)
        return opened;
    const std::vector<DeviceInfo> found = SearchPlant(link, common);
    std::vector<Assignee> chosen;
    bool failed = false;
    ChooseAssignees(options, named, found, chosen, failed);
    if (chosen.empty()) {
        Complain("no controller to assign: none of those chosen answered the search");
        return kExitFailed;
    }
    SortAssignees(options.order, chosen);

    std::unordered_set<const DeviceInfo*> assigned;
    for (const Assignee& assignee : chosen)
        assigned.insert(assignee.device);
    const auto outside = [&](const std::vector<const DeviceInfo*>& alsoOutside) {
        std::unordered_set<uint32_t> held;
        for (const DeviceInfo& device : found) {
            if (!assigned.contains(&device))
                held.insert(HostOrder(device.address));
        }
        for (const DeviceInfo* device : alsoOutside)
            held.insert(HostOrder(device->address));
        return held;
    };
    // Before any login: the range must hold an address for each.
    {
        const CAddressPool pool(*range, outside({}));
        const uint64_t free = pool.CountFree(chosen.size());
        if (free < chosen.size()) {
            Complain("the range " + options.range + " has " + std::to_string(free) + " free " +
                     (free == 1 ? "address" : "addresses") + " for " +
                     std::to_string(chosen.size()) +
                     (chosen.size() == 1 ? " controller" : " controllers") +
                     ": nothing was sent but the search");
            SaySkips(pool);
            return kExitUsage;
        }
    }

    std::vector<const DeviceInfo*> unread;
    if (options.fromSearch) {
        for (Assignee& assignee : chosen)
            TakeDefaults(assignee);
    } else if (!ReadEveryHeld(link, logins, options, chosen, unread)) {
        failed = true;
    }

    const CAddressPool pool(*range, outside(unread));
    std::vector<std::optional<uint32_t>> held;
    held.reserve(chosen.size());
    for (const Assignee& assignee : chosen)
        held.push_back(assignee.ip);
    const auto given = AssignAddresses(pool, held, options.renumber);

    std::vector<PlanRow> plan;
    size_t kept = 0;
    bool cleared = false;
    for (size_t i = 0; i < chosen.size(); ++i) {
        if (!given[i]) {
            // Only when a controller that could not be read holds an
            // address of the range the count before the logins allowed.
            Complain(Label(*chosen[i].device) + ": not assigned: the range ran out");
            failed = true;
            continue;
        }
        kept += held[i] == given[i] ? 1 : 0;
        plan.push_back(RowOf(chosen[i], *given[i], *range, cleared));
    }
    std::cout << (options.format == OutputFormat::Json ? FormatPlanJson(plan) : FormatPlanCsv(plan))
              << std::flush;
    SaySkips(pool);
    if (cleared)
        std::cerr << "the gateway of a controller whose gateway lay outside the new subnet is "
                     "planned as 0.0.0.0 (give --gateway to set one)\n";
    std::cerr << plan.size() << (plan.size() == 1 ? " controller" : " controllers")
              << " planned: " << plan.size() - kept << " given a new address, " << kept
              << " keep theirs\n";
    return failed ? kExitFailed : kExitDone;
}
