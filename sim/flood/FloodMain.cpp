// corvian-flood: sends junk datagrams at a steady rate to one UDP port, so
// that a module's behaviour under a flood can be measured and repeated. It
// only ever sends to an address of this machine (its network namespace):
// loopback, or the client address inside scripts/testnet.
//
//   corvian-flood --to ADDRESS:PORT [--rate N] [--seconds S] [--from ADDRESS]
//                 [--kinds random,checksum,fields,oem,code] [--oem CODE] [--seed N]
//                 [--threads N]
//
// Ends after S seconds (default: until SIGTERM or SIGINT) and prints one line:
// "sent N datagrams in T s (R per second), E send errors".

#include "Ipv4.h"
#include "JunkDatagrams.h"
#include "UniqueFd.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr int kUsageError = 2;
constexpr size_t kPoolSize = 4096;
constexpr unsigned kBatch = 64;

std::atomic<bool> g_bStop{false};

void OnStopSignal(int) {
    g_bStop = true;
}

struct FloodOptions {
    uint32_t target = 0;
    uint16_t port = 0;
    uint32_t from = 0; // 0: any local address
    double rate = 250000;
    std::optional<double> seconds;
    std::vector<JunkKind> kinds;
    uint8_t moduleOem = 0;
    uint32_t seed = 1;
    int threads = 2; // the rate is shared among them
};

// Whether an interface of this network namespace has the address (host
// order): a datagram to it never leaves the machine.
bool IsOwnAddress(uint32_t address) {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    bool own = false;
    for (const ifaddrs* at = interfaces; at != nullptr && !own; at = at->ifa_next) {
        if (at->ifa_addr == nullptr || at->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* inet = reinterpret_cast<const sockaddr_in*>(at->ifa_addr);
        own = ntohl(inet->sin_addr.s_addr) == address;
    }
    freeifaddrs(interfaces);
    return own;
}

// Loopback or the benchmarking range that scripts/testnet uses, and an
// address of this machine itself: nothing sent here can leave it.
bool IsSafeTarget(uint32_t address) {
    const bool loopback = (address & 0xFF000000) == 0x7F000000;
    const bool testnet = (address & 0xFFFE0000) == 0xC6120000;
    return loopback || (testnet && IsOwnAddress(address));
}

bool ParseNumber(std::string_view text, double& value) {
    const std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    return !copy.empty() && end == copy.c_str() + copy.size() && value >= 0;
}

std::optional<std::string> ParseOptions(int argc, char** argv, FloodOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (i + 1 >= argc)
            return std::string(option) + " needs a value";
        const std::string_view value = argv[++i];
        double number = 0;
        if (option == "--to") {
            const size_t colon = value.rfind(':');
            const auto address = ParseIpv4(value.substr(0, colon));
            if (colon == std::string_view::npos || !address ||
                !ParseNumber(value.substr(colon + 1), number) || number < 1 || number > 65535)
                return "--to wants ADDRESS:PORT";
            options.target = *address;
            options.port = static_cast<uint16_t>(number);
        } else if (option == "--from") {
            const auto address = ParseIpv4(value);
            if (!address)
                return "--from wants an IPv4 address";
            options.from = *address;
        } else if (option == "--rate" && ParseNumber(value, number) && number > 0) {
            options.rate = number;
        } else if (option == "--seconds" && ParseNumber(value, number)) {
            options.seconds = number;
        } else if (option == "--oem" && ParseNumber(value, number) && number <= 255) {
            options.moduleOem = static_cast<uint8_t>(number);
        } else if (option == "--threads" && ParseNumber(value, number) && number >= 1 &&
                   number <= 16) {
            options.threads = static_cast<int>(number);
        } else if (option == "--seed" && ParseNumber(value, number)) {
            options.seed = static_cast<uint32_t>(number);
        } else if (option == "--kinds") {
            for (size_t start = 0; start <= value.size();) {
                const size_t comma = std::min(value.find(',', start), value.size());
                JunkKind kind{};
                if (!ParseJunkKind(value.substr(start, comma - start), kind))
                    return "unknown kind in --kinds: " + std::string(value);
                options.kinds.push_back(kind);
                start = comma + 1;
            }
        } else {
            return "bad option or value: " + std::string(option) + " " + std::string(value);
        }
    }
    if (options.port == 0)
        return "--to ADDRESS:PORT is needed";
    if (!IsSafeTarget(options.target))
        return "the target must be loopback or a test-network (198.18.0.0/15) address of this "
               "machine, as inside scripts/testnet";
    if (options.kinds.empty())
        for (int kind = 0; kind < kJunkKindCount; ++kind)
            options.kinds.push_back(static_cast<JunkKind>(kind));
    return std::nullopt;
}

