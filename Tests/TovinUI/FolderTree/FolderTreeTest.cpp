#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TovinUI/FolderTree/FolderTree.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// Reads counted by folder, run at once or held until the test lets them run.
struct Recorder {
    std::map<fs::path, int> reads;
    std::vector<std::function<void()>> held;
    bool hold = false;
    std::vector<Url> previews;
    std::vector<fs::path> opened;
    std::vector<fs::path> revealed;

    int total() const {
        int sum = 0;
        for (const auto& [folder, count] : reads) {
            sum += count;
        }
        return sum;
    }
};

FolderTree::Actions recording(const std::shared_ptr<Recorder>& recorder) {
    FolderTree::Actions actions;
    actions.read = [recorder](const fs::path& folder, std::size_t limit) {
        ++recorder->reads[folder];
        return FolderListing::read(folder, limit);
    };
    actions.background = [recorder](std::function<void()> work) {
        if (recorder->hold) {
            recorder->held.push_back(std::move(work));
        } else {
            work();
        }
    };
    actions.preview = [recorder](const Url& file) { recorder->previews.push_back(file); };
    actions.open = [recorder](const fs::path& path) {
        recorder->opened.push_back(path);
        return true;
    };
    actions.reveal = [recorder](const fs::path& path) { recorder->revealed.push_back(path); };
    return actions;
}

// Delivers the results that reads posted back.
void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class FolderTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        testing::useFixedAppearance();
        folder_ = fs::path(std::getenv("HOME")) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
    }

    void TearDown() override {
        recorder_->held.clear();
        fs::remove_all(folder_);
    }

    void file(const fs::path& relative) { std::ofstream(folder_ / relative) << "x"; }

    std::unique_ptr<FolderTree> tree(bool startsOpen = true,
                                     std::optional<std::string> title = std::nullopt) {
        return std::make_unique<FolderTree>(folder_, std::move(title), 1, startsOpen,
                                            recording(recorder_));
    }

    static FolderNode* child(FolderNode* node, const std::string& name) {
        for (FolderNode* each : node->children()) {
            if (each->entry().name() == name) {
                return each;
            }
        }
        return nullptr;
    }

    fs::path folder_;
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(FolderTreeTest, ALargeFolderShowsTwoHundredRowsAndSendsTheRestToTheFileManager) {
    for (int i = 0; i < 250; ++i) {
        file("item " + std::to_string(i) + ".txt");
    }
    auto view = tree();
    FolderNode* root = view->rootNode();
    EXPECT_EQ(root->note(), "Loading…");
    settle();
    EXPECT_EQ(root->children().size(), 200u);
    EXPECT_EQ(root->note(), "");
    ASSERT_FALSE(root->moreButton()->isHidden());
    EXPECT_EQ(root->moreButton()->text(), "50 more in File Manager");
    root->moreButton()->click();
    EXPECT_EQ(recorder_->revealed, std::vector<fs::path>{folder_});

    fs::remove(folder_ / "item 0.txt");
    for (int i = 1; i < 50; ++i) {
        fs::remove(folder_ / ("item " + std::to_string(i) + ".txt"));
    }
    view->setVersion(2);
    settle();
    EXPECT_EQ(root->children().size(), 200u);
    EXPECT_TRUE(root->moreButton()->isHidden());
}

TEST_F(FolderTreeTest, NotesTellAnEmptyAndAnUnreadableFolder) {
    auto view = tree();
    settle();
    EXPECT_EQ(view->rootNode()->note(), "Empty");

    fs::remove_all(folder_);
    view->setVersion(2);
    settle();
    EXPECT_EQ(view->rootNode()->note(), "Can’t read this folder");
    EXPECT_TRUE(view->rootNode()->children().empty());

    fs::create_directories(folder_);
    file("back.txt");
    view->setVersion(3);
    settle();
    EXPECT_EQ(view->rootNode()->note(), "");
    EXPECT_EQ(view->rootNode()->children().size(), 1u);
}

TEST_F(FolderTreeTest, APlainFileRootIsOneRowWithItsTitleAndIsNeverRead) {
    file("report.pdf");
    for (const auto& [title, name] :
         std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::nullopt, "report.pdf"}, {"Quarterly report", "Quarterly report"}}) {
        FolderTree view(folder_ / "report.pdf", title, 1, true, recording(recorder_));
        settle();
        FolderNode* root = view.rootNode();
        EXPECT_EQ(root->name(), name);
        EXPECT_EQ(root->disclosure(), nullptr);
        EXPECT_FALSE(root->isOpen());
        EXPECT_EQ(root->help(), QString::fromStdString(name + " — click to preview"));
        root->activate();
        EXPECT_EQ(recorder_->previews.back(), Url::fromFilePath((folder_ / "report.pdf").string()));
    }
    EXPECT_EQ(recorder_->total(), 0);
}

