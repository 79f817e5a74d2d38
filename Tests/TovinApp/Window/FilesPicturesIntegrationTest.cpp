// Pictures of the files the main window offers: the computer panel's folder tree of a task and
// the home page's @-mention list. Written to build/<preset>/screenshots/ for a reviewer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Support/ManualExecutor.h"
#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Mentions/MentionSearch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/Conversation/Composer.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void saveFilesPicture(QWidget& window, const std::string& name) {
    testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "files-" + name, 1100, 680);
}

// The same few files for every query, dated so that their order is fixed.
class PictureFiles final : public FileQuery {
  public:
    void start(Events events) override { events.finish(); }
    void stop() override {}
    void freeze() override {}
    void thaw() override {}
    std::size_t count() const override { return items_.size(); }
    std::optional<Item> item(std::size_t index) const override { return items_.at(index); }

  private:
    std::vector<Item> items_{{"/home/marta/Documents/Report 2030.pdf", Date(3), std::nullopt},
                             {"/home/marta/Documents/report notes.txt", Date(2), std::nullopt},
                             {"/home/marta/Downloads/Quarterly report.ods", Date(1), std::nullopt}};
};

TEST(FilesPicturesIntegrationTest, TheTaskFolderTreeAndTheMentionList) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    const fs::path folder = fs::path(std::getenv("HOME")) / "Monitor prices";
    fs::create_directories(folder / "screenshots");
    fs::create_directories(folder / "sources");
    for (const char* name : {"prices.ods", "summary.md", "notes.txt", "comparison.pdf"}) {
        std::ofstream(folder / name) << "x";
    }

    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const auto store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    MainWindow window(*store, [](const std::string&) {});
    const Uuid id = store->tasks()[1].id();
    store->setTaskFolder(id, Url::fromFilePath(folder.string()));
    store->setSelection(SidebarItem::task(id));
    // A task at work brings its screen forward; the person turns to its files.
    window.setComputerTab("files");
    window.setShowsPanel(true);
    ASSERT_NE(window.folderTree(), nullptr);
    FolderNode* root = window.folderTree()->rootNode();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (root->children().size() < 6 && std::chrono::steady_clock::now() < until) {
        QApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(root->children().size(), 6u);
    root->children()[3]->setHovering(true);
    saveFilesPicture(window, "task-folder");

    store->setSelection(std::nullopt);
    auto executor = std::make_shared<test::ManualExecutor>();
    window.homePage()->setMentions(std::make_unique<MentionSearch>(
        executor, [](const FileQuery::Spec&) { return std::make_unique<PictureFiles>(); },
        "/home/marta"));
    window.homePage()->composer()->setText("Summarise @rep");
    executor->advance(MentionSearch::debounce);
    saveFilesPicture(window, "home-mention");
    window.setShowsPanel(false);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tovin
