// The computer panel's folder tree and the preview windows it opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

TEST(ScenesTest, AWindowFirstOpensOverTheMainWindowAndInsideTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        const char* name;
        QRect main;
        QSize size;
        QRect expected;
    };
    const Case cases[] = {
        {"centred over the main window", {200, 100, 1000, 680}, {560, 480}, {420, 200, 560, 480}},
        {"kept off the right edge", {800, 100, 600, 600}, {960, 680}, {480, 60, 960, 680}},
        {"kept off the top-left corner", {-300, -200, 600, 400}, {560, 480}, {0, 0, 560, 480}},
        {"no taller than the screen", {200, 100, 1000, 680}, {720, 1040}, {340, 0, 720, 900}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scenes::firstPlace(c.main, c.size, screen), c.expected) << c.name;
    }

    // As the app opens them: the memory window over the main one.
    testing::qtTestApp();
    Scenes scenes;
    scenes.host("main", [] { return new QWidget; });
    scenes.host("memory", [] { return new QWidget; });
    QWidget* main = scenes.open("main");
    const QRect available = main->screen()->availableGeometry();
    ASSERT_GE(available.width(), 800);
    ASSERT_GE(available.height(), 600);
    main->setGeometry(QRect(available.topLeft() + QPoint(150, 100), QSize(500, 400)));
    // On screen where it is now.
    for (int turn = 0; turn < 100 && !main->windowHandle()->isExposed(); ++turn) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_TRUE(main->windowHandle()->isExposed());
    QWidget* memory = scenes.open("memory");
    EXPECT_EQ(memory->size(), QSize(560, 480));
    EXPECT_EQ(memory->frameGeometry().center(), main->frameGeometry().center());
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
