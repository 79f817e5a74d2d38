// "Open" on the tree's rows through the desktop's real opener (`gio open`), with every handler
// a recorder bound in the temporary home's mimeapps.list and no file manager on the bus: a
// document opens in its app, while a script and a launcher are only shown in their folder.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeText(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FolderTreeOpenIntegrationTest, AScriptAndALauncherAreShownInTheirFolderNeverRun) {
    testing::qtTestApp();
    // Nothing answers on this bus: a reveal falls back to opening the folder.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tovin-test-bus", 1);
    const fs::path home(std::getenv("HOME"));
    const fs::path log = home / "opened.log";
    const fs::path recorder = home / "record.sh";
    writeText(recorder, "#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"$2\" >> '" + log.string() + "'\n",
              fs::perms::owner_all);
    const fs::path applications = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
    for (const auto& [tag, types] : std::vector<std::pair<std::string, std::string>>{
             {"text", "text/plain;application/x-shellscript;application/x-desktop;"},
             {"folder", "inode/directory;"}}) {
        writeText(applications / ("tovin-test-" + tag + ".desktop"),
                  "[Desktop Entry]\nType=Application\nName=Record " + tag +
                      "\nExec=" + recorder.string() + " " + tag + " %u\nMimeType=" + types +
                      "\nNoDisplay=true\n",
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    writeText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
              "[Default Applications]\ntext/plain=tovin-test-text.desktop\n"
              "application/x-shellscript=tovin-test-text.desktop\n"
              "application/x-desktop=tovin-test-text.desktop\n"
              "inode/directory=tovin-test-folder.desktop\n",
              fs::perms::owner_read | fs::perms::owner_write);

    const fs::path files = home / "Downloads";
    const fs::path marker = home / "ran";
    writeText(files / "notes.txt", "notes\n", fs::perms::owner_read | fs::perms::owner_write);
    writeText(files / "setup.sh", "#!/bin/sh\ntouch '" + marker.string() + "'\n",
              fs::perms::owner_all);
    writeText(
        files / "setup.desktop",
        "[Desktop Entry]\nType=Application\nName=Setup\nExec=/bin/touch " + marker.string() + "\n",
        fs::perms::owner_read | fs::perms::owner_write);

    FolderTree tree(files, std::nullopt, 1, true, FolderTree::Actions::desktop());
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (tree.rootNode()->children().size() < 3 && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(tree.rootNode()->children().size(), 3u);
    for (FolderNode* row : tree.rootNode()->children()) {
        row->openInApp();
    }

    // Two reveals (the folder opened) and the document: three lines, then nothing more.
    const std::string expected = "folder " + files.string();
    auto lines = [&] {
        const std::string text = readText(log);
        return std::count(text.begin(), text.end(), '\n');
    };
    while (lines() < 3 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    const std::string opened = readText(log);
    EXPECT_NE(opened.find("text " + (files / "notes.txt").string() + "\n"), std::string::npos)
        << opened;
    const auto first = opened.find(expected + "\n");
    ASSERT_NE(first, std::string::npos) << opened;
    EXPECT_NE(opened.find(expected + "\n", first + 1), std::string::npos) << opened;
    EXPECT_EQ(opened.find("setup"), std::string::npos) << opened;
    EXPECT_FALSE(fs::exists(marker));
}

}  // namespace
}  // namespace tovin
