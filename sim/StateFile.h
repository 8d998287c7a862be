#pragma once
// The simulator's state as JSON, for the tests and checks that read it:
//
//   seed, counts {datagrams, search, login, setPassword, transmit,
//                 logoutReset, replies, sent, sendFailed, filtered, unaddressed,
//                 ignoredRequesters, dropped, duplicated, corrupted, delayed,
//                 queueOverflow},
//   malformed {total, envelope, length, checksum, code, fields, target},
//   searches [{requestNs, lastReplyNs, replies}]: the latest 16 search
//             requests answered, when each came and when its last reply
//             went, in ns of CLOCK_MONOTONIC,
//   devices [{the config fields of each controller (credentials, block as
//             hex, ...), loggedIn ["a.b.c.d:port", ...],
//             counts {search, login, setPassword, transmit, logoutReset,
//                     silenced, reboot, logout},
//             times {search, login, ...: the latest arrivals in ms}}]
//
// The devices array reads back as a config file.

#include "FaultInjector.h"
#include "Plant.h"
#include "SimServer.h"

#include <cstdint>
#include <string>

struct SimState {
    const CPlant& plant;
    const FaultCounts& faults;
    const SendCounts& sends;
    uint32_t seed;
};

// Writes through a temporary file and a rename, so that a reader never sees
// half a file. 0, or -1 and why not.
int WriteStateFile(const std::string& path, const SimState& state, std::string& error);
