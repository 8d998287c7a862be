// corvian-sim: plays any number of controllers for the end-to-end tests,
// the benchmarks and the demo. See SimUsage() for the command line.

#include "FaultInjector.h"
#include "Ipv4.h"
#include "Plant.h"
#include "PlantSetup.h"
#include "SimOptions.h"
#include "SimServer.h"
#include "StateFile.h"
#include "protocol/Envelope.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Exit status for a command line or a controller set that cannot be used; failures after that
// point end with EXIT_FAILURE instead.
constexpr int kUsageError = 2;

// An unset variable reads as empty, since a string_view must not be made from a null pointer. The
// view points into the environment itself, so it holds only while that variable is left unchanged.
std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void Report(const std::string& message) {
    std::fprintf(stderr, "corvian-sim: %s\n", message.c_str());
}

std::string Summary(const CPlant& plant) {
    const auto& controllers = plant.Controllers();
    if (controllers.empty())
        return "no controllers, listening on UDP port 5000";
    std::unordered_set<uint32_t> addresses;
    for (const CController& controller : controllers)
        addresses.insert(controller.m_nAddress);
    const std::string where =
        addresses.size() == 1 ? "all at " + FormatIpv4(controllers.front().m_nAddress)
                              : FormatIpv4(controllers.front().m_nAddress) + " to " +
                                    FormatIpv4(controllers.back().m_nAddress) +
                                    (addresses.size() < controllers.size()
                                         ? " (" + std::to_string(addresses.size()) + " addresses)"
                                         : "");
    return std::to_string(controllers.size()) + " controllers, " + where +
           ", listening on UDP port 5000";
}

int Simulate(const SimOptions& options) {
    std::string error;
    std::vector<CController> controllers;
    const TestNetworkEnvironment environment{Environment("TESTNET_DEVICE_FIRST"),
                                             Environment("TESTNET_DEVICE_COUNT")};
    if (MakeControllers(options, environment, controllers, error) != 0) {
        Report(error);
        return kUsageError;
    }

    // Only the presence of a seed counts, so a given 0 is used as it stands. The envelope keys and
    // the fault injector share this one number, and the state file records it so that a later run
    // can be given the same one.
    const uint32_t seed = options.seed ? *options.seed : std::random_device{}();
    SeedRandom(seed); // the envelope keys
    CPlant plant(std::move(controllers));
    plant.SetRebootSilence(options.rebootSilence);
    CFaultInjector faults(options.faults, seed);
    CTraceFile trace;
    if (!options.traceFile.empty() && trace.Open(options.traceFile, error) != 0) {
        Report(error);
        return EXIT_FAILURE;
    }
    // plant, faults and trace are declared before the server, so they are destroyed after it. The
    // trace pointer is null when no trace file was asked for.
    CSimServer server(
        plant, faults,
        {kControllerPort, options.quiet, options.readyFd, trace.IsOpen() ? &trace : nullptr});
    if (server.Open(error) != 0) {
        Report(error);
        return EXIT_FAILURE;
    }
    if (!options.quiet)
        Report(Summary(plant) + ", seed " + std::to_string(seed));

    // Serves both as Run's callback and for the last write below. A failed write is reported but
    // leaves the exit status alone.
    const auto writeState = [&] {
        if (options.stateFile.empty())
            return;
        std::string stateError;
        if (WriteStateFile(options.stateFile, {plant, faults.Counts(), server.Counts(), seed},
                           stateError) != 0)
            Report(stateError);
    };
    const int result = server.Run(writeState);
    // Done whatever Run returned, so the file ends with the final counts even after a failure.
    writeState();
    return result == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    if (ParseSimOptions(args, options, error) != 0) {
        Report(error);
        std::fprintf(stderr, "Try 'corvian-sim --help'.\n");
        return kUsageError;
    }
    if (options.help) {
        std::fputs(SimUsage(), stdout);
        return EXIT_SUCCESS;
    }
    // A reader that went away (the ready pipe, a closed stderr) is no reason
    // to die: the write fails and the controllers go on.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        return Simulate(options);
    } catch (const std::exception& failure) {
        Report(std::string("stopped: ") + failure.what());
        return EXIT_FAILURE;
    }
}
