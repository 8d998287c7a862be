#include "ChangeController.h"

#include "BlockRules.h"
#include "CommandSupport.h"
#include "Session.h"

#include <algorithm>

using nlohmann::json;

namespace {

// The values asked for applied to the block read; "" or why not. A
// read-only field may be given with the value the controller holds, so that
// an exported plan applies back unchanged.
std::string ApplyFields(CBlockValues& values, const std::vector<FieldValue>& fields) {
    for (const FieldValue& field : fields) {
        const FieldInfo* info = FindField(values.GetFamily(), field.name);
        if (info != nullptr && !info->writable) {
            const auto held = values.Get(field.name);
            if (held == field.value)
                continue;
            return field.name + " is read-only: the controller holds " + held.value_or("?");
        }
        if (std::string error = values.Set(field.name, field.value); !error.empty())
            return error;
    }
    return {};
}

void SayChanges(const std::vector<FieldChange>& changes, const std::vector<FieldValue>& fields,
                const Say& say) {
    for (const FieldChange& change : changes) {
        const bool named = std::ranges::any_of(
            fields, [&](const FieldValue& field) { return field.name == change.name; });
        say("  " + change.name + ": " + change.from + " -> " + change.to +
            (named ? "" : "  (not asked for: the block's encoding writes it so)"));
    }
}

bool NamesField(const std::vector<FieldValue>& fields, const std::string& name) {
    return std::ranges::any_of(fields, [&](const FieldValue& field) { return field.name == name; });
}

// Why the block must not be written, or "": the address rules (for a block
// that would change, or a fault in a field asked for), then the page's checks.
std::string RefusalBeforeWrite(const CBlockValues& desired, const std::vector<FieldValue>& fields,
                               bool changes) {
    std::string refused;
    for (const BlockFault& fault : AddressFaultsOf(desired)) {
        if (changes || std::ranges::any_of(fault.involved, [&](const std::string& name) {
                return NamesField(fields, name);
            }))
            refused += (refused.empty() ? "" : "; ") + fault.message;
    }
    if (!refused.empty() || !changes)
        return refused;
    return desired.CheckBeforeWrite();
}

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
    if (report.error = ApplyFields(desired, request.fields); !report.error.empty())
        return report;
    const CBlockValues written = desired.AsWritten();
    const std::vector<FieldChange> changes = read.values->ChangesTo(written);
    for (const BlockFault& unheld : UnheldValues(desired, request.fields)) {
        if (request.strictHold) {
            report.error = "refused before writing: " + unheld.message;
            return report;
        }
        say("  note: " + unheld.message);
    }
    if (const std::string refused = RefusalBeforeWrite(desired, request.fields, !changes.empty());
        !refused.empty()) {
        SayChanges(changes, request.fields, say);
        report.error = "refused before writing: " + refused;
        return report;
    }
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
    return "failed";
}

void CResults::Add(ControllerResult result) {
    m_results.push_back(std::move(result));
}

size_t CResults::Count(Outcome outcome) const {
    return static_cast<size_t>(std::ranges::count_if(
        m_results, [&](const ControllerResult& result) { return result.outcome == outcome; }));
}

json CResults::Document(bool dryRun, bool interrupted) const {
    json controllers = json::array();
    for (const ControllerResult& result : m_results) {
        json changes = json::array();
        for (const FieldChange& change : result.changes)
            changes.push_back(
                {{"field", change.name}, {"before", change.from}, {"after", change.to}});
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
