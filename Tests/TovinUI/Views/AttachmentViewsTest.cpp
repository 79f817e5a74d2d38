#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "Support/TempDir.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/Input/AttachmentChips.h"
#include "TovinUI/Input/FileIcon.h"
#include "TovinUI/Input/MentionList.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

QToolButton* removeButtonOf(AttachmentChips& chips, const std::string& name) {
    for (QToolButton* button : chips.findChildren<QToolButton*>()) {
        if (button->accessibleName().toStdString() == "Remove " + name && !button->isHidden()) {
            return button;
        }
    }
    return nullptr;
}

TEST(AttachmentChipsTest, ChipsFollowTheCallersListAndRemoveEveryCopyOfAFile) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    QWidget window;
    std::vector<std::vector<Url>> changes;
    auto* chips = new AttachmentChips(
        [&](const std::vector<Url>& items) { changes.push_back(items); }, &window);
    window.show();
    EXPECT_FALSE(chips->isVisibleTo(&window)) << "an empty list shows nothing";

    const Url report = Url::fromFilePath("/srv/data/report.pdf");
    const Url notes = Url::fromFilePath("/srv/data/notes and plans.txt");
    chips->setItems({report, notes, report});
    EXPECT_TRUE(chips->isVisibleTo(&window));
    EXPECT_EQ(chips->accessibleName(), "Attached: report.pdf, notes and plans.txt, report.pdf");

    QToolButton* remove = removeButtonOf(*chips, "report.pdf");
    ASSERT_NE(remove, nullptr);
    remove->click();
    QApplication::processEvents();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], std::vector<Url>{notes});
    EXPECT_EQ(chips->items(), std::vector<Url>{notes});

    chips->remove(notes);
    EXPECT_TRUE(changes.back().empty());
    EXPECT_FALSE(chips->isVisibleTo(&window)) << "the last one gone, the row goes";
}

TEST(AttachmentChipsTest, ALongRowScrollsAndNamesEveryFileAndTheHelpShortensOnlyTheHome) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    std::vector<Url> many;
    for (int i = 0; i < 12; ++i) {
        many.push_back(
            Url::fromFilePath("/srv/a very long file name number " + std::to_string(i) + ".pdf"));
    }
    QWidget window;
    auto* chips = new AttachmentChips(nullptr, &window);
    chips->setItems(many);
    chips->setGeometry(0, 0, 300, chips->sizeHint().height());
    window.show();
    QApplication::processEvents();
    EXPECT_GT(chips->widget()->width(), 300);
    EXPECT_TRUE(chips->accessibleName().endsWith("number 11.pdf"));

    const std::string home = AppPaths::current().home().string();
    EXPECT_EQ(AttachmentChips::help(Url::fromFilePath(home + "/Documents/a.pdf")),
              "~/Documents/a.pdf");
    EXPECT_EQ(AttachmentChips::help(Url::fromFilePath(home + "x/a.pdf")), home + "x/a.pdf");
    EXPECT_EQ(AttachmentChips::help(Url::fromFilePath("/srv/a.pdf")), "/srv/a.pdf");
}

TEST(FileIconTest, FoldersAndFileTypesTakeTheirThemeIconOncePerPath) {
    testing::qtTestApp();
    test::TempDir dir;
    std::filesystem::create_directory(dir / "Reports");
    std::ofstream(dir / "notes.txt") << "notes";
    EXPECT_EQ(FileIcon::icon(Url::fromFilePath((dir / "Reports").string())).name(), "folder");
    EXPECT_EQ(FileIcon::icon(Url::fromFilePath("/nowhere/Plans/")).name(), "folder");
    const QIcon text = FileIcon::icon((dir / "notes.txt").string());
    EXPECT_EQ(text.name(), "text-x-generic");
    EXPECT_FALSE(FileIcon::icon("/nowhere/file.with-no-known-type").isNull());

    // Cached by path: a later change of the file's kind does not change its icon.
    std::filesystem::remove(dir / "notes.txt");
    std::filesystem::create_directory(dir / "notes.txt");
    EXPECT_EQ(FileIcon::icon((dir / "notes.txt").string()).cacheKey(), text.cacheKey());
}

TEST(MentionListTest, TitlesFollowThePhaseAndTheSpinnerOnlySearches) {
    struct Case {
        MentionPhase phase;
        bool results;
        const char* title;
    };
    const char* hint = "Files · ↑↓ to choose, Return to add";
    const Case cases[] = {
        {MentionPhase::searching(""), false, "Finding recent files…"},
        {MentionPhase::searching("rep"), false, "Searching for “rep”…"},
        {MentionPhase::searching("rep"), true, hint},
        {MentionPhase::empty(""), false, "No recent files. Type a name after @"},
        {MentionPhase::empty("rep"), false, "No files match “rep”"},
        {MentionPhase::empty("rep"), true, "No files match “rep”"},
        {MentionPhase::idle(), false, hint},
        {MentionPhase::done(), true, hint},
    };
    testing::qtTestApp();
    testing::useFixedAppearance();
    MentionList list([](const Url&) {});
    for (const Case& c : cases) {
        EXPECT_EQ(mentionTitle(c.phase, c.results), c.title);
        list.set(
            c.results ? std::vector<Url>{Url::fromFilePath("/srv/rep.md")} : std::vector<Url>{},
            c.phase, 0);
        EXPECT_EQ(list.title().toStdString(), c.title);
        EXPECT_EQ(list.showsSpinner(), c.phase.kind == MentionPhase::Kind::searching);
    }
}

TEST(MentionListTest, OneRowIsHighlightedAndAClickAnywhereInARowPicksIt) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    std::vector<Url> picked;
    MentionList list([&](const Url& file) { picked.push_back(file); });
    const std::vector<Url> files{Url::fromFilePath("/srv/one.txt"),
                                 Url::fromFilePath("/srv/two.txt"),
                                 Url::fromFilePath("/srv/three.txt")};
    list.resize(400, 200);
    list.set(files, MentionPhase::done(), 1);
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(list.highlighted(), 1);
    EXPECT_EQ(list.accessibleName(), "Matching files");
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(list.row(1));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(list.row(0))->state().selected);

    for (const int outside : {-1, 3}) {
        list.set(files, MentionPhase::done(), outside);
        EXPECT_EQ(list.highlighted(), -1);
        EXPECT_EQ(list.title().toStdString(), "Files · ↑↓ to choose, Return to add");
    }

    QApplication::processEvents();
    QAbstractButton* second = list.row(1);
    const QPoint farRight(second->width() - 3, second->height() / 2);
    QMouseEvent down(QEvent::MouseButtonPress, farRight, second->mapToGlobal(farRight),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, farRight, second->mapToGlobal(farRight),
                   Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(second, &down);
    QApplication::sendEvent(second, &up);
    EXPECT_EQ(picked, std::vector<Url>{files[1]});
    EXPECT_GT(farRight.x(), 300);
}

TEST(MentionListTest, TheFolderLineKeepsItsSlashAndShortensOnlyALeadingHome) {
    struct Case {
        const char* path;
        const char* line;
    };
    const Case cases[] = {
        {"/u/an/report.pdf", "~/"},
        {"/u/an/Documents/report.pdf", "~/Documents/"},
        {"/u/an/Documents/Plans/", "~/Documents/"},
        {"/u/anna/x.txt", "/u/anna/"},
        {"/data/u/an/x.txt", "/data/u/an/"},
        {"/srv/x.txt", "/srv/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mentionFolderLine(Url::fromFilePath(c.path), "/u/an"), c.line) << c.path;
    }
}

}  // namespace
}  // namespace tovin
