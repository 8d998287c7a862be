#pragma once
// The controller's request handlers, one table entry per command code: how
// the fields after the transaction read, and what the controller answers.

#include "Controller.h"
#include "protocol/ByteCursor.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>

// The fields of any request; each command fills what it carries.
struct RequestFields {
    std::string_view target; // every request but the search
    // login: user name, password; set password: old user name, old password,
    // new user name, new password
    std::array<std::string_view, 4> texts{};
    std::span<const uint8_t> block; // transmit: the pack
    uint8_t parameter = 0;          // search: OEM code; log out or reset: 0 reboot, 1 log out
};

struct RequestContext {
    ClientEndpoint requester;
    SimClock::time_point now;
    std::chrono::milliseconds rebootSilence{0};
};

struct RequestHandler {
    uint8_t code;
    RequestKind kind;
    bool targeted; // the first field is the target's CPU ID, and only it answers
    // Reads the fields after the target; false when they do not read.
    bool (*parse)(ByteReader& reader, RequestFields& fields);
    // Writes the reply's fields after the transaction: the first text and
    // what follows it.
    void (*answer)(CController& controller, const RequestFields& fields,
                   const RequestContext& context, ByteWriter& reply);
};

// The handler of a command code, or null for a code no controller knows.
const RequestHandler* FindRequestHandler(uint8_t code);

// Reads every field of a request of the handler's kind; false unless they
// fill the bytes exactly.
bool ReadRequestFields(const RequestHandler& handler, std::span<const uint8_t> bytes,
                       RequestFields& fields);
