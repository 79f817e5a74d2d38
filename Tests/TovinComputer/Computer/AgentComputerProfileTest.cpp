#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <thread>

#include "Support/TempDir.h"
#include "TovinComputer/Computer/AgentComputer.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class AgentComputerProfileTest : public ::testing::Test {
  protected:
    fs::path folder() const { return home_.path() / "profile"; }
    fs::path downloads() const { return home_.path() / "Downloads"; }
    fs::path preferences() const { return folder() / "Default" / "Preferences"; }

    // The preferences after preparing a profile whose file held `before` (none: no file).
    std::string prepared(const std::optional<std::string>& before, bool fresh = false) {
        if (before) {
            fs::create_directories(preferences().parent_path());
            files::writeAtomically(preferences(), *before);
        }
        AgentComputer::prepareProfile(folder(), downloads(), fresh);
        return files::readFile(preferences()).value_or("(no file)");
    }

    // The keys every preparation writes, after whatever came before them.
    std::string written() const {
        const std::string path = fs::canonical(downloads()).string();
        return R"("download":{"default_directory":")" + path +
               R"(","prompt_for_download":false,"directory_upgrade":true},"savefile":{"default_directory":")" +
               path +
               R"("},"plugins":{"always_open_pdf_externally":true},"profile":{"exit_type":"Normal","exited_cleanly":true,"password_manager_enabled":false,"default_content_setting_values":{"notifications":2,"automatic_downloads":1}},"credentials_enable_service":false,"credentials_enable_autosignin":false,"autofill":{"profile_enabled":false,"credit_card_enabled":false},"translate":{"enabled":false},"browser":{"check_default_browser":false})";
    }

    test::TempDir home_;
};

TEST_F(AgentComputerProfileTest, WritesOnlyItsKeysIntoNewOrUnreadablePreferences) {
    // fresh on a profile without "Default": the failed deletion is ignored.
    const std::optional<std::string> befores[] = {std::nullopt, "not json", "[1,2]",
                                                  R"({"download":"x"})"};
    for (const auto& before : befores) {
        const std::string after = prepared(before, !before.has_value());
        EXPECT_EQ(after, "{" + written() + "}") << before.value_or("(no file)");
    }
    EXPECT_TRUE(fs::is_directory(downloads()));
}

TEST_F(AgentComputerProfileTest, KeepsOtherPreferencesAndReplacesWholeMembers) {
    const std::string before =
        R"({"zoom":1.5,"download":{"default_directory":"/elsewhere","extra":1},)"
        R"("savefile":{"default_directory":"/x","type":2},"autofill":{"keep":true},)"
        R"("translate":{"blocked":["fr"]},"profile":{"name":"Agent",)"
        R"("default_content_setting_values":{"cookies":1}},"browser":{"check_default_browser":true,"x":0}})";
    const std::string path =
        (fs::create_directories(downloads()), fs::canonical(downloads()).string());
    EXPECT_EQ(
        prepared(before),
        R"({"zoom":1.5,"download":{"default_directory":")" + path +
            R"(","extra":1,"prompt_for_download":false,"directory_upgrade":true},"savefile":{"default_directory":")" +
            path +
            R"("},"autofill":{"profile_enabled":false,"credit_card_enabled":false},"translate":{"enabled":false},"profile":{"name":"Agent","default_content_setting_values":{"notifications":2,"automatic_downloads":1},"exit_type":"Normal","exited_cleanly":true,"password_manager_enabled":false},"browser":{"check_default_browser":false,"x":0},"plugins":{"always_open_pdf_externally":true},"credentials_enable_service":false,"credentials_enable_autosignin":false})");

    // fresh drops the browsing state, and with it the old preferences.
    fs::create_directories(folder() / "Default" / "Cache");
    const std::string fresh = prepared(std::nullopt, true);
    EXPECT_EQ(fresh, "{" + written() + "}");
    EXPECT_FALSE(fs::exists(folder() / "Default" / "Cache"));
}

