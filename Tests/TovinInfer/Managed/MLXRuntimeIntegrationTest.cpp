#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Support/LoopbackServer.h"
#include "Support/TempDir.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinInfer/Managed/MLXRuntime.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using test::LoopbackReply;
using test::LoopbackServer;

std::string wholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string runForOutput(const fs::path& program, std::vector<std::string> arguments) {
    auto output = std::make_shared<std::string>();
    ChildProcess::Options options;
    options.executable = program;
    options.arguments = std::move(arguments);
    options.output =
        ChildProcess::Stream::read([output](std::string_view bytes) { *output += bytes; });
    ChildProcess child(std::move(options));
    EXPECT_TRUE(child.wait().succeeded()) << program;
    return *output;
}

// A uv of our own: it logs each call (arguments, then the environment), makes the venv, and its
// "pip install" writes an engine program and the package's catalogue, or fails when `failPip`
// exists. With `gate` present it signals `started` and waits for `release` before the venv step.
constexpr const char* kStandInUV = R"(#!/bin/sh
dir="@DIR@"
{ printf 'call'; for a in "$@"; do printf ' %s' "$a"; done; printf '\n'; env | sed 's/^/env /'; } >> "$dir/uv.log"
case "$1" in
venv)
  if [ -e "$dir/gate" ]; then
    : > "$dir/started"
    while [ ! -e "$dir/release" ]; do sleep 0.02; done
  fi
  mkdir -p "$5/bin" ;;
pip)
  if [ -e "$dir/failPip" ]; then echo "error: no matching distribution for $4" >&2; exit 1; fi
  site="$VIRTUAL_ENV/lib/python3.12/site-packages/velmo_mlx"
  mkdir -p "$site" "$VIRTUAL_ENV/bin"
  printf '#!/bin/sh\nexit 0\n' > "$VIRTUAL_ENV/bin/velmo-mlx"
  chmod 755 "$VIRTUAL_ENV/bin/velmo-mlx"
  printf '{"q":{"hf_path":"owner/Qwen3-8B-8bit","tool_call_parser":"hermes"}}' > "$site/aliases.json"
  printf '{"sizes":{"owner/Qwen3-8B-8bit":8700000000}}' > "$site/model_sizes.json" ;;
esac
)";

class MLXRuntimeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TOVIN_INSTALL_CANARY", "inherited", 1);
        std::string script = kStandInUV;
        script.replace(script.find("@DIR@"), 5, work.path().string());
        const std::string folder = "uv-x86_64-unknown-linux-gnu";
        fs::create_directories(work / "pack" / folder);
        std::ofstream(work / "pack" / folder / "uv") << script;
        fs::permissions(work / "pack" / folder / "uv", fs::perms(0755));
        runForOutput("/usr/bin/tar", {"-czf", (work / "uv.tar.gz").string(), "-C",
                                      (work / "pack").string(), folder});
        archive = wholeFile(work / "uv.tar.gz");
        const std::string sum = runForOutput("/usr/bin/sha256sum", {(work / "uv.tar.gz").string()});
        digest = sum.substr(0, 64);
        server.reply("GET", "/uv.tar.gz", LoopbackReply::text(archive));
    }

    MLXRuntime::Config config(std::optional<std::string> given = std::nullopt) {
        MLXRuntime::Config made;
        made.uvArchive = "uv-x86_64-unknown-linux-gnu.tar.gz";
        made.uvAddress = server.url("/uv.tar.gz");
        made.uvDigest = digest;
        made.environment = [given](const std::string& name) -> std::optional<std::string> {
            return name == MLXRuntime::programVariable ? given : std::nullopt;
        };
        return made;
    }

    std::vector<std::string> calls() const {
        std::vector<std::string> found;
        std::istringstream log(wholeFile(work / "uv.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with("call ")) {
                found.push_back(line.substr(5));
            }
        }
        return found;
    }

    void waitForFile(const fs::path& path) {
        for (int i = 0; i < 1500 && !fs::exists(path); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(fs::exists(path));
    }

    test::TempDir work;
    LoopbackServer server;
    std::string archive;
    std::string digest;
};

// Read only inside a test, once the test's own home is in place.
std::string venvCall() {
    return "venv --python 3.12 --allow-existing " + MLXRuntime::venv().string();
}
constexpr const char* kPipCall = "pip install --upgrade velmo-mlx[system-one]==0.15.3";

