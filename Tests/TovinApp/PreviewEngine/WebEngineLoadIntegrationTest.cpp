// The web engine as the program has it: not linked in, loaded at the first web page after the
// application started, with no OpenGL context anywhere. (The preview's other tests link the
// engine to reach into its view, which makes Qt set up OpenGL at start.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QScreen>
#include <QThread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Support/TempDir.h"
#include "TovinApp/Preview/PreviewWindow.h"
#include "TovinApp/Preview/WebEngine.h"
#include "TovinApp/Preview/WebPreview.h"
#include "TovinUI/QtTestApp.h"

// The web engine's own Chromium frees some objects with a size other than the one it allocated
// them with (a sized delete through a base class); that is its code, not ours.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

namespace tovin {
namespace {

namespace fs = std::filesystem;

bool engineLoadWaitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 30000) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// Whether a library whose file name holds `part` is mapped into this process.
bool mapped(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::string::size_type slash = line.rfind('/');
        if (slash != std::string::npos && line.find(part, slash) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(WebEngineLoadIntegrationTest, TheEngineLoadsAtTheFirstPageAndDrawsItWithoutOpenGL) {
    testing::qtTestApp(false);
    EXPECT_FALSE(mapped("libQt6WebEngineCore"));
    WebEngine::useLibrary(TOVIN_WEB_ENGINE_LIBRARY);
    test::TempDir folder;
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "red.png").string()), "PNG"));
    const fs::path page = folder / "page.html";
    std::ofstream(page) << "<html><body style='margin:0;background:#fff'><img src='red.png' "
                           "style='position:absolute;left:0;top:0;width:120px;height:120px'>"
                           "</body></html>";

    PreviewWindow window(Url::fromFilePath(page.string()));
    ASSERT_EQ(window.content(), PreviewWindow::Content::web);
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    window.resize(800, 500);
    window.show();
    WebPreview* web = window.webPreview();
    ASSERT_NE(web, nullptr);
    ASSERT_TRUE(engineLoadWaitUntil([&] { return web->finished() >= 1; }));
    const bool red = engineLoadWaitUntil([&] {
        const QPoint at = web->mapToGlobal(QPoint(30, 30));
        const QColor shown =
            web->screen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
        return shown.red() > 220 && shown.green() < 40 && shown.blue() < 40;
    });
    EXPECT_TRUE(red) << "the page's picture did not show";
    // No OpenGL driver came with it (on a computer without a graphics card, Mesa's software
    // renderer and its LLVM, some 50 MB).
    EXPECT_FALSE(mapped("_dri.so"));
    EXPECT_FALSE(mapped("libLLVM"));
}

}  // namespace
}  // namespace tovin
