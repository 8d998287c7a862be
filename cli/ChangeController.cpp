#include "ChangeController.h"

#include "BlockRules.h"
#include "CommandSupport.h"
#include "Session.h"

#include <algorithm>

using nlohmann::json;

namespace {

// The values asked for applied to the block read; "" or why not. A value
// the controller holds already never fails the rule it breaks: warnings gets
// the rule. A read-only field may be given with the value the controller
// holds, so that an exported plan applies back unchanged.
std::string ApplyFields(CBlockValues& values, const std::vector<FieldValue>& fields,
                        std::vector<std::string>& warnings) {
    for (const FieldValue& field : fields) {
        const FieldInfo* info = FindField(values.GetFamily(), field.name);
        const auto held = values.Get(field.name);
        if (info != nullptr && !info->writable) {
            if (held == field.value)
                continue;
            return field.name + " is read-only: the controller holds " + held.value_or("?");
        }
        if (std::string error = values.Set(field.name, field.value); !error.empty()) {
            if (held && values.HeldForm(field.name, field.value) == held) {
                warnings.push_back(error + " (the controller holds it already: left as it is)");
                continue;
            }
            return error;
        }
    }
    return {};
}

void SayChanges(const std::vector<FieldChange>& changes, const std::vector<FieldValue>& fields,
                const Say& say) {
    for (const FieldChange& change : changes) {
        // One field can alter another through the encoding, so differences the user did not name
        // are marked as such.
        const bool named = std::ranges::any_of(
            fields, [&](const FieldValue& field) { return field.name == change.name; });
        say("  " + change.name + ": " + change.from + " -> " + change.to +
            (named ? "" : "  (not asked for: the block's encoding writes it so)"));
    }
}

bool LeavesAll(const CBlockValues& held, const CBlockValues& desired,
               const std::vector<std::string>& names) {
    return std::ranges::all_of(
        names, [&](const std::string& name) { return held.Get(name) == desired.Get(name); });
}

// Why the block must not be written, or "": the address rules, then the
// page's checks. A rule broken only by values the controller holds already
// goes to warnings.
std::string RefusalBeforeWrite(const CBlockValues& held, const CBlockValues& desired,
                               std::vector<std::string>& warnings) {
    std::string refused;
    for (const BlockFault& fault : AddressFaultsOf(desired)) {
        if (LeavesAll(held, desired, fault.involved))
            warnings.push_back(fault.message + " (the controller holds it already: left as it is)");
        else
            refused += (refused.empty() ? "" : "; ") + fault.message;
    }
    if (!refused.empty())
        return refused;
    // The page checks the MAC, then the ports: each rule on its own fields.
    std::string page = desired.CheckBeforeWrite();
    if (!page.empty() && LeavesAll(held, desired, {"mac"})) {
        CBlockValues ports = desired;
        ports.Set("mac", "02-01-01-01-01-01");
        if (std::string portRule = ports.CheckBeforeWrite(); portRule != page) {
            warnings.push_back(page + " (the controller holds it already: left as it is)");
            page = std::move(portRule);
        }
    }
    if (page.empty())
        return {};
    if (!LeavesAll(held, desired, {"tcp.port", "web.port"}))
        return page;
    warnings.push_back(page + " (the controller holds it already: left as it is)");
    return {};
}

// Needs back.values to be set, which the caller checks first. The bytes may differ where no field
// shows it, and the message then says so instead of listing nothing.
std::string ReadBackDifference(const CBlockValues& written, const ReadBlockResult& back) {
    std::string what;
    for (const FieldChange& change : written.ChangesTo(*back.values))
        what += (what.empty() ? "" : ", ") + change.name + " written " + change.from + ", reads " +
                change.to;
    return "the block read back differs from the block written" +
           (what.empty() ? std::string(" (in bytes no field shows)") : ": " + what);
}

} // namespace

