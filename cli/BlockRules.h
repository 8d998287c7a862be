#pragma once
// The rules a block must keep before it is written, named by field: the
// address rules shared with the Ethernet pages, and the values the block's
// encoding would not keep (a keep-alive of a server that is off, a target
// past 8 - tcp.maxclients, a target port of 65535).

#include "Fields.h"

#include <string>
#include <vector>

struct BlockFault {
    std::string field;                 // the field the fault is about
    std::string message;               // "gateway 10.0.9.1 lies outside the local subnet ..."
    std::vector<std::string> involved; // every field whose value decides it

    bool operator==(const BlockFault&) const = default;
};

// The address faults of a block, in the order of the shared check.
std::vector<BlockFault> AddressFaultsOf(const CBlockValues& block);

// The fields given (by name and value) whose value the block as written
// would not hold, with the rule and the field it depends on.
std::vector<BlockFault> UnheldValues(const CBlockValues& desired,
                                     const std::vector<FieldValue>& fields);

// Whether every field the fault depends on is among the names given.
bool IsDecidedBy(const BlockFault& fault, const std::vector<FieldValue>& fields);