TEST_F(MLXRuntimeTest, InstallsUvPythonAndTheEngineWithTheirOwnEnvironment) {
    MLXRuntime runtime(config());
    EXPECT_EQ(MLXRuntime::program(config().environment), std::nullopt);
    std::vector<std::string> steps;
    runtime.install([&](const std::string& step) { steps.push_back(step); });

    EXPECT_EQ(steps, (std::vector<std::string>{"Downloading the assistant engine",
                                               "Installing Python for the assistant engine",
                                               "Installing the assistant engine"}));
    EXPECT_EQ(calls(), (std::vector<std::string>{venvCall(), kPipCall}));
    const std::string log = wholeFile(work / "uv.log");
    const fs::path folder = MLXRuntime::folder();
    for (const std::string& variable :
         {"UV_PYTHON_INSTALL_DIR=" + (folder / "python").string(),
          "UV_CACHE_DIR=" + (folder / "cache").string(), std::string("UV_NO_CONFIG=1"),
          "VIRTUAL_ENV=" + MLXRuntime::venv().string(), "HOME=" + folder.string(),
          std::string("PATH=/usr/bin:/bin")}) {
        EXPECT_THAT(log, ::testing::HasSubstr("env " + variable + "\n"));
    }
    EXPECT_THAT(log, ::testing::Not(::testing::HasSubstr("TOVIN_INSTALL_CANARY")));

    EXPECT_TRUE(MLXRuntime::isInstalled());
    EXPECT_EQ(wholeFile(MLXRuntime::marker()), MLXRuntime::pin);
    EXPECT_EQ(MLXRuntime::program(config().environment), MLXRuntime::venv() / "bin" / "velmo-mlx");
    EXPECT_TRUE(fs::exists(folder / "bin" / "uv"));
    EXPECT_FALSE(fs::exists(folder / "uv-unpack"));
    EXPECT_FALSE(fs::exists(folder / "cache"));
    ASSERT_TRUE(LocalModels::named("q"));  // the package's models are published

    // Installed: nothing runs again.
    runtime.install();
    EXPECT_EQ(calls().size(), 2u);
}

TEST_F(MLXRuntimeTest, TheMarkerMustHoldThisPin) {
    fs::create_directories(MLXRuntime::folder());
    std::ofstream(MLXRuntime::marker()) << MLXRuntime::pin << "\n";
    EXPECT_TRUE(MLXRuntime::isInstalled());
    std::ofstream(MLXRuntime::marker()) << "velmo-mlx 0.15.2 python 3.12 uv 0.11.25";
    EXPECT_FALSE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, AnEngineGivenFromOutsideIsNeverInstalled) {
    MLXRuntime runtime(config("/nowhere/velmo-mlx"));
    runtime.install();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_FALSE(fs::exists(MLXRuntime::folder()));
    EXPECT_EQ(MLXRuntime::program(config("").environment), fs::path(""));
    EXPECT_EQ(MLXRuntime::program(config("/nowhere/velmo-mlx").environment),
              fs::path("/nowhere/velmo-mlx"));
}

TEST_F(MLXRuntimeTest, TwoCallersShareOneInstallAndACallersStopEndsOnlyItsWait) {
    std::ofstream(work / "gate").close();
    MLXRuntime runtime(config());
    std::vector<std::string> firstSteps;
    std::vector<std::string> secondSteps;
    auto first = std::async(std::launch::async, [&] {
        runtime.install([&](const std::string& step) { firstSteps.push_back(step); });
    });
    waitForFile(work / "started");
    std::stop_source giveUp;
    auto impatient =
        std::async(std::launch::async, [&] { runtime.install({}, giveUp.get_token()); });
    auto second = std::async(std::launch::async, [&] {
        runtime.install([&](const std::string& step) { secondSteps.push_back(step); });
    });
    giveUp.request_stop();
    EXPECT_THROW(impatient.get(), Cancelled);
    std::ofstream(work / "release").close();
    first.get();
    second.get();
    EXPECT_EQ(calls(), (std::vector<std::string>{venvCall(), kPipCall}));
    EXPECT_EQ(firstSteps.size(), 3u);
    EXPECT_TRUE(secondSteps.empty());
    EXPECT_TRUE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, ACallerThatGaveUpHearsNoMoreSteps) {
    std::ofstream(work / "gate").close();
    MLXRuntime runtime(config());
    std::vector<std::string> steps;
    std::stop_source giveUp;
    auto starter = std::async(std::launch::async, [&] {
        runtime.install([&](const std::string& step) { steps.push_back(step); },
                        giveUp.get_token());
    });
    waitForFile(work / "started");
    giveUp.request_stop();
    EXPECT_THROW(starter.get(), Cancelled);
    std::ofstream(work / "release").close();
    runtime.install();
    // The step that was running when it gave up had already been announced.
    EXPECT_EQ(steps, (std::vector<std::string>{"Downloading the assistant engine",
                                               "Installing Python for the assistant engine"}));
    EXPECT_TRUE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, DestroyingTheInstallerEndsTheRunningStep) {
    std::ofstream(work / "gate").close();
    auto runtime = std::make_unique<MLXRuntime>(config());
    std::stop_source giveUp;
    auto waiting =
        std::async(std::launch::async, [&] { runtime->install({}, giveUp.get_token()); });
    waitForFile(work / "started");
    giveUp.request_stop();
    EXPECT_THROW(waiting.get(), Cancelled);
    runtime.reset();  // returns although the gate is never released
    EXPECT_FALSE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, AnArchiveChangedByOneByteIsRefusedAndNothingIsUnpacked) {
    std::string changed = archive;
    changed[changed.size() / 2] ^= 1;
    auto refused = config();
    refused.uvAddress = server.url("/changed.tar.gz");
    server.reply("GET", "/changed.tar.gz", LoopbackReply::text(changed));
    MLXRuntime changedRuntime(refused);
    try {
        changedRuntime.install();
        FAIL() << "expected the digest problem";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), MLXRuntime::digestProblem);
    }
    EXPECT_FALSE(fs::exists(MLXRuntime::folder() / "uv-unpack"));
    EXPECT_FALSE(fs::exists(MLXRuntime::folder() / "bin" / "uv"));
    EXPECT_TRUE(calls().empty());
}

