#include "TovinPlatform/Desktop/DesktopEntries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Support/TempDir.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class DesktopEntriesTest : public ::testing::Test {
  protected:
    void write(const fs::path& folder, const std::string& id, const std::string& body) {
        fs::create_directories(folder / "applications");
        std::ofstream(folder / "applications" / (id + ".desktop")) << body;
    }

    DesktopEntries::Environment environment() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end()) {
                return std::nullopt;
            }
            return found->second;
        };
    }

    test::TempDir root;
    fs::path dataHome = root / "home-data";
    fs::path first = root / "first";
    fs::path second = root / "second";
    std::map<std::string, std::string> variables{
        {"XDG_DATA_HOME", dataHome.string()},
        {"XDG_DATA_DIRS", first.string() + ":relative:" + second.string()}};
};

TEST_F(DesktopEntriesTest, TheDataHomeWinsOverTheDataFoldersInTheirOrder) {
    write(second, "org.example.Mail", "[Desktop Entry]\nName=Second Mail\n");
    EXPECT_EQ(DesktopEntries::find("org.example.Mail", environment()),
              second / "applications" / "org.example.Mail.desktop");
    write(first, "org.example.Mail", "[Desktop Entry]\nName=First Mail\n");
    EXPECT_EQ(DesktopEntries::find("org.example.Mail", environment()),
              first / "applications" / "org.example.Mail.desktop");
    write(dataHome, "org.example.Mail", "[Desktop Entry]\nName=My Mail\n");
    const auto found = DesktopEntries::find("org.example.Mail", environment());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dataHome / "applications" / "org.example.Mail.desktop");
    EXPECT_EQ(DesktopEntries::name(*found), "My Mail");
    EXPECT_FALSE(DesktopEntries::find("org.example.Other", environment()));
}

TEST_F(DesktopEntriesTest, IdsThatCouldLeaveTheApplicationsFoldersFindNothing) {
    write(root.path(), "secret", "[Desktop Entry]\nName=Secret\n");
    for (const std::string id : {"", "../secret", "../applications/secret", ".hidden", "a/b"}) {
        EXPECT_FALSE(DesktopEntries::isValidId(id)) << id;
        EXPECT_FALSE(DesktopEntries::find(id, environment())) << id;
    }
}

