#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/Deadline.h"
#include "Support/FakeQdrant.h"
#include "Support/JumpingClock.h"
#include "Support/TempDir.h"
#include "TovinDaemon/Memory/QdrantSupervisor.h"
#include "TovinMemory/Qdrant/LocalQdrant.h"
#include "TovinMemory/Qdrant/QdrantStore.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Concurrency/SystemClock.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {
namespace {

int freeQdrantTestPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

class QdrantSupervisorTest : public testing::Test {
  protected:
    ~QdrantSupervisorTest() override {
        for (pid_t pid : launched()) {
            kill(pid, SIGKILL);
        }
    }

    std::unique_ptr<QdrantSupervisor> supervisor(
        std::filesystem::path binary = TOVIN_FAKE_QDRANT_SERVER,
        std::shared_ptr<Clock> time = nullptr) {
        return std::make_unique<QdrantSupervisor>(QdrantSupervisor::Setup{
            binary, storage, port, "the-key", time ? time : clock, nullptr, {}});
    }

    // The stand-in takes real time to start listening, so waits for it to get ready run on real
    // time (a tenth of a second per check).
    static std::shared_ptr<Clock> realTime() {
        return std::shared_ptr<Clock>(&SystemClock::shared(), [](Clock*) {});
    }

    void behave(const std::string& text) {
        files::createPrivateDirectories(storage);
        files::writeAtomically(storage / "behaviour", text);
    }

    std::vector<nlohmann::json> launches() const {
        std::vector<nlohmann::json> lines;
        std::ifstream in(storage / "launches");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(nlohmann::json::parse(line));
        }
        return lines;
    }

    std::vector<pid_t> launched() const {
        std::vector<pid_t> pids;
        for (const auto& launch : launches()) {
            pids.push_back(launch["pid"].get<pid_t>());
        }
        return pids;
    }

