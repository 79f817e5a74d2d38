// The open-in menu against real GIO, over fixture desktop entries and a mimeapps.list in the
// test's own XDG folders (no app installed on the machine is ever listed or started), and the
// result views drawn under Xvfb into the screenshots folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ResultsTestSupport.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Desktop/DesktopApps.h"
#include "TovinPlatform/Desktop/DesktopEntries.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/OpenInMenu.h"
#include "TovinUI/Results/QuickLookPanel.h"
#include "TovinUI/Results/QuickLookView.h"
#include "TovinUI/Results/ResultRow.h"
#include "TovinUI/Results/ResultView.h"
#include "TovinUI/RoutineForm.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The other apps, in the order mimeapps.list adds them (not their names' order).
const std::vector<int> kAddedOrder{7, 3, 11, 1, 9, 5, 12, 2, 10, 4, 8, 6};

std::string appId(int number) {
    return "tovin-fixture-app-" + std::string(number < 10 ? "0" : "") + std::to_string(number) +
           ".desktop";
}

std::string appName(int number) {
    return "Fixture App " + std::string(number < 10 ? "0" : "") + std::to_string(number);
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// The fixture desktop: made once per program, before GIO first reads its folders.
struct FixtureDesktop {
    fs::path home = std::getenv("HOME");
    fs::path records = home / "records";
    std::vector<std::pair<std::string, std::string>> refusals;
    std::mutex mutex;

    FixtureDesktop() {
        // System folders only for the MIME database and the icon themes, never for apps.
        const fs::path system = home / "system-data";
        fs::create_directories(system);
        fs::create_symlink("/usr/share/mime", system / "mime");
        fs::create_symlink("/usr/share/icons", system / "icons");
        setenv("XDG_DATA_DIRS", system.c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (home / "system-config").c_str(), 1);

        fs::create_directories(records);
        const fs::path recorder = home / "record.sh";
        writeFile(recorder,
                  "#!/bin/sh\nout=\"$1\"; shift\nprintf '%s\\n' \"$@\" > \"$out.part\" "
                  "&& mv \"$out.part\" \"$out\"\n");
        fs::permissions(recorder, fs::perms::owner_all);

        const fs::path apps = fs::path(std::getenv("XDG_DATA_HOME")) / "applications";
        const auto entry = [&](const std::string& id, const std::string& name,
                               const std::string& record) {
            writeFile(apps / id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" +
                                     recorder.string() + " " + (records / record).string() +
                                     " %f\nMimeType=text/plain;\nCategories=Utility;TextEditor;\n");
        };
        entry("tovin-fixture-editor.desktop", "Fixture Editor", "editor");
        std::string added = "tovin-fixture-editor.desktop;";
        for (int number : kAddedOrder) {
            entry(appId(number), appName(number), appId(number));
            added += appId(number) + ";";
        }
        writeFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "mimeapps.list",
                  "[Default Applications]\ntext/plain=tovin-fixture-editor.desktop\n"
                  "[Added Associations]\ntext/plain=" +
                      added + "\n");
        ExternalOpen::setRefusalHook([this](std::string_view asked, std::string_view why) {
            std::lock_guard lock(mutex);
            refusals.emplace_back(asked, why);
        });
    }

    // The arguments the fixture app was started with, waiting for them.
    std::optional<std::string> recorded(const std::string& record,
                                        std::chrono::seconds patience = 20s) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(records / record)) {
                std::ifstream in(records / record);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
};

FixtureDesktop& fixtureDesktop() {
    static FixtureDesktop* desktop = new FixtureDesktop;
    return *desktop;
}

fs::path textFile(const std::string& name, const std::string& text = "Quarterly numbers\n") {
    const fs::path path = fs::path(std::getenv("HOME")) / "files" / name;
    writeFile(path, text);
    return path;
}

std::vector<std::string> entryTexts(QMenu* menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu->actions()) {
        texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
    }
    return texts;
}

TEST(OpenInMenu, ListsTheDefaultAndEightOtherAppsInTheDesktopsOrder) {
    fixtureDesktop();
    testing::qtTestApp();
    const fs::path notes = textFile("notes.txt");
    const auto fallback = DesktopApps::defaultApp(notes);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->id, "tovin-fixture-editor.desktop");

    // The registry of desktop entries gives the same answer.
    EXPECT_EQ(DesktopEntries::defaultApp("text/plain"), "tovin-fixture-editor");

    OpenInMenu withPreview(Url::fromFilePath(notes.string()), [] {});
    EXPECT_EQ(withPreview.text().toStdString(), "Open in Fixture Editor");
    withPreview.rebuildMenu();
    std::vector<std::string> expected{"Preview", "---"};
    for (std::size_t i = 0; i < 8; ++i) {
        expected.push_back(appName(kAddedOrder[i]));
    }
    expected.insert(expected.end(), {"---", "Show in Folder"});
    EXPECT_EQ(entryTexts(withPreview.entries()), expected);

    OpenInMenu plain(Url::fromFilePath(notes.string()));
    plain.rebuildMenu();
    expected.erase(expected.begin(), expected.begin() + 2);
    EXPECT_EQ(entryTexts(plain.entries()), expected);
}