TEST_F(DesktopEntriesTest, ReadsTheNameOfTheMainGroupOnly) {
    struct Case {
        std::string body;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {"# comment\n[Desktop Entry]\nName[de]=Rechner\nName = Calculator \n", "Calculator"},
        {"[Desktop Action new]\nName=New Window\n[Desktop Entry]\nName=Files\n", "Files"},
        {"[Desktop Entry]\nName=Tab\\sand\\\\slash\n", "Tab and\\slash"},
        {"[Desktop Entry]\nExec=foo\n", std::nullopt},
        {"[Desktop Entry]\nName=\n", std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        write(dataHome, "app" + std::to_string(i), cases[i].body);
        const auto found = DesktopEntries::find("app" + std::to_string(i), environment());
        ASSERT_TRUE(found);
        EXPECT_EQ(DesktopEntries::name(*found), cases[i].name) << cases[i].body;
    }
    EXPECT_FALSE(DesktopEntries::name(root / "missing.desktop"));
}

// A terminal is a terminal whatever its entry calls it: one that runs in a terminal (a true
// Boolean, "1" as GLib reads it too), or one whose command starts a terminal emulator, known by
// name or by the desktop's own terminal entries ("myterm", installed here).
TEST_F(DesktopEntriesTest, TerminalsAreKnownByWhatTheyStart) {
    write(second, "org.example.MyTerm",
          "[Desktop Entry]\nType=Application\nName=My Term\nExec=myterm --login\n"
          "Categories=System;TerminalEmulator;\n");
    struct Case {
        std::string lines;
        bool terminal;
    };
    const std::vector<Case> cases = {
        {"Exec=vim\nTerminal=true", true},
        {"Exec=vim\nTerminal=1", true},
        {"Exec=vim\nTerminal=false", false},
        {"Exec=vim\nTerminal=0", false},
        {"Exec=vim\nTerminal=yes", false},
        {"Exec=xterm -e vim", true},
        {"Exec=x-terminal-emulator -e sh", true},
        {"Exec=gnome-terminal -- htop", true},
        {"Exec=/usr/bin/kgx", true},
        {"Exec=\"/opt/My\\sApps/myterm\" -e top", true},
        {"Exec=env TERM=xterm-256color -u DISPLAY myterm -e top", true},
        {"Exec=true\nCategories=System;TerminalEmulator;", true},
        {"Exec=gedit %U", false},
        {"Exec=xtermcontrol --get-bg", false},
        {"Exec=env xterm=1 gedit", false},
        {"Exec=gedit --title \"xterm -e sh\"", false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "app" + std::to_string(i);
        write(dataHome, id,
              "[Desktop Entry]\nType=Application\nName=App\n" + cases[i].lines + "\n");
        const auto found = DesktopEntries::find(id, environment());
        ASSERT_TRUE(found);
        EXPECT_EQ(DesktopEntries::isTerminal(*found, environment()), cases[i].terminal)
            << cases[i].lines;
    }
    // A terminal entry's command that begins with a launcher counts whole: other apps of that
    // launcher are no terminals.
    write(second, "org.example.Boxed",
          "[Desktop Entry]\nType=Application\nName=Boxed\nCategories=TerminalEmulator;\n"
          "Exec=flatpak run --command=boxterm org.example.Boxed %U\n");
    for (const auto& [command, terminal] : std::vector<std::pair<std::string, bool>>{
             {"flatpak run --command=boxterm org.example.Boxed -- vim", true},
             {"flatpak run org.example.Editor", false}}) {
        EXPECT_EQ(
            DesktopEntries::isTerminalCommand(DesktopEntries::execWords(command), environment()),
            terminal)
            << command;
    }
    // The desktop's terminal entries are read again once they change.
    EXPECT_FALSE(DesktopEntries::isTerminalCommand({"newterm"}, environment()));
    write(first, "org.example.NewTerm",
          "[Desktop Entry]\nType=Application\nName=New\nExec=newterm --login\n"
          "Categories=TerminalEmulator;\n");
    EXPECT_TRUE(
        DesktopEntries::isTerminalCommand({"/usr/bin/newterm", "-e", "top"}, environment()));
}

// A terminal is what a command runs, however it is wrapped or named: through shell strings,
// `env`, `setsid`, `nohup` and `exec`, and links (a terminal under another name in ~/bin).
TEST_F(DesktopEntriesTest, TerminalsAreKnownThroughWrappersAndLinks) {
    write(second, "org.example.MyTerm",
          "[Desktop Entry]\nType=Application\nName=My Term\nExec=myterm --login\n"
          "Categories=System;TerminalEmulator;\n");
    const fs::path programs = root / "programs";
    const fs::path bin = root / "bin";
    fs::create_directories(programs);
    fs::create_directories(bin);
    for (const char* name : {"xterm", "myterm", "gedit"}) {
        std::ofstream(programs / name) << "#!/bin/sh\n";
    }
    fs::create_symlink(programs / "xterm", bin / "edit");
    fs::create_symlink(programs / "myterm", bin / "mt");
    fs::create_symlink(programs / "gedit", bin / "notes");
    variables["PATH"] = "relative:" + bin.string();
    const std::string linked = (bin / "edit").string();
    const std::vector<std::pair<std::string, bool>> cases = {
        {R"(sh -c "x-terminal-emulator -e sh")", true},
        {R"(bash -c "cd /tmp && xterm -e sh")", true},
        {R"(bash -lc "exec setsid nohup kitty")", true},
        {R"(sh -c "sh -c 'xterm'")", true},
        {R"(sh -c "true; (foot) &")", true},
        {R"x(dash -c "gedit $(xterm)")x", true},
        {"setsid xterm -e sh", true},
        {"setsid -f --wait xterm", true},
        {"nohup xterm -e top", true},
        {"env A=1 setsid env B=2 nohup -- konsole", true},
        {"/usr/bin/setsid /usr/bin/gnome-terminal.wrapper", true},
        {"edit -e sh", true},
        {linked, true},
        {R"(sh -c "edit -e sh")", true},
        {"mt", true},
        {"setsid gedit notes.txt", false},
        {"nohup notes", false},
        {R"(sh -c "echo xterm; gedit 'xterm -e sh'")", false},
        {"bash xterm.sh", false},
        {"sh -c", false},
        {"setsid", false},
        {"unknown-program", false},
    };
    for (const auto& [command, terminal] : cases) {
        EXPECT_EQ(
            DesktopEntries::isTerminalCommand(DesktopEntries::execWords(command), environment()),
            terminal)
            << command;
    }
    // Wrappers nested past any written by hand count nothing.
    std::vector<std::string> deep(40, "setsid");
    deep.push_back("xterm");
    EXPECT_FALSE(DesktopEntries::isTerminalCommand(deep, environment()));

    // A process's executable, as /proc says it.
    for (const auto& [program, terminal] :
         std::vector<std::pair<fs::path, bool>>{{"/usr/bin/xterm", true},
                                                {"/usr/libexec/gnome-terminal.real", true},
                                                {"/opt/term/myterm", true},
                                                {"/usr/bin/gedit", false}}) {
        EXPECT_EQ(DesktopEntries::isTerminalProgram(program, environment()), terminal) << program;
    }
}

TEST_F(DesktopEntriesTest, WithoutVariablesLooksUnderTheHomeAndTheSystemFolders) {
    variables = {{"HOME", root.path().string()}};
    write(root / ".local" / "share", "org.example.Home", "[Desktop Entry]\nName=Home\n");
    EXPECT_EQ(DesktopEntries::find("org.example.Home", environment()),
              root / ".local" / "share" / "applications" / "org.example.Home.desktop");
}

}  // namespace
}  // namespace tovin
