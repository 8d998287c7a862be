#include "StateFile.h"

#include "ControllerConfig.h"
#include "Hex.h"
#include "Ipv4.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

using nlohmann::json;

json ControllerState(const CController& controller) {
    json loggedIn = json::array();
    for (const auto& client : controller.m_loggedIn)
        loggedIn.push_back(FormatEndpoint(client.address, client.port));
    json counts = json::object();
    for (size_t kind = 0; kind < kRequestKindCount; ++kind)
        counts[RequestKindName(static_cast<RequestKind>(kind))] =
            controller.m_counts.requests[kind];
    counts["silenced"] = controller.m_counts.silenced;
    counts["reboot"] = controller.m_counts.reboots;
    counts["logout"] = controller.m_counts.logouts;
    json times = json::object();
    for (size_t kind = 0; kind < kRequestKindCount; ++kind)
        times[RequestKindName(static_cast<RequestKind>(kind))] = controller.m_counts.times[kind];
    json fields = ControllerConfigFields(controller);
    fields["loggedIn"] = loggedIn;
    fields["counts"] = counts;
    fields["times"] = times;
    return fields;
}

json Searches(const SendCounts& sends) {
    json searches = json::array();
    for (const SearchAnswer& answer : sends.searches)
        searches.push_back({{"requestNs", answer.requestNs},
                            {"lastReplyNs", answer.lastReplyNs},
                            {"replies", answer.replies}});
    return searches;
}

json Counts(const SimState& state) {
    const PlantCounts& plant = state.plant.Counts();
    json counts = {{"datagrams", plant.datagrams}};
    for (size_t kind = 0; kind < kRequestKindCount; ++kind)
        counts[RequestKindName(static_cast<RequestKind>(kind))] = plant.requests[kind];
    counts["replies"] = plant.replies;
    counts["unaddressed"] = plant.unaddressed;
    counts["sent"] = state.sends.sent;
    counts["sendFailed"] = state.sends.failed;
    counts["filtered"] = state.sends.filtered;
    counts["queueOverflow"] = state.sends.overflow;
    counts["ignoredRequesters"] = state.sends.ignoredRequesters;
    counts["dropped"] = state.faults.dropped;
    counts["duplicated"] = state.faults.duplicated;
    counts["corrupted"] = state.faults.corrupted;
    counts["delayed"] = state.faults.delayed;
    return counts;
}

json Malformed(const PlantCounts& plant) {
    json malformed = {{"total", plant.MalformedTotal()}};
    for (size_t fault = 1; fault < kRequestFaultCount; ++fault)
        malformed[RequestFaultName(static_cast<RequestFault>(fault))] = plant.malformed[fault];
    return malformed;
}

} // namespace

int WriteStateFile(const std::string& path, const SimState& state, std::string& error) {
    json devices = json::array();
    for (const auto& controller : state.plant.Controllers())
        devices.push_back(ControllerState(controller));
    const json document = {
        {"seed", state.seed},
        {"counts", Counts(state)},
        {"malformed", Malformed(state.plant.Counts())},
        {"searches", Searches(state.sends)},
        {"devices", devices},
    };
    // Texts that are no GBK text are written as hex; replace guards the rest.
    const std::string text = document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";

    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << text;
        file.flush();
        if (!file) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return -1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + path;
        std::remove(temporary.c_str());
        return -1;
    }
    return 0;
}
