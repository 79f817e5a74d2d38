// The install layout and a whole update from a release that scripts/make-release.sh packed from
// this build (no second build: it installs the built tree into a temporary folder).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Services/DesktopIntegration.h"
#include "TovinApp/Services/Updater.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program to its end; its standard output, and its status in `status`.
std::string runProgram(std::vector<std::string> arguments, int& status) {
    std::string output;
    ChildProcess::Options options;
    options.executable = arguments.front();
    options.arguments.assign(arguments.begin() + 1, arguments.end());
    options.workingDirectory = TOVIN_SOURCE_DIR;
    options.output =
        ChildProcess::Stream::read([&output](std::string_view bytes) { output += bytes; });
    ChildProcess child(std::move(options));
    status = child.wait().shellStatus();
    return output;
}

// The processes whose program is `program` (started detached, so not our children).
std::vector<pid_t> processesRunning(const fs::path& program) {
    std::vector<pid_t> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code failed;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", failed);
        if (!failed && exe == program) {
            found.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return found;
}

TEST(ReleaseIntegrationTest, APlainInstallHasTheLayoutAValidEntryAndNoReleaseMarker) {
    test::TempDir temp;
    const fs::path prefix = temp / "Bob's Apps/prefix";
    int status = 0;
    runProgram({"cmake", "--install", TOVIN_BINARY_DIR, "--prefix", prefix.string()}, status);
    ASSERT_EQ(status, 0);
    for (const char* file :
         {"bin/tovin", "libexec/tovin/tovin-driver", "libexec/tovin/tovin-bridge",
          "libexec/tovin/libtovin-pdf.so", "libexec/tovin/libtovin-web-engine.so",
          "share/icons/hicolor/16x16/apps/app.tovin.Tovin.png",
          "share/icons/hicolor/256x256/apps/app.tovin.Tovin.png",
          "share/icons/hicolor/scalable/apps/app.tovin.Tovin.svg"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }
    EXPECT_TRUE(fs::is_directory(prefix / "share/tovin/mock-scripts"));
    EXPECT_FALSE(fs::exists(prefix / Updater::releaseMarker));
    const fs::path entry = prefix / "share/applications/app.tovin.Tovin.desktop";
    EXPECT_EQ(slurp(entry), DesktopIntegration::entryText(prefix / "bin/tovin"));
    EXPECT_NE(slurp(entry).find("Exec=\"" + (prefix / "bin/tovin").string() + "\"\n"),
              std::string::npos);
    const std::string problems = runProgram({"desktop-file-validate", entry.string()}, status);
    EXPECT_EQ(status, 0) << problems;
    EXPECT_EQ(problems, "");
}

TEST(ReleaseIntegrationTest, AReleaseFromTheScriptReplacesAnInstallAndStarts) {
    test::TempDir temp;
    int status = 0;
    const fs::path key = temp / "maker.pem";
    runProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()}, status);
    ASSERT_EQ(status, 0);
    std::string publicKey =
        runProgram({"bash", "scripts/sign-update.sh", "--public-key", key.string()}, status);
    ASSERT_EQ(status, 0);
    publicKey.erase(publicKey.find_last_not_of('\n') + 1);
    const fs::path dist = temp / "dist";
    const std::string said =
        runProgram({"bash", "scripts/make-release.sh", "--from-build", TOVIN_BINARY_DIR, "--out",
                    dist.string(), "--key", key.string(), "--notes", "Faster starts."},
                   status);
    ASSERT_EQ(status, 0) << said;
    nlohmann::json feed = nlohmann::json::parse(slurp(dist / "latest.json"));
    const std::string version = feed["version"];
    const std::string name = "Tovin-" + version + "-linux-x86_64.tar.gz";
    EXPECT_TRUE(
        Updater::isSignedByTovin(Updater::signedText(version, feed["sha256"].get<std::string>()),
                                 feed["signature"].get<std::string>(), publicKey));

    // The installed app: an older release under "Bob's Apps", standing in for the running one.
    const fs::path apps = temp / "Bob's Apps";
    const fs::path install = apps / "Tovin";
    fs::create_directories(install / "bin");
    fs::create_directories(install / "share/tovin");
    std::ofstream(install / "bin/tovin") << "#!/bin/sh\n";
    fs::permissions(install / "bin/tovin", fs::perms::owner_all);
    std::ofstream(install / Updater::releaseMarker) << "0.0.1\n";

    test::LoopbackServer server;
    feed["url"] = server.url("/" + name);
    server.reply("GET", "/latest.json", test::LoopbackReply::json(feed.dump()));
    test::LoopbackReply tarball = test::LoopbackReply::text(slurp(dist / name));
    tarball.contentType = "application/gzip";
    server.reply("GET", "/" + name, tarball);

    auto main = std::make_shared<test::ManualExecutor>();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->set(std::string(UpdateManifest::addressKey), server.url("/latest.json"));
    std::vector<std::string> arguments;
    Updater::Services services;
    services.main = main;
    services.defaults = defaults;
    services.program = install / "bin/tovin";
    services.version = "0.0.1";
    services.publicKey = publicKey;
    services.runAfterExit = [&arguments](std::string_view, const std::vector<std::string>& given) {
        arguments = given;
        return true;
    };
    services.quit = [] {};
    Updater updater(services);
    const auto settle = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            main->runReady();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        main->runReady();
        return done();
    };
    updater.check();
    ASSERT_TRUE(settle([&] { return updater.state().kind != Updater::State::Kind::checking; }));
    ASSERT_TRUE(updater.available().has_value()) << updater.state().message;
    updater.install();
    ASSERT_TRUE(settle([&] { return !updater.isBusy() || !arguments.empty(); }));
    ASSERT_EQ(updater.state().kind, Updater::State::Kind::restarting) << updater.state().message;
    ASSERT_EQ(arguments.size(), 2U);

    // The swap, for real, once a stand-in for the app has ended.
    ChildProcess::Options app;
    app.executable = "sleep";
    app.arguments = {"30"};
    ChildProcess standIn(std::move(app));
    ChildProcess::Options script;
    script.executable = "/bin/sh";
    script.arguments = {"-c",
                        std::string(Updater::replaceScript),
                        "tovin-after-exit",
                        std::to_string(standIn.pid()),
                        arguments[0],
                        arguments[1]};
    script.output = ChildProcess::Stream::null();
    ChildProcess replacement(std::move(script));
    standIn.signal(SIGTERM);
    standIn.wait();
    EXPECT_EQ(replacement.wait().shellStatus(), 0);
    EXPECT_EQ(slurp(install / Updater::releaseMarker), version + "\n");
    EXPECT_TRUE(fs::is_regular_file(install / "libexec/tovin/tovin-driver"));
    EXPECT_FALSE(fs::exists(arguments[1]));
    for (const auto& entry : fs::directory_iterator(apps)) {
        EXPECT_EQ(entry.path().filename(), "Tovin");  // the old one is gone
    }

    // The new program runs, and being a release it puts its entry in the person's menu.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(dataHome, nullptr);
    const fs::path entry = fs::path(dataHome) / "applications/app.tovin.Tovin.desktop";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (processesRunning(install / "bin/tovin").empty() || !fs::exists(entry))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<pid_t> started = processesRunning(install / "bin/tovin");
    EXPECT_FALSE(started.empty());
    for (const pid_t pid : started) {
        ::kill(pid, SIGKILL);
    }
    EXPECT_EQ(slurp(entry), DesktopIntegration::entryText(install / "bin/tovin"));
}

}  // namespace
}  // namespace tovin
