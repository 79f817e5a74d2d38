// The preview window and the inline web page on the test display, with the real web engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Support/LoopbackServer.h"
#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/Preview/PreviewWindow.h"
#include "TovinApp/Preview/WebEngine.h"
#include "TovinApp/Preview/WebPreview.h"
#include "TovinApp/Preview/WebPreviewSection.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinApp/TaskDetailView/TaskPageFixture.h"
#include "TovinCore/Task/ResultSaving.h"
#include "TovinUI/QtTestApp.h"

// The web engine's own Chromium frees some objects with a size other than the one it allocated
// them with (a sized delete through a base class); that is its code, not ours, and it would end
// the program at the first page closed.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace tovin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The test display's application, with the web engine loaded from the build as the program
// loads it.
QApplication& previewApp() {
    static const bool chosen = [] {
        WebEngine::useLibrary(TOVIN_WEB_ENGINE_LIBRARY);
        return true;
    }();
    (void)chosen;
    return testing::qtTestApp(false);
}

// Lets the event loop run until `done` holds; false when `limit` passed first.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// What the X server shows of `widget` now.
QImage onScreen(QWidget* widget) {
    const QPoint at = widget->mapToGlobal(QPoint(0, 0));
    return widget->screen()
        ->grabWindow(0, at.x(), at.y(), widget->width(), widget->height())
        .toImage();
}

void writePicture(const fs::path& file, QColor colour) {
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
}

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 30 && std::abs(a.green() - b.green()) < 30 &&
           std::abs(a.blue() - b.blue()) < 30;
}

// What the X server shows of `widget` once it has drawn, saved for a reviewer to open.
void saveShot(QWidget* widget, const char* name) {
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() > 500; });
    QDir().mkpath(TOVIN_SCREENSHOT_DIR);
    EXPECT_TRUE(onScreen(widget).save(QString(TOVIN_SCREENSHOT_DIR) + "/" + name + ".png"));
}