TEST(OpenInMenu, NoAppForTheTypeReadsOpen) {
    fixtureDesktop();
    testing::qtTestApp();
    const fs::path blob = textFile("blob.tovinunknown", std::string("\x01\x02\x03\x00\xff", 5));
    OpenInMenu menu(Url::fromFilePath(blob.string()));
    EXPECT_EQ(menu.text().toStdString(), "Open");
    menu.rebuildMenu();
    EXPECT_EQ(entryTexts(menu.entries()), (std::vector<std::string>{"---", "Show in Folder"}));
}

TEST(OpenInMenu, ChoosingAnAppStartsItWithTheFile) {
    FixtureDesktop& desktop = fixtureDesktop();
    testing::qtTestApp();
    const fs::path report = textFile("report.txt");
    OpenInMenu menu(Url::fromFilePath(report.string()));
    menu.rebuildMenu();
    QAction* first = menu.entries()->actions().front();
    ASSERT_EQ(first->text().toStdString(), appName(kAddedOrder[0]));
    first->trigger();
    EXPECT_EQ(desktop.recorded(appId(kAddedOrder[0])), report.string() + "\n");
}

TEST(OpenInMenu, AProgramIsNeverHandedToAnApp) {
    FixtureDesktop& desktop = fixtureDesktop();
    const fs::path program = textFile("run-me.txt", "#!/bin/sh\ntouch owned\n");
    fs::permissions(program, fs::perms::owner_all);
    EXPECT_TRUE(DesktopApps::launch(appId(kAddedOrder[1]), program));
    EXPECT_EQ(desktop.recorded(appId(kAddedOrder[1]), 2s), std::nullopt);
    std::lock_guard lock(desktop.mutex);
    ASSERT_FALSE(desktop.refusals.empty());
    EXPECT_EQ(desktop.refusals.back().first, program.string());
}

// The screenshots, written for a reviewer to open.
QString screenshotFolder() {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

void saveShot(QWidget& widget, const char* name) {
    widget.show();
    testing::runEventsUntil([] { return false; }, 300ms);
    const QString path = screenshotFolder() + QLatin1Char('/') + QLatin1String(name);
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

struct Gallery {
    Gallery() {
        fixtureDesktop();
        testing::qtTestApp(false);
        testing::useFixedAppearance(Appearance{.reduceMotion = true});
        QPalette palette;
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        palette.setColor(QPalette::Base, qColor(Palette::screenBackground()));
        for (const QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(role, qColor(Palette::primaryText()));
        }
        QApplication::setPalette(palette);
    }

    static fs::path png() {
        const fs::path path = fs::path(std::getenv("HOME")) / "files" / "chart.png";
        QImage image(1200, 600, QImage::Format_RGB32);
        image.fill(QColor(40, 110, 160));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.setFont(QFont(QStringLiteral("Sans"), 60));
        painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Sales by month"));
        painter.end();
        fs::create_directories(path.parent_path());
        image.save(QString::fromStdString(path.string()));
        return path;
    }

    static fs::path pdf() {
        const fs::path path = fs::path(std::getenv("HOME")) / "files" / "Report.pdf";
        QPdfWriter writer(QString::fromStdString(path.string()));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 28));
        painter.drawText(QRect(0, 0, writer.width(), 1200), Qt::AlignCenter,
                         QStringLiteral("Quarterly Report"));
        painter.setFont(QFont(QStringLiteral("Sans"), 12));
        painter.drawText(QRect(0, 1400, writer.width(), 4000), Qt::AlignHCenter | Qt::TextWordWrap,
                         QStringLiteral("Revenue grew in every region.\nCosts fell."));
        return path;
    }

    ResultView* view(const std::string& summary, bool withFiles) {
        ResultView::Content content;
        content.summary = summary;
        content.request = "Summarise last quarter's sales into a report";
        content.suggestedSchedule = Schedule::monthly;
        const std::string page = "https://example.com/sales";
        if (withFiles) {
            content.results = {
                TaskResult{Uuid::random(), TaskResult::Kind::file, "chart.png",
                           Url::fromFilePath(png().string())},
                TaskResult{Uuid::random(), TaskResult::Kind::file, "Report.pdf",
                           Url::fromFilePath(pdf().string())},
                TaskResult{Uuid::random(), TaskResult::Kind::folder, "files",
                           Url::fromFilePath(std::string(std::getenv("HOME")) + "/files/")},
                TaskResult{Uuid::random(), TaskResult::Kind::link, "Sales dashboard",
                           Url::parse(page)},
            };
            content.reloadPage = Url::parse(page);
        }
        content.saving = new QPushButton(QStringLiteral("Save Files\u2026"));
        ResultView::Actions actions;
        actions.onSaveSkill = [] {};
        auto* shown = new ResultView(std::move(content), std::move(actions));
        shown->setAutoFillBackground(true);
        shown->setContentsMargins(24, 24, 24, 24);
        shown->resize(720, shown->sizeHint().height());
        return shown;
    }
};