    // Waits in real time, within the deadline, for `condition`.
    template <class Condition>
    bool eventually(Condition condition) {
        while (!deadline.token().stop_requested()) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test::TempDir folder;
    std::filesystem::path storage = folder / "Tovin" / "Memory";
    int port = freeQdrantTestPort();
    std::shared_ptr<test::JumpingClock> clock = std::make_shared<test::JumpingClock>();
    Deadline deadline;
};

TEST_F(QdrantSupervisorTest, LaunchesWithExactlyItsVariablesAndTheStoreWorksWithTheKey) {
    auto server = supervisor(TOVIN_FAKE_QDRANT_SERVER, realTime());
    server->start(deadline.token());
    ASSERT_TRUE(server->processID());
    auto lines = launches();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["arguments"], nlohmann::json::array());
    EXPECT_EQ(lines[0]["folder"], std::filesystem::canonical(storage).string());
    EXPECT_EQ(lines[0]["environment"],
              (nlohmann::json{{"QDRANT__SERVICE__HOST", "127.0.0.1"},
                              {"QDRANT__SERVICE__HTTP_PORT", std::to_string(port)},
                              {"QDRANT__SERVICE__GRPC_PORT", std::to_string(port + 1)},
                              {"QDRANT__STORAGE__STORAGE_PATH", storage.string()},
                              {"QDRANT__TELEMETRY_DISABLED", "true"},
                              {"QDRANT__LOG_LEVEL", "WARN"},
                              {"QDRANT__SERVICE__API_KEY", "the-key"}}));
    struct stat info {};
    ASSERT_EQ(stat(storage.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    auto client = std::make_shared<HttpClient>();
    QdrantStore keyed = QdrantStore::local(port, client, std::string("the-key"),
                                           [this] { requireOwnListener(port); });
    keyed.prepare(3, {});
    keyed.upsert({{Uuid::random(), {1, 2, 3}, MemoryScope::person(), "x", Date(1)}},
                 Collection::memories, {});
    EXPECT_EQ(keyed.list(Collection::memories, MemoryScope::person(), {}).size(), 1u);
    QdrantStore keyless = QdrantStore::local(port, client);
    try {
        keyless.list(Collection::memories, MemoryScope::person(), {});
        FAIL() << "listed without the key";
    } catch (const QdrantError& error) {
        EXPECT_EQ(error.status(), 401);
    }
    EXPECT_TRUE(server->isHealthy());
}

TEST_F(QdrantSupervisorTest, AServerAlreadyAnsweringIsUsedAsItIs) {
    test::FakeQdrant running({.port = port});
    auto server = supervisor();
    server->start(deadline.token());
    EXPECT_EQ(server->processID(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(storage));
}

TEST_F(QdrantSupervisorTest, AServerOfAnotherUserIsRefused) {
    test::FakeQdrant running({.port = port});
    std::ofstream(folder / "tcp")
        << "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
        << fmt::format(
               "   0: 0100007F:{:04X} 00000000:0000 0A 00000000:00000000 00:00000000 "
               "00000000 {}        0 1\n",
               port, getuid() + 1);
    QdrantSupervisor server(
        {TOVIN_FAKE_QDRANT_SERVER, storage, port, "k", clock, nullptr, {folder / "tcp"}});
    try {
        server.start(deadline.token());
        FAIL() << "trusted";
    } catch (const SupervisorError& error) {
        EXPECT_EQ(error.kind(), SupervisorError::Kind::untrusted);
    }
}

TEST_F(QdrantSupervisorTest, AMissingProgramIsReportedBeforeAnythingIsMade) {
    for (const auto& binary : {folder / "nothing-here", folder.path()}) {
        try {
            supervisor(binary)->start(deadline.token());
            FAIL() << binary;
        } catch (const SupervisorError& error) {
            EXPECT_EQ(error, SupervisorError::missingBinary(binary));
        }
    }
    EXPECT_FALSE(std::filesystem::exists(storage));
}

TEST_F(QdrantSupervisorTest, AServerThatNeverGetsReadyIsNotHealthyAndKeepsRunning) {
    behave("never-ready 1\n");
    auto server = supervisor();
    const auto before = clock->now();
    try {
        server->start(deadline.token());
        FAIL() << "ready";
    } catch (const SupervisorError& error) {
        EXPECT_EQ(error.kind(), SupervisorError::Kind::notHealthy);
    }
    EXPECT_EQ(clock->now() - before, std::chrono::milliseconds(5000));
    ASSERT_TRUE(server->processID());
    EXPECT_EQ(kill(*server->processID(), 0), 0);
}

TEST_F(QdrantSupervisorTest, AKilledServerIsRelaunchedASecondLaterUnlessStopped) {
    auto server = supervisor(TOVIN_FAKE_QDRANT_SERVER, realTime());
    server->start(deadline.token());
    const pid_t first = *server->processID();
    const auto before = std::chrono::steady_clock::now();
    kill(first, SIGKILL);
    ASSERT_TRUE(eventually([&] { return launched().size() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(eventually([&] { return server->processID() != first; }));

    server->stop();
    EXPECT_EQ(server->processID(), std::nullopt);
    ASSERT_TRUE(eventually([&] { return kill(launched()[1], 0) != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(launched().size(), 2u);
}

TEST_F(QdrantSupervisorTest, AStopDuringThePauseBeforeARelaunchPreventsIt) {
    auto manual = std::make_shared<ManualClock>();
    QdrantSupervisor server({TOVIN_FAKE_QDRANT_SERVER, storage, port, "k", manual, nullptr, {}});
    std::atomic<bool> started = false;
    std::jthread starter([&] {
        try {
            server.start(deadline.token());
            started = true;
        } catch (const Error& error) {
            ADD_FAILURE() << error.what();
        }
    });
    // The readiness checks' pauses pass as the stand-in really starts.
    while (!started && !deadline.token().stop_requested()) {
        if (manual->sleepers() > 0) {
            manual->advance(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(started);
    kill(*server.processID(), SIGKILL);
    manual->waitForSleepers(1);
    server.stop();
    manual->advance(std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(launched().size(), 1u);
    EXPECT_EQ(server.processID(), std::nullopt);
}

}  // namespace
}  // namespace tovin