TEST_F(MLXRuntimeTest, NoDownloadWithoutADigestOrAnAnswer) {
    auto noDigest = config();
    noDigest.uvDigest.clear();
    try {
        MLXRuntime(noDigest).install();
        FAIL() << "expected the download problem";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), MLXRuntime::downloadProblem);
    }
    EXPECT_EQ(server.requestCount(), 0u);

    auto missing = config();
    missing.uvAddress = server.url("/missing.tar.gz");
    try {
        MLXRuntime(missing).install();
        FAIL() << "expected the download problem";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), MLXRuntime::downloadProblem);
    }
}

TEST_F(MLXRuntimeTest, AFailedPackageStepLeavesNoMarkerAndTheRetryReusesEverything) {
    std::ofstream(work / "failPip").close();
    MLXRuntime runtime(config());
    try {
        runtime.install();
        FAIL() << "expected the install problem";
    } catch (const AssistantProblem& problem) {
        EXPECT_EQ(problem.message(), MLXRuntime::installProblem);
    }
    EXPECT_FALSE(fs::exists(MLXRuntime::marker()));

    fs::remove(work / "failPip");
    runtime.install();
    EXPECT_EQ(calls(), (std::vector<std::string>{venvCall(), kPipCall, venvCall(), kPipCall}));
    EXPECT_EQ(server.requestCount(), 1u);  // uv was kept
    EXPECT_TRUE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, AnExistingUvIsUsedWithoutADownload) {
    const fs::path uv = MLXRuntime::folder() / "bin" / "uv";
    fs::create_directories(uv.parent_path());
    fs::copy_file(work / "pack" / "uv-x86_64-unknown-linux-gnu" / "uv", uv);
    auto wrongDigest = config();
    wrongDigest.uvDigest = std::string(64, '0');
    MLXRuntime(wrongDigest).install();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(MLXRuntime::isInstalled());
}

TEST_F(MLXRuntimeTest, AddingExtras) {
    MLXRuntime runtime(config());
    runtime.install();
    for (const char* refused : {"has space", "under_score", "dot.ted", ""}) {
        runtime.add(refused);
    }
    EXPECT_FALSE(fs::exists(MLXRuntime::extrasFile()));
    EXPECT_EQ(calls().size(), 2u);

    runtime.add("audio");
    runtime.add("r\u00e9seau-2");
    runtime.add("audio");
    EXPECT_EQ(wholeFile(MLXRuntime::extrasFile()), "audio\nr\u00e9seau-2");
    EXPECT_EQ(MLXRuntime::extras(), (std::vector<std::string>{"audio", "r\u00e9seau-2"}));
    EXPECT_EQ(MLXRuntime::requirement(), "velmo-mlx[system-one,audio,r\u00e9seau-2]==0.15.3");
    EXPECT_EQ(calls().size(), 6u);
    EXPECT_EQ(calls().back(), "pip install --upgrade " + MLXRuntime::requirement());

    std::ofstream(MLXRuntime::extrasFile()) << "a\n\nb\n";
    EXPECT_EQ(MLXRuntime::extras(), (std::vector<std::string>{"a", "b"}));
    runtime.reinstall();
    EXPECT_EQ(calls().size(), 8u);
}

}  // namespace
}  // namespace tovin
