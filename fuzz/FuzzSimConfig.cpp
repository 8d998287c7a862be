// Any --config file of the simulator: read, every entry applied to a
// controller; one that is accepted, written as the state file writes it and
// read back, gives the same controller.
#include "Controller.h"
#include "ControllerConfig.h"

#include <nlohmann/json.hpp>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Hands the input to ReadControllerConfig through an in-memory file, since that reader takes a
// path, then sends the entries it returns through a round trip. A controller that passes apply and
// check is dumped to JSON, parsed, applied to a fresh default and compared. A broken expectation
// aborts, which the fuzzer reports as a crash.
void Require(bool holds) {
    if (!holds)
        std::abort();
}

// A setting added to the configuration must be compared here too, or its loss in the round trip
// goes unnoticed.
bool SameController(const CController& a, const CController& b) {
    return a.m_strCpuId == b.m_strCpuId && a.m_strName == b.m_strName && a.m_mac == b.m_mac &&
           a.m_nAddress == b.m_nAddress && a.m_byFamily == b.m_byFamily &&
           a.m_byModel == b.m_byModel && a.m_byOemCode == b.m_byOemCode &&
           a.m_byVariant == b.m_byVariant && a.m_extra == b.m_extra &&
           a.m_bExtension == b.m_bExtension && a.m_strUser == b.m_strUser &&
           a.m_strPassword == b.m_strPassword && a.m_block == b.m_block;
}

CController DefaultController() {
    CController controller;
    controller.m_strCpuId = "CPU";
    controller.m_block = CController::DefaultBlock(controller.m_byFamily, controller.m_mac);
    return controller;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("config", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::vector<nlohmann::json> entries;
    std::string error;
    // Opening the descriptor's /proc path starts at offset 0, so no rewind is needed after the
    // write; fd must stay open until the read is done.
    const int read = ReadControllerConfig("/proc/self/fd/" + std::to_string(fd), entries, error);
    close(fd);
    if (read != 0) {
        Require(!error.empty());
        return 0;
    }
    for (const nlohmann::json& entry : entries) {
        CController controller = DefaultController();
        if (ApplyControllerConfig(entry, controller, error) != 0 ||
            CheckController(controller, error) != 0)
            continue;
        // The default strict handler would throw on text that is not valid UTF-8; replace writes
        // U+FFFD instead.
        const std::string written =
            ControllerConfigFields(controller)
                .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        const nlohmann::json reread = nlohmann::json::parse(written, nullptr, false);
        Require(!reread.is_discarded());
        CController again = DefaultController();
        Require(ApplyControllerConfig(reread, again, error) == 0);
        Require(CheckController(again, error) == 0);
        Require(SameController(again, controller));
    }
    return 0;
}
