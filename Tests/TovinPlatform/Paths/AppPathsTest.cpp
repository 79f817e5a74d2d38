#include "TovinPlatform/Paths/AppPaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <map>

namespace tovin {
namespace {

namespace fs = std::filesystem;

struct EnvironmentCase {
    std::string name;
    std::map<std::string, std::string> variables;
    fs::path applicationSupport, config, logs, caches;
};

void PrintTo(const EnvironmentCase& c, std::ostream* out) {
    *out << c.name;
}

class AppPathsEnvironmentTest : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(AppPathsEnvironmentTest, FollowsTheXdgRules) {
    const EnvironmentCase& c = GetParam();
    const AppPaths paths =
        AppPaths::fromEnvironment([&](const std::string& name) -> std::optional<std::string> {
            const auto found = c.variables.find(name);
            return found == c.variables.end() ? std::nullopt : std::optional(found->second);
        });
    EXPECT_EQ(paths.home(), "/home/ann");
    EXPECT_EQ(paths.applicationSupport(), c.applicationSupport);
    EXPECT_EQ(paths.config(), c.config);
    EXPECT_EQ(paths.logs(), c.logs);
    EXPECT_EQ(paths.caches(), c.caches);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppPathsEnvironmentTest,
                         ::testing::Values(EnvironmentCase{"OnlyHome",
                                                           {{"HOME", "/home/ann"}},
                                                           "/home/ann/.local/share/Tovin",
                                                           "/home/ann/.config/tovin",
                                                           "/home/ann/.local/state/Tovin",
                                                           "/home/ann/.cache/Tovin"},
                                           EnvironmentCase{"AbsoluteXdgValues",
                                                           {{"HOME", "/home/ann"},
                                                            {"XDG_DATA_HOME", "/data"},
                                                            {"XDG_CONFIG_HOME", "/conf"},
                                                            {"XDG_STATE_HOME", "/state"},
                                                            {"XDG_CACHE_HOME", "/cache"}},
                                                           "/data/Tovin",
                                                           "/conf/tovin",
                                                           "/state/Tovin",
                                                           "/cache/Tovin"},
                                           EnvironmentCase{"RelativeAndEmptyXdgValuesAreIgnored",
                                                           {{"HOME", "/home/ann"},
                                                            {"XDG_DATA_HOME", "data"},
                                                            {"XDG_CONFIG_HOME", ""},
                                                            {"XDG_STATE_HOME", "./state"},
                                                            {"XDG_CACHE_HOME", "~/cache"}},
                                                           "/home/ann/.local/share/Tovin",
                                                           "/home/ann/.config/tovin",
                                                           "/home/ann/.local/state/Tovin",
                                                           "/home/ann/.cache/Tovin"}),
                         [](const auto& info) { return info.param.name; });

TEST(AppPathsTest, UnderHomeIgnoresTheProcessEnvironment) {
    const AppPaths paths = AppPaths::underHome("/tmp/root");
    EXPECT_EQ(paths.home(), "/tmp/root");
    EXPECT_EQ(paths.config(), "/tmp/root/.config/tovin");
    EXPECT_EQ(paths.logs(), "/tmp/root/.local/state/Tovin");
}

TEST(AppPathsTest, CurrentComesFromTheEnvironmentUntilOverridden) {
    const AppPaths fromEnvironment = AppPaths::fromEnvironment();
    EXPECT_EQ(AppPaths::current(), fromEnvironment);
    {
        const AppPaths::Override outer(AppPaths::underHome("/outer"));
        EXPECT_EQ(AppPaths::current().home(), "/outer");
        {
            const AppPaths::Override inner(AppPaths::underHome("/inner"));
            EXPECT_EQ(AppPaths::current().home(), "/inner");
        }
        EXPECT_EQ(AppPaths::current().home(), "/outer");
    }
    EXPECT_EQ(AppPaths::current(), fromEnvironment);
}

TEST(AppPathsTest, HelperIsFoundInLibexecBeforeBesideTheProgram) {
    const fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string name = "tovin-helper-probe-" + std::to_string(::getpid());
    EXPECT_EQ(AppPaths::helper(name), folder / name);

    const fs::path libexec = (folder / ".." / "libexec" / "tovin").lexically_normal();
    fs::create_directories(libexec);
    std::ofstream(libexec / name) << "#!/bin/sh\n";
    EXPECT_EQ(AppPaths::helper(name), libexec / name);
    fs::remove(libexec / name);
}

}  // namespace
}  // namespace tovin