TEST_F(AgentComputerProfileTest, WritesTheDownloadsFolderWithLinksResolved) {
    fs::create_directories(home_.path() / "real");
    fs::create_directory_symlink(home_.path() / "real", downloads());
    prepared(std::nullopt);
    EXPECT_NE(
        files::readFile(preferences())->find(fs::canonical(home_.path() / "real").string() + "\""),
        std::string::npos);
    EXPECT_EQ(files::readFile(preferences())->find(downloads().string() + "\""), std::string::npos);
}

TEST_F(AgentComputerProfileTest, FailsWithoutTouchingTheFileWhenAFolderCannotBeMade) {
    fs::create_directories(folder());
    files::writeAtomically(folder() / "Default", "a file where the folder goes");
    EXPECT_ANY_THROW(AgentComputer::prepareProfile(folder(), downloads(), false));
}

TEST_F(AgentComputerProfileTest, TheProfileExistsOnceTheDriverMarkedIt) {
    const AppPaths::Override paths(AppPaths::underHome(home_.path()));
    EXPECT_EQ(AgentComputer::profileFolder("tovin"),
              home_.path() / ".local/share/TovinDriver/BrowserProfiles/tovin");
    fs::create_directories(AgentComputer::profileFolder("tovin"));
    EXPECT_FALSE(AgentComputer::profileExists("tovin"));
    files::writeAtomically(AgentComputer::profileFolder("tovin") / AgentComputer::profileMarker,
                           "{}");
    EXPECT_TRUE(AgentComputer::profileExists("tovin"));
}

TEST_F(AgentComputerProfileTest, LeftoverBrowsersHaveTheProfilesArgumentsExactly) {
    const AppPaths::Override paths(AppPaths::underHome(home_.path()));
    const std::string profile = "--user-data-dir=" + AgentComputer::profileFolder("tovin").string();
    const std::vector<AgentComputer::Process> running{
        {11, {"chromium", profile, "--no-first-run", "about:blank"}},
        {12, {"chromium", profile + "-old", "--no-first-run"}},
        // Another home's profile of the same name.
        {13,
         {"chromium",
          "--user-data-dir=/home/other/.local/share/TovinDriver/BrowserProfiles/"
          "tovin",
          "--no-first-run"}},
        {14, {"chromium", "--no-first-run", profile}},
        {15, {"chromium", "--type=renderer", profile, "--no-first-run"}},
        // Chromium's main process rewrites its command line as one text.
        {16, {"chromium " + profile + " --no-first-run --remote-debugging-port=0"}},
        {17, {"chromium " + profile + "-old --no-first-run"}},
    };
    const auto lister = [&running] { return running; };
    EXPECT_EQ(AgentComputer::leftoverBrowsers("tovin", lister), (std::vector<int>{11, 15, 16}));
    EXPECT_TRUE(AgentComputer::leftovers({}, lister).empty());
}

// The data folder's path may hold characters that a pattern would read as its own.
TEST(AgentComputerLeftoversTest, FindsARunningProcessByItsExactArguments) {
    const test::TempDir home;
    const fs::path data = home.path() / "Data (copy)+1";
    fs::create_directories(data);
    const std::string profile = "--user-data-dir=" + (data / "BrowserProfiles" / "a.b").string();
    ChildProcess::Options options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", "sleep 30; true", "sh", profile, "--no-first-run"};
    ChildProcess process(std::move(options));
    std::vector<int> found;
    for (int attempt = 0; attempt < 100; ++attempt) {
        found = AgentComputer::leftovers({profile, "--no-first-run"});
        if (!found.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(found, std::vector<int>{process.pid()});
    // A dot is a dot: "aXb" is another profile.
    EXPECT_TRUE(
        AgentComputer::leftovers(
            {"--user-data-dir=" + (data / "BrowserProfiles" / "aXb").string(), "--no-first-run"})
            .empty());
    process.signal(SIGKILL);
    process.wait();
}

}  // namespace
}  // namespace tovin