ControllerResult ChangeController(CControllerLink& link, const DeviceInfo& device, Family family,
                                  const Credentials& credentials, const ChangeRequest& request,
                                  const Say& say) {
    ControllerResult report{Label(device), device.cpuId, Outcome::Failed, {}, {}};
    CSession session(link, device);
    if (report.error = session.Login(credentials); !report.error.empty())
        return report;
    ReadBlockResult read = session.Read(family);
    if (!read.values) {
        report.error = read.error;
        return report;
    }
    CBlockValues desired = *read.values;
    std::vector<std::string> warnings;
    const auto warn = [&] {
        if (request.warnHeld) {
            for (const std::string& warning : warnings)
                say("  warning: " + warning);
        }
    };
    if (report.error = ApplyFields(desired, request.fields, warnings); !report.error.empty()) {
        report.refused = true;
        return report;
    }
    // A row that changes no value writes nothing, whatever the encoding
    // would make of the values held.
    const bool asksChange = !read.values->ChangesTo(desired).empty();
    const CBlockValues written = desired.AsWritten();
    const std::vector<FieldChange> changes =
        asksChange ? read.values->ChangesTo(written) : std::vector<FieldChange>{};
    for (const BlockFault& unheld : UnheldValues(desired, request.fields)) {
        const bool held = read.values->Get(unheld.field) == desired.Get(unheld.field);
        if (request.strictHold && !held && asksChange) {
            report.error = "refused before writing: " + unheld.message;
            report.refused = true;
            return report;
        }
        if (asksChange)
            say("  note: " + unheld.message);
    }
    if (asksChange) {
        if (const std::string refused = RefusalBeforeWrite(*read.values, desired, warnings);
            !refused.empty()) {
            SayChanges(changes, request.fields, say);
            report.error = "refused before writing: " + refused;
            report.refused = true;
            return report;
        }
    }
    warn();
    report.changes = changes;
    if (changes.empty() && !request.reboot) {
        report.outcome = Outcome::AlreadyRight;
        if (std::string closed = session.Close(false); !closed.empty())
            say("  note: " + closed);
        return report;
    }
    SayChanges(changes, request.fields, say);
    if (!request.write) {
        report.outcome = changes.empty() ? Outcome::AlreadyRight : Outcome::WouldChange;
        return report;
    }
    // Past the deadline nothing more goes out; a block already right stays a success.
    if (request.deadline.Passed() && (!changes.empty() || request.reboot)) {
        report.error = kNotWrittenError;
        if (std::string closed = session.Close(false); !closed.empty())
            say("  note: " + closed);
        return report;
    }
    if (!changes.empty()) {
        bool unanswered = false;
        const std::string writeError = session.Write(desired, unanswered);
        if (!writeError.empty() && !unanswered) {
            report.error = writeError;
            return report;
        }
        // A write that went unanswered may have taken: only the block read
        // back tells, before anything else is decided.
        const ReadBlockResult back = session.Read(family);
        if (!back.values) {
            report.error =
                unanswered ? writeError : "written, but the read-back failed: " + back.error;
            return report;
        }
        if (back.block != desired.EncodedBlock()) {
            report.error = unanswered && back.block == read.block
                               ? "no answer to the write, and the block read back is the old one: "
                                 "nothing was changed"
                               : ReadBackDifference(written, back);
            return report;
        }
    }
    report.outcome = changes.empty() ? Outcome::AlreadyRight : Outcome::Changed;
    if (std::string closed = session.Close(request.reboot); !closed.empty())
        say("  note: " + closed);
    return report;
}

std::optional<CBlockValues> ReadHeldBlock(CControllerLink& link, const DeviceInfo& device,
                                          Family family, const Credentials& credentials,
                                          std::string& error) {
    CSession session(link, device);
    if (error = session.Login(credentials); !error.empty())
        return std::nullopt;
    ReadBlockResult read = session.Read(family);
    session.Close(false);
    error = read.error;
    return read.values;
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Changed:
        return "changed";
    case Outcome::WouldChange:
        return "would-change";
    case Outcome::AlreadyRight:
        return "already-right";
    case Outcome::Failed:
        return "failed";
    case Outcome::Missing:
        return "missing";
    }
    // Reached only by a value outside the enumerators.
    return "failed";
}

void CResults::Add(ControllerResult result) {
    m_results.push_back(std::move(result));
}

size_t CResults::Count(Outcome outcome) const {
    return static_cast<size_t>(std::ranges::count_if(
        m_results, [&](const ControllerResult& result) { return result.outcome == outcome; }));
}

// Lists the controllers in the order they were added. Counts that do not fit the kind of run, such
// as changed in a dry run, appear as 0 and are not left out.
json CResults::Document(bool dryRun, bool interrupted) const {
    json controllers = json::array();
    for (const ControllerResult& result : m_results) {
        json changes = json::array();
        // A braced list of pairs that each begin with a string becomes a JSON object, so each
        // change is an object with three keys.
        for (const FieldChange& change : result.changes)
            changes.push_back(
                {{"field", change.name}, {"before", change.from}, {"after", change.to}});
        // The error is null for the other outcomes, so a reader can test it without knowing the
        // outcome names.
        const bool failed = result.outcome == Outcome::Failed || result.outcome == Outcome::Missing;
        controllers.push_back({{"label", result.label},
                               {"cpuId", WireTextJson(result.cpuId)},
                               {"outcome", OutcomeName(result.outcome)},
                               {"changes", changes},
                               {"error", failed ? json(result.error) : json(nullptr)}});
    }
    return {{"dryRun", dryRun},
            {"interrupted", interrupted},
            {"controllers", controllers},
            {"summary",
             {{"changed", Count(Outcome::Changed)},
              {"wouldChange", Count(Outcome::WouldChange)},
              {"alreadyRight", Count(Outcome::AlreadyRight)},
              {"failed", Count(Outcome::Failed)},
              {"missing", Count(Outcome::Missing)}}}};
}