TEST_F(FolderTreeTest, FoldersAreReadWhenOpenedAndAgainOnEveryReopenOrNewVersion) {
    fs::create_directories(folder_ / "outer" / "inner");
    file("outer/inner/deep.txt");
    auto view = tree(false);
    settle();
    FolderNode* root = view->rootNode();
    EXPECT_EQ(recorder_->total(), 0);

    // Open, close, reopen: two reads, and the old rows stay while the second one runs.
    root->activate();
    settle();
    root->activate();
    recorder_->hold = true;
    root->activate();
    EXPECT_EQ(root->children().size(), 1u);
    recorder_->hold = false;
    for (auto& work : std::exchange(recorder_->held, {})) {
        work();
    }
    settle();
    EXPECT_EQ(recorder_->reads[folder_], 2);

    FolderNode* outer = child(root, "outer");
    ASSERT_NE(outer, nullptr);
    outer->setOpen(true);
    settle();
    FolderNode* inner = child(outer, "inner");
    ASSERT_NE(inner, nullptr);
    inner->setOpen(true);
    settle();
    ASSERT_NE(child(inner, "deep.txt"), nullptr);
    recorder_->reads.clear();

    // A new version re-reads every open folder and keeps open branches open.
    view->setVersion(2);
    settle();
    EXPECT_EQ(recorder_->reads,
              (std::map<fs::path, int>{
                  {folder_, 1}, {folder_ / "outer", 1}, {folder_ / "outer" / "inner", 1}}));
    EXPECT_EQ(child(root, "outer"), outer);
    EXPECT_TRUE(outer->isOpen());

    // With the root closed, nothing is read, not even the branches left open below it.
    recorder_->reads.clear();
    root->setOpen(false);
    view->setVersion(3);
    settle();
    EXPECT_EQ(recorder_->total(), 0);
}

TEST_F(FolderTreeTest,
       AResultReadUnderAnOlderKeyIsDroppedAndALateOneAfterTheTreeIsGoneDoesNothing) {
    file("first.txt");
    recorder_->hold = true;
    auto view = tree();
    FolderNode* root = view->rootNode();
    root->setOpen(false);
    root->setOpen(true);
    ASSERT_EQ(recorder_->held.size(), 2u);
    file("second.txt");
    recorder_->held[1]();
    settle();
    EXPECT_EQ(root->children().size(), 2u);
    fs::remove(folder_ / "second.txt");
    recorder_->held[0]();
    settle();
    EXPECT_EQ(root->children().size(), 2u);

    root->setOpen(false);
    root->setOpen(true);
    auto late = recorder_->held.back();
    view.reset();
    late();
    settle();
}

TEST_F(FolderTreeTest, RowsPreviewOpenRevealAndDragTheirFile) {
    fs::create_directories(folder_ / "photos");
    file("notes.txt");
    auto view = tree();
    settle();
    FolderNode* photos = child(view->rootNode(), "photos");
    FolderNode* notes = child(view->rootNode(), "notes.txt");
    ASSERT_NE(photos, nullptr);
    ASSERT_NE(notes, nullptr);

    EXPECT_EQ(photos->previewButton(), nullptr);
    EXPECT_EQ(photos->openButton()->toolTip(), "Open in File Manager");
    EXPECT_EQ(notes->openButton()->toolTip(), "Open in its app");
    EXPECT_EQ(notes->previewButton()->toolTip(), "Preview in Tovin");
    EXPECT_EQ(photos->help(), "photos");
    EXPECT_EQ(photos->row()->accessibleName(), "Folder photos");
    EXPECT_EQ(notes->row()->accessibleName(), "notes.txt");
    EXPECT_EQ(notes->row()->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_TRUE(notes->openButton()->isHidden());
    notes->setHovering(true);
    EXPECT_FALSE(notes->openButton()->isHidden());
    EXPECT_FALSE(notes->previewButton()->isHidden());
    notes->setHovering(false);
    EXPECT_TRUE(notes->previewButton()->isHidden());

    std::unique_ptr<QMenu> fileMenu(notes->menu());
    std::unique_ptr<QMenu> folderMenu(photos->menu());
    std::vector<QString> fileItems;
    for (QAction* action : fileMenu->actions()) {
        fileItems.push_back(action->text());
    }
    EXPECT_EQ(fileItems, (std::vector<QString>{"Preview", "Open", "Show in Folder"}));
    ASSERT_EQ(folderMenu->actions().size(), 2);
    fileMenu->actions()[0]->trigger();
    fileMenu->actions()[1]->trigger();
    fileMenu->actions()[2]->trigger();
    folderMenu->actions()[0]->trigger();
    EXPECT_EQ(recorder_->previews,
              std::vector<Url>{Url::fromFilePath((folder_ / "notes.txt").string())});
    EXPECT_EQ(recorder_->opened,
              (std::vector<fs::path>{folder_ / "notes.txt", folder_ / "photos"}));
    EXPECT_EQ(recorder_->revealed, std::vector<fs::path>{folder_ / "notes.txt"});

    std::unique_ptr<QMimeData> dragged(notes->dragData());
    ASSERT_TRUE(dragged->hasFormat("text/uri-list"));
    EXPECT_EQ(
        dragged->urls(),
        QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString((folder_ / "notes.txt").string()))});

    // Assistive technology presses a row, or opens it in its app (a folder in the file manager).
    QAccessibleInterface* folderRow = QAccessible::queryAccessibleInterface(photos->row());
    ASSERT_NE(folderRow, nullptr);
    ASSERT_NE(folderRow->actionInterface(), nullptr);
    EXPECT_TRUE(folderRow->actionInterface()->actionNames().contains("Open in its app"));
    folderRow->actionInterface()->doAction("Open in its app");
    EXPECT_EQ(recorder_->opened.back(), folder_ / "photos");
    folderRow->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(photos->isOpen());
    photos->activate();
    EXPECT_FALSE(photos->isOpen());

    photos->activate();
    EXPECT_TRUE(photos->isOpen());
    photos->activate();
    EXPECT_FALSE(photos->isOpen());
}

}  // namespace
}  // namespace tovin
