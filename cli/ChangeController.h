#pragma once
// One controller taken from its block to the fields asked for: log in, read,
// apply, check, show the differences, and (when asked) write, read back and
// compare. Used by set and apply; its result is what their JSON reports.

#include "ControllerLink.h"
#include "Deadline.h"
#include "Fields.h"
#include "Secrets.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Say = std::function<void(const std::string&)>;

enum class Outcome { Changed, WouldChange, AlreadyRight, Failed, Missing };

// What became of one controller.
struct ControllerResult {
    std::string label;
    std::string cpuId; // wire bytes
    Outcome outcome = Outcome::Failed;
    std::vector<FieldChange> changes;
    std::string error;    // for Failed and Missing
    bool refused = false; // refused before writing by a rule on the values asked for
};

struct ChangeRequest {
    std::vector<FieldValue> fields;
    bool write = false;
    bool reboot = false;     // reboot instead of logging out
    bool strictHold = false; // a value the block would not hold fails the controller
    CDeadline deadline;      // past it, neither the write nor the reboot goes out
    bool warnHeld = true;    // say the rules broken by values held already
};

ControllerResult ChangeController(CControllerLink& link, const DeviceInfo& device, Family family,
                                  const Credentials& credentials, const ChangeRequest& request,
                                  const Say& say);

// The block a controller holds, in a login of its own that writes nothing;
// none and why not.
std::optional<CBlockValues> ReadHeldBlock(CControllerLink& link, const DeviceInfo& device,
                                          Family family, const Credentials& credentials,
                                          std::string& error);

// The results of a run, counted and as the JSON document of set and apply.
class CResults {
public:
    void Add(ControllerResult result);
    size_t Count(Outcome outcome) const;
    bool AllDone() const { return Count(Outcome::Failed) == 0 && Count(Outcome::Missing) == 0; }
    nlohmann::json Document(bool dryRun, bool interrupted) const;

private:
    std::vector<ControllerResult> m_results;
};

const char* OutcomeName(Outcome outcome);
