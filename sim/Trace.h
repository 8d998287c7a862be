#pragma once
// The simulator's trace: every datagram it handled or sent, decoded field by
// field. Each line is one datagram, tab-separated name=value pairs; a field
// that occurs more than once has its values joined by ','. The names and
// the value forms are those of the packet dissector (tools/wireshark), so
// that a capture decoded there can be compared with the trace line by line.
//
// User names and passwords are written as one '*' per byte: a trace file
// is read and passed around like a log.

#include "UniqueFd.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

using TraceFields = std::vector<std::pair<std::string, std::string>>;

enum class TraceDirection { Request, Reply };

// The fields of one datagram, in the order the dissector shows them.
TraceFields DecodeDatagram(std::span<const uint8_t> datagram, TraceDirection direction);

// One line, without its line feed.
std::string FormatTraceLine(const TraceFields& fields);

struct TraceEndpoints {
    uint32_t source = 0; // host order
    uint16_t sourcePort = 0;
    uint32_t destination = 0;
    uint16_t destinationPort = 0;
};

class CTraceFile {
public:
    // Nothing is written while no file is open.
    int Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_file != nullptr; }
    // Writes and flushes one line, so that the file is complete whenever the
    // simulator is stopped.
    void Write(TraceDirection direction, const TraceEndpoints& endpoints,
               std::span<const uint8_t> datagram);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, FileCloser> m_file;
};