std::vector<std::vector<uint8_t>> MakePool(const FloodOptions& options) {
    std::mt19937 random(options.seed);
    std::vector<std::vector<uint8_t>> pool;
    for (size_t i = 0; i < kPoolSize; ++i)
        pool.push_back(
            MakeJunk(options.kinds[i % options.kinds.size()], options.moduleOem, random));
    return pool;
}

struct SenderResult {
    uint64_t sent = 0;
    uint64_t errors = 0;
    bool failed = false;
};

// One sending thread: its share of the rate from its own socket, through its
// own part of the pool.
void Send(const FloodOptions& options, const std::vector<std::vector<uint8_t>>& pool, int index,
          SenderResult& result) {
    const CUniqueFd socketFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
    const sockaddr_in local = SocketAddress(options.from, 0);
    if (!socketFd.Valid() ||
        bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        std::perror("corvian-flood: socket");
        result.failed = true;
        return;
    }
    sockaddr_in to = SocketAddress(options.target, options.port);
    const double rate = options.rate / options.threads;
    std::array<iovec, kBatch> vectors{};
    std::array<mmsghdr, kBatch> headers{};

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    size_t next = static_cast<size_t>(index) * pool.size() / static_cast<size_t>(options.threads);
    while (!g_bStop) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (options.seconds && elapsed >= *options.seconds)
            break;
        const auto due = static_cast<uint64_t>(elapsed * rate);
        if (result.sent >= due) {
            const timespec pause{0, 100000};
            nanosleep(&pause, nullptr);
            continue;
        }
        const unsigned count = static_cast<unsigned>(std::min<uint64_t>(due - result.sent, kBatch));
        for (unsigned i = 0; i < count; ++i, next = (next + 1) % pool.size()) {
            vectors[i] = {const_cast<uint8_t*>(pool[next].data()), pool[next].size()};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &to;
            headers[i].msg_hdr.msg_namelen = sizeof to;
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = sendmmsg(socketFd.Get(), headers.data(), count, 0);
        if (done > 0) {
            result.sent += static_cast<uint64_t>(done);
        } else if (errno != EINTR) {
            ++result.errors;
            result.sent += count; // the rate is kept; what the kernel refused is counted
        }
    }
}

int Flood(const FloodOptions& options) {
    const std::vector<std::vector<uint8_t>> pool = MakePool(options);
    std::vector<SenderResult> results(static_cast<size_t>(options.threads));
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::jthread> senders;
        senders.reserve(static_cast<size_t>(options.threads));
        for (int i = 0; i < options.threads; ++i)
            senders.emplace_back(
                [&, i] { Send(options, pool, i, results[static_cast<size_t>(i)]); });
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    uint64_t sent = 0;
    uint64_t errors = 0;
    bool failed = false;
    for (const SenderResult& result : results) {
        sent += result.sent;
        errors += result.errors;
        failed = failed || result.failed;
    }
    std::printf("sent %llu datagrams in %.3f s (%.0f per second), %llu send errors\n",
                static_cast<unsigned long long>(sent), took, took > 0 ? sent / took : 0.0,
                static_cast<unsigned long long>(errors));
    return failed ? EXIT_FAILURE : EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    FloodOptions options;
    if (const auto problem = ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "corvian-flood: %s\n", problem->c_str());
        return kUsageError;
    }
    std::signal(SIGTERM, &OnStopSignal);
    std::signal(SIGINT, &OnStopSignal);
    return Flood(options);
}
