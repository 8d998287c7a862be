#include "NamedSearch.h"

#include "util/WireText.h"

void CNamedSearch::Want(const CpuIdArgument& cpuId) {
    m_byBytes[cpuId.bytes].push_back(m_nWanted);
    if (!cpuId.hex)
        m_byText[cpuId.bytes].push_back(m_nWanted);
    m_taken.push_back(false);
    ++m_nWanted;
}

std::vector<size_t> CNamedSearch::Match(const DeviceInfo& device) {
    std::vector<size_t> matched;
    const auto take = [&](const std::unordered_map<std::string, std::vector<size_t>>& index,
                          const std::string& key) {
        const auto found = index.find(key);
        if (found == index.end())
            return;
        for (const size_t name : found->second) {
            if (!m_taken[name]) {
                m_taken[name] = true;
                matched.push_back(name);
            }
        }
    };
    take(m_byBytes, device.cpuId);
    take(m_byText, DisplayText(device.cpuId));
    m_nAnswered += matched.size();
    return matched;
}

bool CNamedSearch::Answered(const DeviceInfo& device) {
    Match(device);
    return Complete();
}
