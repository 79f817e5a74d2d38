#include "TovinComputer/Sandbox/CommandToolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Support/TempDir.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class CommandToolkitTest : public ::testing::Test {
  protected:
    CommandToolkitTest() : paths_(AppPaths::underHome(dir_.path())) {}

    // A stand-in interpreter that notes each run, to tell whether any process ran.
    fs::path countingPython() {
        const fs::path script = dir_ / "python3";
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << (dir_ / "runs").string()
                              << "'\nexec /usr/bin/python3 \"$@\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }

    test::TempDir dir_;
    AppPaths::Override paths_;
};

TEST_F(CommandToolkitTest, InstallWritesTheMarkerOnlyWhenEveryModuleImports) {
    EXPECT_EQ(CommandToolkit::folder(), dir_ / ".local/share/Tovin/Toolkit");
    EXPECT_TRUE(CommandToolkit::hasPython());
    EXPECT_FALSE(CommandToolkit::hasPython(dir_ / "no-python"));

    const fs::path python = countingPython();
    EXPECT_FALSE(CommandToolkit::install({"json", "tovin_no_such_module"}, python));
    EXPECT_FALSE(CommandToolkit::isReady());
    EXPECT_FALSE(fs::exists(CommandToolkit::marker()));

    EXPECT_TRUE(CommandToolkit::install({"json", "csv"}, python));
    EXPECT_TRUE(CommandToolkit::isReady());
    EXPECT_TRUE(fs::is_directory(CommandToolkit::python()));

    // Once ready, no process runs, even when the package folder was emptied since.
    fs::remove_all(CommandToolkit::python());
    const std::string runsBefore = contentOf(dir_ / "runs");
    EXPECT_TRUE(CommandToolkit::install({"tovin_no_such_module"}, python));
    EXPECT_EQ(contentOf(dir_ / "runs"), runsBefore);
}

TEST_F(CommandToolkitTest, InstallWithoutPythonFails) {
    EXPECT_FALSE(CommandToolkit::install({"json"}, dir_ / "no-python"));
    EXPECT_FALSE(CommandToolkit::isReady());
}

TEST_F(CommandToolkitTest, ShortcutsAreWrittenOnceAndPassArgumentsWhole) {
    const fs::path bin = CommandToolkit::shortcuts(dir_.path());
    EXPECT_EQ(bin, dir_ / ".tovin/bin");
    EXPECT_EQ(contentOf(bin / "pip"), "#!/bin/sh\nexec /usr/bin/python3 -m pip \"$@\"\n");
    EXPECT_EQ(contentOf(bin / "pip3"), "#!/bin/sh\nexec /usr/bin/python3 -m pip \"$@\"\n");
    EXPECT_EQ(contentOf(bin / "python"), "#!/bin/sh\nexec /usr/bin/python3 \"$@\"\n");
    struct stat info {};
    ::stat((bin / "pip").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);

    std::ofstream(bin / "python", std::ios::trunc) << "#!/bin/sh\necho mine\n";
    fs::remove(bin / "pip3");
    CommandToolkit::shortcuts(dir_.path());
    EXPECT_EQ(contentOf(bin / "python"), "#!/bin/sh\necho mine\n");
    EXPECT_EQ(contentOf(bin / "pip3"), contentOf(bin / "pip"));

    ChildProcess::Options options;
    options.executable = bin / "pip";
    options.arguments = {"show", "tovin no such package"};
    options.output = ChildProcess::Stream::pipe();
    options.errorToOutput = true;
    ChildProcess pip(std::move(options));
    const UniqueFd pipe = pip.takeOutput();
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe.get(), buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    pip.wait();
    EXPECT_NE(output.find("not found: tovin no such package"), std::string::npos) << output;
}

}  // namespace
}  // namespace tovin
