#pragma once
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

// Each document of a list printed as it is made, inside the brackets that
// one dump of the whole list would give: no list of documents is built.
class CJsonListPrinter {
public:
    explicit CJsonListPrinter(std::ostream& out, int depth = 0) : m_out(out), m_depth(depth) {}
    void Add(const nlohmann::json& item) {
        const std::string indent(static_cast<size_t>(2 * (m_depth + 1)), ' ');
        m_out << (m_count++ == 0 ? "[\n" : ",\n") << indent;
        for (const char c : item.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) {
            m_out << c;
            if (c == '\n')
                m_out << indent;
        }
    }
    void Close() {
        if (m_count == 0)
            m_out << "[]";
        else
            m_out << "\n" << std::string(static_cast<size_t>(2 * m_depth), ' ') << "]";
    }

private:
    std::ostream& m_out;
    int m_depth;
    size_t m_count = 0;
};