TEST(ResultsGallery, Screenshots) {
    Gallery gallery;
    std::unique_ptr<ResultView> shortView(
        gallery.view("Made the **quarterly report** and its chart in `~/files`", true));
    ASSERT_TRUE(testing::runEventsUntil([&] {
        return std::all_of(shortView->previews().begin(), shortView->previews().end(),
                           [](InlinePreview* preview) { return !preview->loading(); });
    }));
    shortView->resize(720, shortView->sizeHint().height() + 48);
    saveShot(*shortView, "results-view-short.png");

    std::unique_ptr<ResultView> longView(gallery.view(
        "I read the three sales exports, merged them by region and month, and wrote a report "
        "that compares this quarter with the last one.\n\n- Revenue grew **12%**\n- Costs fell "
        "in two regions",
        false));
    saveShot(*longView, "results-view-long.png");
    longView->scheduleButton()->click();
    longView->resize(720, longView->sizeHint().height() + 48);
    saveShot(*longView, "results-schedule-sheet.png");

    // With motion: the sheet's first frames as it fades in, and once it has.
    testing::useFixedAppearance(Appearance{.reduceMotion = false});
    std::unique_ptr<ResultView> fading(gallery.view("Made the quarterly report", false));
    fading->resize(720, fading->sizeHint().height() + 260);
    fading->show();
    QApplication::processEvents();
    fading->scheduleButton()->click();
    testing::runEventsUntil([] { return false; }, 60ms);
    EXPECT_TRUE(fading->grab().save(screenshotFolder() + "/results-schedule-sheet-fading.png"));
    QWidget* sheetShown = fading->scheduleSheet();
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return sheetShown->isVisible(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(fading->grab().save(screenshotFolder() + "/results-schedule-sheet-shown.png"));
    testing::useFixedAppearance(Appearance{.reduceMotion = true});

    const fs::path markdown =
        textFile("plan.md",
                 "# Plan\n\nA short plan for **next week**.\n\n## Steps\n- Gather the numbers\n"
                 "- Write the `summary`\n### Notes\nKeep it short.\n");
    MarkdownPreview sheet(Url::fromFilePath(markdown.string()));
    ASSERT_TRUE(testing::runEventsUntil([&] { return sheet.loaded(); }));
    saveShot(sheet, "results-markdown-sheet.png");

    QuickLookPanel* panel = QuickLookPanel::present(
        Url::fromFilePath(textFile("numbers.txt",
                                   "Region  Q1  Q2\nNorth  120  135\nSouth  98  "
                                   "110\n")
                              .string()),
        {}, nullptr);
    ASSERT_TRUE(testing::runEventsUntil(
        [&] { return panel->view()->state() == QuickLookView::State::shown; }));
    saveShot(*panel, "results-quicklook-text.png");
    panel->close();

    // The preview window's content, at the window's size, on the report.
    QuickLookView window;
    window.resize(1100, 780);
    window.show();
    window.setFile(Url::fromFilePath(Gallery::pdf().string()));
    ASSERT_TRUE(
        testing::runEventsUntil([&] { return window.state() == QuickLookView::State::shown; }));
    saveShot(window, "results-preview-window-pdf.png");

    OpenInMenu menu(Url::fromFilePath(textFile("notes.txt").string()), [] {});
    menu.show();
    menu.rebuildMenu();
    menu.entries()->popup(menu.mapToGlobal(QPoint(0, menu.height())));
    testing::runEventsUntil([] { return false; }, 300ms);
    EXPECT_TRUE(menu.entries()->grab().save(screenshotFolder() + "/results-open-in-menu.png"));
    menu.entries()->hide();
}

}  // namespace
}  // namespace tovin
