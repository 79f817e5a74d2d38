// "Change Folder…" then "Show in Folder": the file manager is asked to show the new folder. A
// stand-in file manager owns org.freedesktop.FileManager1 on a private session bus of its own
// (dbus-run-session with no service folders, so nothing installed is ever started).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinApp/Window/SidebarMenus.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stand-in's output lines, as they come.
class RevealLines {
  public:
    void add(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        partial_.append(bytes);
        for (std::size_t end = partial_.find('\n'); end != std::string::npos;
             end = partial_.find('\n')) {
            lines_.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        changed_.notify_all();
    }
    std::optional<std::string> take(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        std::optional<std::string> found;
        changed_.wait_for(lock, 30s, [&] {
            for (auto it = lines_.begin(); it != lines_.end(); ++it) {
                if (it->starts_with(prefix)) {
                    found = *it;
                    lines_.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string partial_;
    std::vector<std::string> lines_;
};

TEST(ShowInFolderIntegrationTest, TheFileManagerShowsTheFolderChosenLast) {
    testing::qtTestApp();
    const fs::path home =
        fs::path(std::getenv("HOME")) / ("show-in-folder-" + Uuid::random().string());
    fs::create_directories(home / "Bills");
    fs::create_directories(home / "Bills 2027");
    const fs::path config = home / "bus.conf";
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
           "<auth>EXTERNAL</auth><policy context=\"default\">"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    // The bus must outlive every call that used it: the desktop's session connection ends the
    // process when its bus goes away. So the stand-in and its input live until this program
    // ends, which ends the stand-in and its bus after us.
    static RevealLines* const lines = new RevealLines();
    ChildProcess::Options options;
    options.executable = "dbus-run-session";
    options.arguments = {"--config-file=" + config.string(), "--", TOVIN_FAKE_FILE_MANAGER};
    options.input = ChildProcess::Stream::pipe();
    options.output = ChildProcess::Stream::read([](std::string_view bytes) { lines->add(bytes); });
    static ChildProcess* const fileManager = new ChildProcess(std::move(options));
    static UniqueFd* const input = new UniqueFd(fileManager->takeInput());
    ASSERT_TRUE(*input);
    const std::optional<std::string> ready = lines->take("ready ");
    ASSERT_TRUE(ready) << "the stand-in file manager did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", ready->substr(6).c_str(), 1);

    std::optional<Url> chosen;
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    services.chooseFolder = [&chosen] { return chosen; };
    PrototypeStore store({}, {}, std::move(services));
    Project bills;
    bills.id = Uuid::random();
    bills.name = "Bills";
    bills.folder = Url::fromFilePath((home / "Bills").string());
    store.setProjects(ProjectList{{bills}});
    MainWindow window(store, [](const std::string&) {});

    const MenuItems items = window.projectMenu(bills);
    SidebarMenus::find(items, "Change Folder…")->action();
    EXPECT_EQ(store.projects().projects.at(0).folder, bills.folder);
    chosen = Url::fromFilePath((home / "Bills 2027").string());
    SidebarMenus::find(items, "Change Folder…")->action();
    SidebarMenus::find(window.projectMenu(store.projects().projects.at(0)), "Show in Folder")
        ->action();
    const std::optional<std::string> shown = lines->take("ShowItems ");
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, "ShowItems " + chosen->string());
    fs::remove_all(home);
}

}  // namespace
}  // namespace tovin
