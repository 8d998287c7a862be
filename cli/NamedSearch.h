#pragma once
// The controllers a command names, ticked off as the search lists them:
// each listed controller is matched by hash (its bytes, and its display text
// for names given as text), so that a search for 10,000 names among 65,535
// controllers costs the same per reply as a search for one.

#include "CpuId.h"
#include "protocol/ReplyParser.h"

#include <string>
#include <unordered_map>
#include <vector>

class CNamedSearch {
public:
    // The name's index is its place among those wanted.
    void Want(const CpuIdArgument& cpuId);
    // The indexes of the names the device answers, each given once only.
    std::vector<size_t> Match(const DeviceInfo& device);
    // Match, then whether every name has answered.
    bool Answered(const DeviceInfo& device);
    bool Complete() const { return m_nAnswered == m_nWanted; }
    size_t Wanted() const { return m_nWanted; }

private:
    std::unordered_map<std::string, std::vector<size_t>> m_byBytes;
    std::unordered_map<std::string, std::vector<size_t>> m_byText;
    std::vector<bool> m_taken; // by name: answered already
    size_t m_nWanted = 0;
    size_t m_nAnswered = 0;
};
