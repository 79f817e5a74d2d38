// Draws the main window on sample data into PNG files for a reviewer to look at:
// build/<preset>/screenshots/.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinApp/Window/HomePage.h"
#include "TovinApp/Window/MainWindow.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextSize.h"

namespace tovin {
namespace {

void saveWindowPicture(QWidget& window, const std::string& name) {
    testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR), "main-" + name, 1000, 680);
}

std::unique_ptr<PrototypeStore> pictureStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

// The lightest grey level `widget` draws, as it is on screen.
int lightestDrawn(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int lightest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            lightest = std::max(lightest, qGray(image.pixel(x, y)));
        }
    }
    return lightest;
}

// In the dark appearance the example cards' symbols are drawn light: the desktop theme's symbolic
// icons are dark whatever the appearance.
TEST(MainWindowIntegrationTest, TheDarkAppearanceDrawsTheExampleCardsSymbolsLight) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{true, true, false});
    const auto store = pictureStore();
    MainWindow window(*store, [](const std::string&) {});
    window.resize(1000, 680);
    window.show();
    QApplication::processEvents();
    int symbols = 0;
    for (const QPushButton* card : window.homePage()->findChildren<QPushButton*>()) {
        if (!card->isVisible() || !card->accessibleName().contains(" example: ")) {
            continue;
        }
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (!label->pixmap().isNull()) {
                ++symbols;
                EXPECT_GT(lightestDrawn(*label), 120) << card->accessibleName().toStdString();
            }
        }
    }
    EXPECT_EQ(symbols, 6);
    testing::useFixedAppearance(Appearance{false, true, false});
}

TEST(MainWindowIntegrationTest, PicturesOfTheMainWindowOnSampleData) {
    testing::qtTestApp(false);
    for (const bool dark : {false, true}) {
        testing::useFixedAppearance(Appearance{dark, true, false});
        const auto store = pictureStore();
        MainWindow window(*store, [](const std::string&) {});
        saveWindowPicture(window, dark ? "home-dark" : "home-light");
        // The home page on a large and on a small screen, its example cards in three and in two
        // columns.
        for (const QSize size : {QSize(1440, 900), QSize(1024, 600)}) {
            testing::savePicture(window, QStringLiteral(TOVIN_SCREENSHOT_DIR),
                                 QStringLiteral("main-home-%1-%2x%3")
                                     .arg(dark ? "dark" : "light")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .toStdString(),
                                 size.width(), size.height());
        }
    }
    testing::useFixedAppearance(Appearance{false, true, false});

    const auto store = pictureStore();
    MainWindow window(*store, [](const std::string&) {});
    store->setSelection(SidebarItem::task(store->tasks()[0].id()));  // needs you
    saveWindowPicture(window, "needs-you-task");
    store->setSelection(std::nullopt);
    window.setSearch("rename");
    saveWindowPicture(window, "search-results");
    window.setSearch("zebra crossing");
    saveWindowPicture(window, "search-no-results");
    window.setSearch("");
    store->setNextSpecialist(store->specialists().others()[0].id);
    saveWindowPicture(window, "scout-chosen");

    // Pinned and archived tasks, a selected row, and one row being renamed.
    const std::vector<TaskEntry> tasks = store->tasks();
    store->setPinned(tasks.at(1).id(), true);
    store->setArchived(tasks.back().id(), true);
    store->setSelection(SidebarItem::task(tasks.at(2).id()));
    window.startRename(tasks.at(0).id());
    saveWindowPicture(window, "sidebar-pinned-renaming");
    window.endRename(tasks.at(0).id(), std::nullopt);

    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    PrototypeStore empty({}, {}, std::move(services));
    MainWindow emptyWindow(empty, [](const std::string&) {});
    saveWindowPicture(emptyWindow, "no-tasks-yet");
}

// The home page's example cards at the default window size, at the default and the largest text
// size, with the set-up warning above them, on every page of examples: each whole (no text cut),
// inside the page and apart from the others.
TEST(MainWindowIntegrationTest, TheHomeExamplesShowWholeAtEveryTextSize) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    for (const double scale : {1.0, TextSize::steps.back()}) {
        TextSize::shared().setScale(scale);
        const auto store = pictureStore();
        MainWindow window(*store, [](const std::string&) {});
        window.homePage()->setSetupProblem(
            [] { return std::optional<std::string>("Set up an assistant first."); });
        saveWindowPicture(window, scale == 1.0 ? "home-default-text" : "home-largest-text");
        HomePage* home = window.homePage();
        for (int page = 1; page <= 5; ++page) {
            const QString dotName = QStringLiteral("Suggestions page %1 of 5").arg(page);
            QPushButton* dot = nullptr;
            for (QPushButton* each : home->findChildren<QPushButton*>()) {
                dot = each->accessibleName() == dotName ? each : dot;
            }
            ASSERT_NE(dot, nullptr);
            dot->click();  // the page's dots are made anew: none is used after this
            // A card's height follows its text's width, which follows the card's: a few turns.
            for (int i = 0; i < 20; ++i) {
                QApplication::processEvents();
            }
            std::vector<QRect> cards;
            for (const QPushButton* card : home->findChildren<QPushButton*>()) {
                if (!card->isVisible() || !card->accessibleName().contains(" example: ")) {
                    continue;
                }
                const QRect shown(card->mapTo(home, QPoint(0, 0)), card->size());
                EXPECT_LE(shown.right(), home->width()) << "cut at the right at " << scale;
                for (const QRect& other : cards) {
                    // Apart: the grid's spacing between them, not touching.
                    EXPECT_FALSE(shown.marginsAdded(QMargins(2, 2, 2, 2)).intersects(other))
                        << "cards touch or overlap at " << scale;
                }
                cards.push_back(shown);
                const QList<QLabel*> labels = card->findChildren<QLabel*>();
                ASSERT_FALSE(labels.isEmpty());
                const QLabel* request = labels.back();
                EXPECT_GE(request->height(), request->heightForWidth(request->width()))
                    << request->text().toStdString() << " cut at " << scale;
                EXPECT_LE(request->geometry().bottom(), card->height()) << scale;
            }
            EXPECT_EQ(cards.size(), 6u) << "page " << page;
            // The greeting above them whole too, however many lines it takes.
            for (const QLabel* label : home->findChildren<QLabel*>()) {
                if (label->isVisible() && label->wordWrap()) {
                    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                        << label->text().toStdString() << " cut at " << scale;
                }
            }
        }
    }
    TextSize::shared().setScale(1.0);
}

// The stand-in task page: step groups, an open command step and the working line.
TEST(MainWindowIntegrationTest, PicturesOfTheTaskTimeline) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, true, false});
    const auto store = pictureStore();
    MainWindow window(*store, [](const std::string&) {});
    for (const TaskEntry& task : store->tasks()) {
        if (task.state == TaskState::running) {
            store->setSelection(SidebarItem::task(task.id()));
            saveWindowPicture(window, "running-task");
        }
        if (task.title == "Rename scans by month") {
            store->setSelection(SidebarItem::task(task.id()));
            saveWindowPicture(window, "done-task-steps");
        }
    }
}

}  // namespace
}  // namespace tovin
