// Controllers that share one address, as new controllers out of their boxes
// do, straight through the plant: every controller at the address answers a
// search in turn, and a request naming a CPU ID reaches that controller
// alone.

#include "Plant.h"
#include "PlantSetup.h"
#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr ClientEndpoint kClient{0xC6120001, 12345}; // 198.18.0.1
constexpr uint32_t kShared = 0xC6120101;             // 198.18.1.1
constexpr uint32_t kOwn = 0xC6120102;                // 198.18.1.2
constexpr uint32_t kNobody = 0xC6120103;
constexpr uint32_t kBroadcast = 0xFFFFFFFF;

// Three controllers at one address, one at an address of its own.
CPlant MakePlant() {
    std::vector<CController> controllers;
    for (int i = 0; i < 4; ++i) {
        CController controller;
        controller.m_strCpuId = "CPU" + std::to_string(i + 1);
        controller.m_strName = "PLC" + std::to_string(i + 1);
        controller.m_mac = {0x02, 0x43, 0x56, 0x01, 0x01, static_cast<uint8_t>(i + 1)};
        controller.m_nAddress = i < 3 ? kShared : kOwn;
        controller.m_byFamily = static_cast<uint8_t>(i % 2);
        controller.m_byModel = controller.m_byFamily;
        controller.m_strUser = "admin";
        controller.m_strPassword = "admin";
        controller.m_block = CController::DefaultBlock(controller.m_byFamily, controller.m_mac);
        controllers.push_back(std::move(controller));
    }
    return CPlant(std::move(controllers));
}

using Builder = std::function<int(const CDeviceManager&, std::span<uint8_t>)>;

std::vector<uint8_t> Request(const std::string& cpuId, const Builder& build) {
    const CDeviceManager manager(0x1234, cpuId, 0);
    std::array<uint8_t, 512> frame{};
    const int length = build(manager, frame);
    std::array<uint8_t, 515> envelope{};
    const int size = manager.Wrap(std::span(frame).first(length > 0 ? length : 0), envelope);
    return {envelope.begin(), envelope.begin() + (size > 0 ? size : 0)};
}

std::vector<uint8_t> Search() {
    return Request(
        "", [](const CDeviceManager& m, std::span<uint8_t> out) { return m.BuildSearch(out); });
}

std::vector<uint8_t> Login(const std::string& cpuId) {
    return Request(cpuId, [](const CDeviceManager& m, std::span<uint8_t> out) {
        return m.GenLoginData("admin", "admin", out);
    });
}

std::vector<uint8_t> Transmit(const std::string& cpuId, const std::vector<uint8_t>& pageRequest) {
    return Request(cpuId, [&](const CDeviceManager& m, std::span<uint8_t> out) {
        std::array<uint8_t, 512> padded{};
        std::copy(pageRequest.begin(), pageRequest.end(), padded.begin());
        std::array<uint8_t, 512> pack{};
        int packLength = 0;
        if (m.PackPageRequest(padded, pack, packLength) != 1)
            return -1;
        return m.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), out);
    });
}

struct Answer {
    std::string cpuId; // of the controller that answered
    uint32_t from = 0;
    std::string firstText; // the reply's own first text
};

std::vector<Answer> Answers(CPlant& plant, const std::vector<uint8_t>& datagram,
                            uint32_t destination) {
    std::vector<Answer> answers;
    plant.HandleDatagram(
        datagram, kClient, destination, SimClock::time_point{},
        [&](const CController& controller, std::span<const uint8_t> frame) {
            // Search replies: name, CPU ID; the others: CPU ID first.
            const size_t at = frame[2] == CMD_SEARCH ? 6 + frame[5] : 5;
            const std::string text(reinterpret_cast<const char*>(frame.data()) + at + 1, frame[at]);
            answers.push_back({controller.m_strCpuId, controller.m_nAddress, text});
        });
    return answers;
}

std::vector<std::string> CpuIds(const std::vector<Answer>& answers) {
    std::vector<std::string> ids;
    ids.reserve(answers.size());
    for (const Answer& answer : answers)
        ids.push_back(answer.cpuId);
    return ids;
}

} // namespace

