#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/OpenInMenu.h"
#include "TovinUI/Results/QuickLookPanel.h"
#include "TovinUI/Results/ResultRow.h"

namespace tovin {
namespace {

struct RowFixture {
    RowFixture() {
        testing::qtTestApp();
        testing::useFixedAppearance();
    }

    std::unique_ptr<ResultRow> make(TaskResult::Kind kind, std::optional<Url> location,
                                    std::string title = "Item") {
        ResultRow::Actions actions;
        actions.onOpen = [this](const TaskResult& result) { opened.push_back(result); };
        actions.openPreview = [this](const Url& file) { previewed.push_back(file); };
        return std::make_unique<ResultRow>(
            TaskResult{Uuid::random(), kind, std::move(title), std::move(location)},
            std::move(actions));
    }

    Url file(const std::string& name) {
        std::ofstream(dir / name) << "# Notes\n";
        return Url::fromFilePath((dir / name).string());
    }

    // Sends Space to the row (or one of its controls); whether it was taken there, not passed
    // on to the row's parent.
    static bool pressSpace(QWidget& target) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
        press.setAccepted(false);
        return QApplication::sendEvent(&target, &press) && press.isAccepted();
    }

    test::TempDir dir;
    std::vector<TaskResult> opened;
    std::vector<Url> previewed;
};

TEST(ResultRow, ClickOpensMarkdownInTheSheetAndOtherFilesInThePreviewWindow) {
    RowFixture fixture;
    for (const char* name : {"report.MD", "notes.markdown"}) {
        auto row = fixture.make(TaskResult::Kind::file, fixture.file(name));
        row->mainButton()->click();
        ASSERT_NE(row->sheet(), nullptr) << name;
        EXPECT_EQ(row->sheet()->url(), fixture.file(name));
        row->sheet()->close();
    }
    const Url csv = fixture.file("data.csv");
    auto row = fixture.make(TaskResult::Kind::file, csv);
    row->mainButton()->click();
    EXPECT_EQ(fixture.previewed, std::vector<Url>{csv});
    EXPECT_EQ(row->sheet(), nullptr);
    EXPECT_TRUE(fixture.opened.empty());
    EXPECT_NE(dynamic_cast<OpenInMenu*>(row->trailingControl()), nullptr);
}

TEST(ResultRow, SpacePreviewsItemsOnDiskAndPassesOnOtherwise) {
    RowFixture fixture;
    auto folder = fixture.make(TaskResult::Kind::folder,
                               Url::fromFilePath(fixture.dir.path().string() + "/"));
    EXPECT_TRUE(RowFixture::pressSpace(*folder));
    ASSERT_NE(folder->panel(), nullptr);
    folder->panel()->close();

    auto markdown = fixture.make(TaskResult::Kind::file, fixture.file("plan.md"));
    EXPECT_TRUE(RowFixture::pressSpace(*markdown->trailingControl()));
    EXPECT_NE(markdown->sheet(), nullptr);
    EXPECT_EQ(markdown->panel(), nullptr);
    markdown->sheet()->close();

    auto link = fixture.make(TaskResult::Kind::link, Url::parse("https://example.com/"));
    EXPECT_FALSE(RowFixture::pressSpace(*link));
    EXPECT_EQ(link->panel(), nullptr);
}

TEST(ResultRow, WebFileActsAsLinkAndDragsItsAddress) {
    RowFixture fixture;
    auto row = fixture.make(TaskResult::Kind::file, Url::parse("https://example.com/a.csv"));
    row->mainButton()->click();
    ASSERT_EQ(fixture.opened.size(), 1u);
    EXPECT_EQ(row->trailingControl(), nullptr);
    EXPECT_EQ(row->mainButton()->toolTip().toStdString(), "Open");
    std::unique_ptr<QMimeData> data(row->makeDragData());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->urls(), QList<QUrl>{QUrl("https://example.com/a.csv")});
}

TEST(ResultRow, NoteWithoutLocation) {
    RowFixture fixture;
    auto row = fixture.make(TaskResult::Kind::note, std::nullopt, "Call the bank");
    EXPECT_EQ(row->makeDragData(), nullptr);
    std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), "Open");
    menu->actions()[0]->trigger();
    EXPECT_EQ(fixture.opened.size(), 1u);
    EXPECT_EQ(row->mainButton()->accessibleDescription().toStdString(), "Opens Call the bank");
}

TEST(ResultRow, FolderOffersShowInFolderAndFullMenu) {
    RowFixture fixture;
    auto row = fixture.make(TaskResult::Kind::folder,
                            Url::fromFilePath(fixture.dir.path().string() + "/"));
    auto* reveal = qobject_cast<QAbstractButton*>(row->trailingControl());
    ASSERT_NE(reveal, nullptr);
    EXPECT_EQ(reveal->text().toStdString(), "Show in Folder");
    std::unique_ptr<QMenu> menu(row->makeContextMenu(nullptr));
    std::vector<std::string> entries;
    for (QAction* action : menu->actions()) {
        entries.push_back(action->text().toStdString());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"Open", "Preview", "Show in Folder"}));
    row->mainButton()->click();
    EXPECT_EQ(fixture.opened.size(), 1u);
}

}  // namespace
}  // namespace tovin
