#include "TovinApp/Services/AppRestart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/TempDir.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

std::vector<std::string> lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);) {
        found.push_back(line);
    }
    return found;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> found;
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

TEST(AppRestartIntegrationTest, TheProgramStartsAgainWithItsArgumentsOnceItHasEnded) {
    const test::TempDir temp;
    // A quote in the folder's name must not reach the shell as text.
    const std::filesystem::path folder = temp / "Bob's Apps";
    std::filesystem::create_directories(folder);
    const std::filesystem::path program = folder / "stand-in";
    std::filesystem::copy_file(TOVIN_RESTART_STAND_IN, program);
    const std::filesystem::path marker = temp / "runs.txt";

    ChildProcess::Options options;
    options.executable = program;
    options.arguments = {marker.string(), "-prototype", "true", "$(touch pwned)"};
    options.workingDirectory = temp.path();
    options.error = ChildProcess::Stream::file(temp / "first-errors.txt");
    ChildProcess first(std::move(options));
    const ProcessExit end = first.wait();
    std::ifstream errors(temp / "first-errors.txt");
    EXPECT_TRUE(end.succeeded()) << end.shellStatus() << ": " << errors.rdbuf();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (lines(marker).size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> runs = lines(marker);
    ASSERT_EQ(runs.size(), 3u) << (runs.empty() ? "" : runs.back());
    const auto started = words(runs[0]);
    const auto ended = words(runs[1]);
    const auto again = words(runs[2]);
    ASSERT_EQ(started.size(), 8u);  // start, pid, session, marker, and four words of arguments
    // The second run began only after the first wrote its last line, and in a session of its own.
    EXPECT_EQ(ended, (std::vector<std::string>{"end", started[1]}));
    ASSERT_EQ(again.size(), started.size());
    EXPECT_EQ(again[0], "start");
    EXPECT_NE(again[1], started[1]);
    EXPECT_EQ(again[2], again[1]);
    EXPECT_EQ(std::vector<std::string>(again.begin() + 3, again.end()),
              std::vector<std::string>(started.begin() + 3, started.end()));
    EXPECT_FALSE(std::filesystem::exists(temp / "pwned"));
}

TEST(AppRestartIntegrationTest, TheScriptGetsItsArgumentsAsTheyAre) {
    const test::TempDir temp;
    const std::filesystem::path out = temp / "it's here.txt";
    // "$1" is this process, still running: the script may not wait for it here.
    ASSERT_TRUE(AppRestart::runAfterExit("shift; printf '%s\\n' \"$@\" > \"$1\"",
                                         {out.string(), "a b", "'c'", "$HOME"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lines(out).size() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(lines(out), (std::vector<std::string>{out.string(), "a b", "'c'", "$HOME"}));
}

}  // namespace
}  // namespace tovin
