// scripts/setup.sh against a package state of the test's own: stand-in dpkg-query and apt-get
// programs first on the PATH answer from a list of packages that are not installed and a list of
// conflicts, and write down what apt was asked. Nothing here touches the machine's packages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

void writeProgram(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

std::vector<std::string> fileLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

class SetupScriptTest : public ::testing::Test {
  protected:
    SetupScriptTest() {
        fs::create_directories(temp / "checkout" / "scripts");
        fs::create_directories(temp / "bin");
        fs::copy_file(fs::path(TOVIN_SOURCE_DIR) / "scripts" / "setup.sh",
                      temp / "checkout" / "scripts" / "setup.sh");
        std::ofstream(temp / "absent").close();
        std::ofstream(temp / "conflicts").close();
        const std::string state = temp.path().string();
        // Every package is installed but those named in "absent".
        writeProgram(temp / "bin" / "dpkg-query",
                     "#!/bin/bash\n"
                     "for a in \"$@\"; do\n"
                     "  case \"$a\" in -*) continue ;; esac\n"
                     "  grep -qxF -- \"$a\" '" +
                         state +
                         "/absent' || echo \"$a installed\"\n"
                         "done\n");
        // "-s install" answers with a simulation: an "Inst" line per package and a "Remv" line
        // for each installed package a line "<asked> <removed>" of "conflicts" names. Every call
        // is written to "apt.log", its options and words as given.
        writeProgram(temp / "bin" / "apt-get",
                     "#!/bin/bash\n"
                     "echo \"$*\" >> '" +
                         state +
                         "/apt.log'\n"
                         "simulate=0; words=()\n"
                         "while [ $# -gt 0 ]; do\n"
                         "  case \"$1\" in -o) shift ;; -s) simulate=1 ;; -*) ;; *) "
                         "words+=(\"$1\") ;; esac\n"
                         "  shift\n"
                         "done\n"
                         "[ \"${words[0]}\" = install ] && [ $simulate -eq 1 ] || exit 0\n"
                         "for p in \"${words[@]:1}\"; do\n"
                         "  echo \"Inst $p (1.0 Debian:12/stable [amd64])\"\n"
                         "  while read -r asked removed; do\n"
                         "    if [ \"$asked\" = \"$p\" ] && ! grep -qxF -- \"$removed\" '" +
                         state +
                         "/absent'; then\n"
                         "      echo \"Remv $removed [2.0]\"\n"
                         "    fi\n"
                         "  done < '" +
                         state +
                         "/conflicts'\n"
                         "done\n");
        // No other package manager is at work, and sudo (for a run as another user) just runs.
        writeProgram(temp / "bin" / "ps", "#!/bin/sh\nexit 0\n");
        writeProgram(temp / "bin" / "sudo", "#!/bin/sh\nexec \"$@\"\n");
    }

    void absent(const std::vector<std::string>& names) {
        std::ofstream out(temp / "absent", std::ios::app);
        for (const std::string& name : names) {
            out << name << "\n";
        }
    }
    void conflict(const std::string& asked, const std::string& removed) {
        std::ofstream(temp / "conflicts", std::ios::app) << asked << " " << removed << "\n";
    }

    struct Run {
        int status = 0;
        std::string output;
        std::string errors;
    };
    Run setup(const std::vector<std::string>& arguments = {}) {
        ChildProcess::Options options;
        options.executable = "/bin/bash";
        options.arguments = {(temp / "checkout" / "scripts" / "setup.sh").string()};
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.environmentMode = ChildProcess::EnvironmentMode::merged;
        const char* path = std::getenv("PATH");
        options.environment["PATH"] =
            (temp / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        Run run;
        options.output = ChildProcess::Stream::read([&](std::string_view b) { run.output += b; });
        options.error = ChildProcess::Stream::read([&](std::string_view b) { run.errors += b; });
        ChildProcess child(std::move(options));
        run.status = child.wait().shellStatus();
        return run;
    }

    // What each call of apt asked for: the words after its options.
    std::vector<std::vector<std::string>> aptCalls() const {
        std::vector<std::vector<std::string>> calls;
        for (const std::string& line : fileLines(temp / "apt.log")) {
            std::vector<std::string> words = splitWords(line);
            std::vector<std::string> kept;
            for (std::size_t i = 0; i < words.size(); ++i) {
                if (words[i] == "-o") {
                    ++i;
                } else {
                    kept.push_back(words[i]);
                }
            }
            calls.push_back(std::move(kept));
        }
        return calls;
    }

    test::TempDir temp;
};

// The person's GNOME desktop brought the full LibreOffice: it stands in for the builds without a
// user interface, so a launch asks apt for nothing, says nothing and keeps what it found.
TEST_F(SetupScriptTest, TheFullLibreOfficeStandsInAndNothingIsAsked) {
    absent({"libreoffice-writer-nogui", "libreoffice-calc-nogui", "libreoffice-impress-nogui",
            "libreoffice-core-nogui"});
    conflict("libreoffice-calc-nogui", "libreoffice-calc");
    conflict("libreoffice-writer-nogui", "libreoffice-writer");
    const Run run = setup();
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(aptCalls().empty());
    EXPECT_TRUE(fs::exists(temp / "checkout" / "build" / ".setup-checked"));
}

// Only what is missing is asked for, each once however often it is named; a missing piece of the
// full suite by its full name; nothing is removed on the way.
TEST_F(SetupScriptTest, OnlyWhatIsMissingIsAskedForOnceAndNothingIsRemoved) {
    absent({"libreoffice-writer-nogui", "libreoffice-calc-nogui", "libreoffice-impress-nogui",
            "libreoffice-core-nogui", "libreoffice-impress", "zsh", "nodejs"});
    conflict("libreoffice-impress-nogui", "libreoffice-core");
    const Run run = setup({"nodejs", "zsh", "nodejs"});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output, "setup: installing zsh libreoffice-impress nodejs\n");
    const std::vector<std::string> wanted{"zsh", "libreoffice-impress", "nodejs"};
    const auto calls = aptCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"update", "-qq"}));
    std::vector<std::string> simulated{"-s", "install", "--no-install-recommends"};
    simulated.insert(simulated.end(), wanted.begin(), wanted.end());
    EXPECT_EQ(calls[1], simulated);
    std::vector<std::string> installed{"install", "-y", "-qq", "--no-install-recommends",
                                       "--no-remove"};
    installed.insert(installed.end(), wanted.begin(), wanted.end());
    EXPECT_EQ(calls[2], installed);
}

// A package of the list that can't live beside one of the person's is not installed: apt's plan
// would remove theirs. Set-up says which and why, and installs nothing.
TEST_F(SetupScriptTest, APlanThatWouldRemoveAPackageIsRefused) {
    absent({"pulseaudio", "sox"});
    conflict("pulseaudio", "pipewire-pulse");
    const Run run = setup();
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.errors.find("apt would remove packages you have (pipewire-pulse)"),
              std::string::npos)
        << run.errors;
    EXPECT_NE(run.errors.find("pulseaudio conflicts with what you have: installing it would remove "
                              "pipewire-pulse"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(run.errors.find("sox conflicts"), std::string::npos) << run.errors;
    for (const auto& call : aptCalls()) {
        EXPECT_TRUE(call.front() == "update" || call.front() == "-s") << call.front();
    }
    EXPECT_FALSE(fs::exists(temp / "checkout" / "build" / ".setup-checked"));
}

}  // namespace
}  // namespace tovin