TEST(SharedAddress, EachControllerAtTheAddressAnswersAndARequestReachesItsTargetAlone) {
    using Ids = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        uint32_t destination;
        Ids answered;
    };
    const Case cases[] = {
        {"search, broadcast", Search(), kBroadcast, {"CPU1", "CPU2", "CPU3", "CPU4"}},
        {"search, to the shared address", Search(), kShared, {"CPU1", "CPU2", "CPU3"}},
        {"search, to the address of one", Search(), kOwn, {"CPU4"}},
        {"search, to an address nobody has", Search(), kNobody, {}},
        {"login to the second, broadcast", Login("CPU2"), kBroadcast, {"CPU2"}},
        {"login to the second, to the shared address", Login("CPU2"), kShared, {"CPU2"}},
        {"login to the second, to another address", Login("CPU2"), kOwn, {}},
        {"login to the fourth, to the shared address", Login("CPU4"), kShared, {}},
        {"login to a CPU ID nobody has", Login("CPU9"), kShared, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPlant plant = MakePlant();
        const auto answers = Answers(plant, c.request, c.destination);
        EXPECT_EQ(CpuIds(answers), c.answered);
        for (const Answer& answer : answers) {
            EXPECT_EQ(answer.firstText, answer.cpuId) << "each answers with its own CPU ID";
            EXPECT_EQ(answer.from, answer.cpuId == "CPU4" ? kOwn : kShared);
        }
    }
}

TEST(SharedAddress, AWriteToOneOfThemChangesThatOnesBlockAlone) {
    CPlant plant = MakePlant();
    std::vector<std::vector<uint8_t>> before;
    for (const CController& controller : plant.Controllers())
        before.push_back(controller.m_block);

    ASSERT_EQ(CpuIds(Answers(plant, Login("CPU3"), kShared)), (std::vector<std::string>{"CPU3"}));
    // The third is of the full family: a write of a new IP address.
    EthernetParams params = DecodeFullBlock(plant.Controllers()[2].m_block);
    params.ip = {10, 40, 0, 12};
    ASSERT_EQ(CpuIds(Answers(plant, Transmit("CPU3", BuildWriteRequest(params)), kShared)),
              (std::vector<std::string>{"CPU3"}));

    for (size_t i = 0; i < plant.Controllers().size(); ++i) {
        SCOPED_TRACE("controller " + std::to_string(i + 1));
        const CController& controller = plant.Controllers()[i];
        if (i == 2)
            EXPECT_EQ(DecodeFullBlock(controller.m_block).ip, (Ipv4Bytes{10, 40, 0, 12}));
        else
            EXPECT_EQ(controller.m_block, before[i]);
        EXPECT_EQ(controller.m_loggedIn.size(), i == 2 ? 1u : 0u) << "the login is its own";
    }
}

TEST(SharedAddress, SameAddressPutsTheWholePlantAtTheFirstAddress) {
    SimOptions options;
    options.devices = 20;
    options.firstAddress = "198.18.1.1";
    options.family = FamilyChoice::Mixed;
    options.sameAddress = true;
    std::vector<CController> controllers;
    std::string error;
    ASSERT_EQ(MakeControllers(options, {}, controllers, error), 0) << error;
    ASSERT_EQ(controllers.size(), 20u);
    std::set<std::string> cpuIds;
    std::set<MacBytes> macs;
    for (const CController& controller : controllers) {
        EXPECT_EQ(controller.m_nAddress, kShared);
        cpuIds.insert(controller.m_strCpuId);
        macs.insert(controller.m_mac);
    }
    EXPECT_EQ(cpuIds.size(), 20u) << "each its own CPU ID";
    EXPECT_EQ(macs.size(), 20u) << "each its own MAC";
    EXPECT_EQ(controllers[1].m_byFamily, kFamilyCompact) << "--family still holds";
}

TEST(SharedAddress, ConfigEntriesMayShareAnAddress) {
    const std::string path =
        (std::filesystem::path(testing::TempDir()) / "corvian-shared-address.json").string();
    std::ofstream(path) << R"([{"address": "198.18.1.7"}, {}, {"address": "198.18.1.7"}])";
    SimOptions options;
    options.configFile = path;
    options.firstAddress = "198.18.1.1";
    std::vector<CController> controllers;
    std::string error;
    ASSERT_EQ(MakeControllers(options, {}, controllers, error), 0) << error;
    std::filesystem::remove(path);
    ASSERT_EQ(controllers.size(), 3u);
    EXPECT_EQ(controllers[0].m_nAddress, 0xC6120107u);
    EXPECT_EQ(controllers[1].m_nAddress, kOwn) << "an entry without one takes its place's";
    EXPECT_EQ(controllers[2].m_nAddress, 0xC6120107u);
    EXPECT_NE(controllers[0].m_strCpuId, controllers[2].m_strCpuId);
}
