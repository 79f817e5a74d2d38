// The computer panel's folder tree and the preview windows it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/App/Scenes.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ScenesTest, AValuedSceneHasOneWindowPerValueAndClosingEndsIt) {
    testing::qtTestApp();
    Scenes scenes;
    std::vector<std::string> made;
    scenes.hostValued("preview", [&](const std::string& value) {
        made.push_back(value);
        return new QWidget;
    });
    QWidget* first = scenes.open("preview", "file:///a.txt");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Preview");
    EXPECT_EQ(scenes.open("preview", "file:///a.txt"), first);
    QWidget* second = scenes.open("preview", "file:///b.txt");
    EXPECT_NE(second, first);
    EXPECT_EQ(made, (std::vector<std::string>{"file:///a.txt", "file:///b.txt"}));
    EXPECT_EQ(scenes.window("preview"), nullptr);
    EXPECT_EQ(scenes.open("nowhere", "x"), nullptr);

    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scenes.window("preview", "file:///a.txt"), nullptr);
    EXPECT_EQ(scenes.window("preview", "file:///b.txt"), second);
    EXPECT_NE(scenes.open("preview", "file:///a.txt"), nullptr);
    EXPECT_EQ(made.size(), 3u);
}

TEST(FilesPanelTest, TheSelectedTasksFolderIsATreeWhoseFilesOpenThePreview) {
    testing::qtTestApp();
    const fs::path folder = fs::path(std::getenv("HOME")) / "task folder";
    fs::create_directories(folder / "photos");
    std::ofstream(folder / "notes.txt") << "x";

    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const auto store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    MainWindow window(*store, [](const std::string&) {});
    std::vector<Url> previewed;
    window.setOpenPreview([&](const Url& file) { previewed.push_back(file); });
    EXPECT_EQ(window.folderTree(), nullptr);

    const Uuid id = store->tasks()[0].id();
    store->setTaskFolder(id, Url::fromFilePath(folder.string()));
    store->setSelection(SidebarItem::task(id));
    // A task at work brings its screen forward; the person turns to its files.
    window.setComputerTab("files");
    FolderTree* tree = window.folderTree();
    ASSERT_NE(tree, nullptr);
    FolderNode* root = tree->rootNode();
    EXPECT_TRUE(root->isOpen());
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!root->listing() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(root->children().size(), 2u);
    root->children()[1]->activate();
    EXPECT_EQ(previewed, std::vector<Url>{Url::fromFilePath((folder / "notes.txt").string())});

    // A new step reads the open folders again; another selection drops it.
    const int version = tree->version();
    store->steer(id, "Sort the photos");
    EXPECT_EQ(window.folderTree(), tree);
    EXPECT_GT(tree->version(), version);
    store->setSelection(std::nullopt);
    EXPECT_EQ(window.folderTree(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace tovin