TEST(PreviewIntegrationTest, APageSeesOnlyItsOwnFolderAndNeverTheNetwork) {
    previewApp();
    test::TempDir folder;
    test::LoopbackServer server;
    server.reply("GET", "/pixel.png", test::LoopbackReply::text("nothing"));
    fs::create_directories(folder / "site");
    fs::create_directories(folder / "other");
    writePicture(folder / "site" / "red.png", Qt::red);
    writePicture(folder / "other" / "blue.png", Qt::blue);
    const fs::path page = folder / "site" / "REPORT.HTML";
    std::ofstream(page) << "<html><body style='margin:0;background:#fff'>"
                           "<img src='red.png' style='position:absolute;left:0;top:0;"
                           "width:120px;height:120px'>"
                           "<img src='../other/blue.png' style='position:absolute;left:160px;"
                           "top:0;width:120px;height:120px'>"
                           "<img src='"
                        << server.url("/pixel.png")
                        << "' style='position:absolute;left:320px;top:0;width:120px;"
                           "height:120px'>"
                           "<p style='position:absolute;top:160px;left:10px;font:20px sans-serif'>"
                           "Quarterly report</p></body></html>";

    PreviewWindow window(Url::fromFilePath(page.string()));
    ASSERT_EQ(window.content(), PreviewWindow::Content::web);
    EXPECT_EQ(window.windowTitle(), "REPORT.HTML");
    window.resize(1100, 780);
    window.show();
    WebPreview* web = window.webPreview();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(waitUntil([&] { return web->finished() >= 1; }));

    // The picture beside the page shows, as the X server draws it.
    QImage shot;
    const bool red = waitUntil([&] {
        shot = onScreen(web);
        return near(shot.pixelColor(60, 60), Qt::red);
    });
    saveShot(&window, "preview-web-page");
    EXPECT_TRUE(red) << "the page's own picture did not show";
    // The one in the sibling folder does not, and the loopback server is never asked.
    EXPECT_FALSE(near(shot.pixelColor(220, 60), Qt::blue));

    // The page sending itself elsewhere stays where it is: to the network, or to a file of the
    // computer's.
    const QUrl shown = web->view()->url();
    for (const std::string& away : {server.url("/away"), std::string("file:///etc/hostname")}) {
        web->view()->page()->runJavaScript(
            QString::fromStdString("location.href = '" + away + "';"));
        QElapsedTimer timer;
        timer.start();
        waitUntil([&] { return timer.elapsed() > 1500; });
        EXPECT_EQ(web->view()->url(), shown) << away;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(PreviewIntegrationTest, EachKindOfFileHasItsView) {
    previewApp();
    test::TempDir folder;
    std::ofstream(folder / "page.xhtml") << "<html xmlns='http://www.w3.org/1999/xhtml'/>";
    fs::copy_file(fs::path(TOVIN_OFFICE_FIXTURES) / "five-pages.pdf", folder / "five.pdf");

    PreviewWindow xhtml(Url::fromFilePath((folder / "page.xhtml").string()));
    EXPECT_EQ(xhtml.content(), PreviewWindow::Content::quickLook);
    ASSERT_NE(xhtml.quickLook(), nullptr);
    EXPECT_EQ(xhtml.webPreview(), nullptr);
    EXPECT_EQ(xhtml.reloadAction(), nullptr);  // no reload outside the web view
    ASSERT_NE(xhtml.openAction(), nullptr);
    EXPECT_EQ(xhtml.openAction()->text(), "Open");

    PreviewWindow address(Url::parse("https://example.com/REPORT.HTML"));
    EXPECT_EQ(address.content(), PreviewWindow::Content::missing);
    auto* title = address.findChild<QLabel*>("missingTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "File not found");
    EXPECT_EQ(address.toolBar(), nullptr);
    testing::savePicture(address, TOVIN_SCREENSHOT_DIR, "preview-missing", 1100, 780);

    // A PDF's first page is drawn.
    PreviewWindow pdf(Url::fromFilePath((folder / "five.pdf").string()));
    pdf.resize(1100, 780);
    pdf.show();
    ASSERT_TRUE(waitUntil([&] { return pdf.quickLook()->state() == QuickLookView::State::shown; }));
    EXPECT_EQ(pdf.quickLook()->kind(), QuickLookView::Kind::pdf);
    ASSERT_GE(pdf.quickLook()->pageCount(), 1);
    EXPECT_FALSE(pdf.quickLook()->pages().front().isNull());
    saveShot(&pdf, "preview-pdf");
}

TEST(PreviewIntegrationTest, AFifoNamedLikeAPdfShowsItsCardAndTheWindowStaysResponsive) {
    previewApp();
    test::TempDir folder;
    const fs::path fifo = folder / "x.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    PreviewWindow window(Url::fromFilePath(fifo.string()));
    window.resize(1100, 780);
    window.show();
    ASSERT_EQ(window.content(), PreviewWindow::Content::quickLook);
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(
        waitUntil([&] { return window.quickLook()->state() == QuickLookView::State::shown; }, 10s));
    EXPECT_EQ(window.quickLook()->kind(), QuickLookView::Kind::info);
    EXPECT_EQ(window.quickLook()->info().name, "x.pdf");
    EXPECT_LT(timer.elapsed(), 10'000);
}

TEST(PreviewIntegrationTest, AWordDocumentIsPreviewedThroughLibreOffice) {
    previewApp();
    const QuickLookView::Converter converter = PreviewWindow::officeConverter();
    if (!converter.toPdf) {
        GTEST_SKIP() << "LibreOffice is not installed";
    }
    test::TempDir folder;
    fs::copy_file(fs::path(TOVIN_OFFICE_FIXTURES) / "report.docx", folder / "report.docx");
    PreviewWindow window(Url::fromFilePath((folder / "report.docx").string()), converter);
    window.resize(1100, 780);
    window.show();
    ASSERT_TRUE(waitUntil(
        [&] { return window.quickLook()->state() == QuickLookView::State::shown; }, 150s));
    EXPECT_EQ(window.quickLook()->kind(), QuickLookView::Kind::converted);
    EXPECT_GE(window.quickLook()->pageCount(), 1);
    saveShot(&window, "preview-docx");
}

// The page's text as the web engine has it now.
QString pageText(WebPreview* web) {
    QString text;
    bool done = false;
    web->view()->page()->runJavaScript("document.body.innerText", [&](const QVariant& value) {
        text = value.toString();
        done = true;
    });
    waitUntil([&] { return done; }, 10s);
    return text;
}

TEST(PreviewIntegrationTest, TheSectionReloadsWhenTheFileChangesAndOnlyThen) {
    previewApp();
    test::TempDir folder;
    const fs::path page = folder / "page.html";
    std::ofstream(page) << "<p>first</p>";
    auto main = std::make_shared<test::ManualExecutor>();
    WebPreviewSection section(Url::fromFilePath(page.string()), 0, main);
    section.resize(900, WebPreviewSection::pageHeight);
    section.show();
    WebPreview* web = section.preview();
    ASSERT_TRUE(waitUntil([&] { return web->finished() >= 1; }));
    EXPECT_TRUE(section.watching());
    EXPECT_EQ(web->loads(), 1);
    saveShot(&section, "preview-section");

    // Seconds pass without a change, and the page is drawn again: nothing reloads.
    main->advance(3s);
    section.setReload(0);
    EXPECT_EQ(web->loads(), 1);

    // The file is rewritten: the next look reloads it, once.
    std::ofstream(page) << "<p>second</p>";
    fs::last_write_time(page, fs::last_write_time(page) + 5s);
    main->advance(1s);
    EXPECT_EQ(web->loads(), 2);
    ASSERT_TRUE(waitUntil([&] { return web->finished() >= 2; }));
    EXPECT_EQ(pageText(web).trimmed(), "second");
    main->advance(3s);
    EXPECT_EQ(web->loads(), 2);

    // The container's reload reloads it without a change; hidden, it is not looked at.
    section.setReload(1);
    EXPECT_EQ(web->loads(), 3);
    section.hide();
    EXPECT_FALSE(section.watching());
    fs::last_write_time(page, fs::last_write_time(page) + 5s);
    main->advance(3s);
    EXPECT_EQ(web->loads(), 3);
    // Shown again, it looks at once and catches up with the change it missed.
    section.show();
    EXPECT_EQ(web->loads(), 4);
}

TEST(PreviewIntegrationTest, CtrlRReloadsTheWindowsPage) {
    previewApp();
    test::TempDir folder;
    const fs::path page = folder / "index.html";
    std::ofstream(page) << "<p>one</p>";
    PreviewWindow window(Url::fromFilePath(page.string()));
    window.resize(1100, 780);
    window.show();
    window.activateWindow();
    WebPreview* web = window.webPreview();
    ASSERT_TRUE(waitUntil([&] { return web->finished() >= 1 && window.isActiveWindow(); }));
    std::ofstream(page) << "<p>two</p>";
    // The window's own page does not follow the file by itself.
    EXPECT_EQ(web->loads(), 1);

    ASSERT_TRUE(qt_sendShortcutOverrideEvent(&window, 0, Qt::Key_R, Qt::ControlModifier));
    EXPECT_EQ(window.reloadCount(), 1);
    EXPECT_EQ(web->loads(), 2);
    ASSERT_TRUE(waitUntil([&] { return web->finished() >= 2; }));
    EXPECT_EQ(pageText(web).trimmed(), "two");
}

TEST(PreviewIntegrationTest, AFinishedTaskShowsItsPageUnderItsResults) {
    previewApp();
    test::PageFixture page{std::vector<TovinTask>{}};
    const fs::path own = ResultSaving::tasksFolder() / "5E6F7A8B" / "Task";
    fs::create_directories(own);
    writePicture(own / "chart.png", QColor(40, 120, 220));
    std::ofstream(own / "REPORT.HTML")
        << "<html><head><meta charset='utf-8'></head><body style='font:16px "
           "sans-serif;margin:24px'><h1>Electricity, March</h1>"
           "<p>The bill came to 84.20 €, 12% less than February.</p>"
           "<img src='chart.png' style='width:200px;height:80px'></body></html>";
    std::ofstream(own / "bill.pdf") << "%PDF-1.4";
    TovinTask task = test::pageTask(TaskState::done);
    task.results = {
        TaskResult{Uuid::random(), TaskResult::Kind::file, "REPORT.HTML",
                   Url::fromFilePath((own / "REPORT.HTML").string())},
        TaskResult{Uuid::random(), TaskResult::Kind::file, "bill.pdf",
                   Url::fromFilePath((own / "bill.pdf").string())},
    };
    WebPreviewSection* section = nullptr;
    FinishedTaskBlock::Wiring wiring;
    wiring.saving = SaveResults::Services::standard(page.main);
    wiring.pageSection = [&](const Url& url, int reload) {
        section = new WebPreviewSection(url, reload, page.main);
        return section;
    };
    FinishedTaskBlock block(task, *page.store, std::move(wiring));
    ASSERT_NE(section, nullptr);
    ASSERT_NE(block.savingRow(), nullptr);
    EXPECT_EQ(block.savingRow()->saveButton()->text(), "Save 2 Files to…");
    block.resize(900, block.sizeHint().height());
    block.show();
    ASSERT_TRUE(waitUntil([&] { return section->preview()->finished() >= 1; }));
    EXPECT_EQ(section->height(), WebPreviewSection::pageHeight);
    saveShot(&block, "finished-task-block");

    // The card's reload loads the page again.
    block.reloadPage();
    EXPECT_EQ(section->preview()->loads(), 2);
}

}  // namespace
}  // namespace tovin
