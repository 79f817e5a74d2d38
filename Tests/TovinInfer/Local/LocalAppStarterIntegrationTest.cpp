#include <signal.h>

#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include <gtest/gtest.h>

#include "Support/ProcFile.h"
#include "Support/TempDir.h"
#include "TovinInfer/Local/LocalAppStarter.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Core/Url.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using LocalAppStarter::Failure;
using LocalAppStarter::Launch;

// A stand-in server program: notes its process id and arguments, says it is up, and notes
// SIGTERM.
void writeStandInServer(const fs::path& path, const fs::path& notes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n"
                        << "notes=\"" << notes.string() << "\"\n"
                        << "trap 'echo term >> \"$notes/$(basename \"$0\").term\"; exit 0' TERM\n"
                        << "echo $$ >> \"$notes/stand-ins.pids\"\n"
                        << "echo \"$@\" > \"$notes/$(basename \"$0\").args\"\n"
                        << "while :; do sleep 0.05; done\n";
    fs::permissions(path, fs::perms(0755));
}

// Ends, as its scope closes, every stand-in started in `home` that still runs: the ones the app
// releases by design (LM Studio's server outlives the app) as much as any a failed test left.
class StandIns {
  public:
    explicit StandIns(const test::TempDir& home) : home_(home.path()) {}
    ~StandIns() {
        std::ifstream in(home_ / "stand-ins.pids");
        for (pid_t pid = 0; in >> pid;) {
            // Only while the id still names a stand-in of this home, not a process that got
            // the id after the stand-in ended.
            const std::string line = test::procFile("/proc/" + std::to_string(pid) + "/cmdline");
            if (pid > 0 && line.find(home_.string()) != std::string::npos) {
                ::kill(pid, SIGKILL);
            }
        }
    }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

  private:
    fs::path home_;
};

bool waitForNote(const fs::path& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(path);
}

TEST(LocalAppStarter, FindsProgramsInOrderAndMakesEachAppsCommand) {
    test::TempDir home;
    const Url base = *Url::parse("http://127.0.0.1:8081/v1");
    EXPECT_EQ(LocalAppStarter::launch(LocalAssistant::App::vllm, "m", base, home.path()),
              std::nullopt);
    writeStandInServer(home / ".lmstudio/bin/vllm", home.path());
    fs::create_directories(home / ".local/bin");
    std::ofstream(home / ".local/bin/vllm") << "not executable";
    EXPECT_EQ(LocalAppStarter::launch(LocalAssistant::App::vllm, "m", base, home.path()),
              (Launch{home / ".lmstudio/bin/vllm",
                      {"serve", "m", "--host", "127.0.0.1", "--port", "8081"}}));
    EXPECT_EQ(LocalAppStarter::launch(LocalAssistant::App::vllm, "m",
                                      *Url::parse("http://127.0.0.1/v1"), home.path())
                  ->arguments.back(),
              "8000");
    writeStandInServer(home / "miniforge3/bin/llama-server", home.path());
    EXPECT_EQ(LocalAppStarter::program("llama-server", home.path()),
              home / "miniforge3/bin/llama-server");
    EXPECT_EQ(LocalAppStarter::launch(LocalAssistant::App::llamaCpp, "owner/m-GGUF:Q4_K_M",
                                      *Url::parse("http://127.0.0.1/v1"), home.path()),
              (Launch{home / "miniforge3/bin/llama-server",
                      {"-hf", "owner/m-GGUF:Q4_K_M", "--host", "127.0.0.1", "--port", "8080"}}));
    for (const auto app : {LocalAssistant::App::tovin, LocalAssistant::App::other}) {
        EXPECT_EQ(LocalAppStarter::launch(app, "m", base, home.path()), std::nullopt);
    }
}

TEST(LocalAppStarter, StartsOllamaWaitsForItAndEndsItAtQuit) {
    test::TempDir home;
    const StandIns standIns(home);
    writeStandInServer(home / ".local/bin/ollama", home.path());
    writeStandInServer(home / ".local/bin/lms", home.path());
    ManualClock clock;
    int probes = 0;
    // The stand-in answers once it has started; the probe waits for that itself.
    const auto probe = [&](std::stop_token) {
        ++probes;
        if (!waitForNote(home / "ollama.args")) {
            throw std::runtime_error("connection refused");
        }
    };
    LocalAppStarter::start(LocalAssistant::make(LocalAssistant::App::ollama),
                           std::chrono::seconds(90), probe, clock, home.path());
    EXPECT_EQ(probes, 1);

    // LM Studio's server belongs to LM Studio and is not registered.
    const std::size_t registered = LocalAppStarter::Started::shared().count();
    LocalAppStarter::start(
        LocalAssistant::make(LocalAssistant::App::lmStudio), std::chrono::seconds(90),
        [&](std::stop_token) {
            if (!waitForNote(home / "lms.args")) {
                throw std::runtime_error("not yet");
            }
        },
        clock, home.path());
    EXPECT_EQ(LocalAppStarter::Started::shared().count(), registered);

    LocalAppStarter::stopAll();
    EXPECT_TRUE(waitForNote(home / "ollama.term"));
    EXPECT_EQ(LocalAppStarter::Started::shared().count(), 0u);
    LocalAppStarter::stopAll();
}

TEST(LocalAppStarter, FailsWithoutAProgramOrWhenTheServerStaysSilent) {
    test::TempDir home;
    const StandIns standIns(home);
    ManualClock clock;
    const auto refused = [](std::stop_token) { throw std::runtime_error("refused"); };
    for (const auto app : {LocalAssistant::App::other, LocalAssistant::App::ollama}) {
        try {
            LocalAppStarter::start(LocalAssistant::make(app), std::chrono::seconds(90), refused,
                                   clock, home.path());
            ADD_FAILURE();
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure(Failure::Kind::notInstalled,
                                       std::string(LocalAssistant::appLabel(app))));
        }
    }

    writeStandInServer(home / ".local/bin/ollama", home.path());
    auto started = std::async(std::launch::async, [&] {
        LocalAppStarter::start(LocalAssistant::make(LocalAssistant::App::ollama),
                               std::chrono::seconds(90), refused, clock, home.path());
    });
    // Time moves a second at a time while the starter sleeps, until it gives up. A sleeper that
    // was woken may still be counted when the next move comes, so the moves are not counted: a
    // fixed number of them could wait for a sleeper that had already given up.
    while (started.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (clock.sleepers() > 0) {
            clock.advance(std::chrono::seconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    try {
        started.get();
        FAIL() << "expected didNotStart";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure(Failure::Kind::didNotStart, "Ollama"));
    }
    LocalAppStarter::stopAll();
}

}  // namespace
}  // namespace tovin
