// The result list's slow parts: decoding a large picture at its shown size, drawing a PDF's first
// page, and building the open-in menu over 50 apps (real GIO over fixture desktop entries in a
// temporary XDG home).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/OpenInMenu.h"

namespace {

namespace fs = std::filesystem;

// A private home with 50 apps for text/plain, made before GIO or Qt first look.
struct BenchHome {
    fs::path root;

    BenchHome() {
        char pattern[] = "/tmp/tovin-result-bench-XXXXXX";
        root = ::mkdtemp(pattern);
        setenv("HOME", root.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
        fs::create_directories(root / "system");
        fs::create_symlink("/usr/share/mime", root / "system" / "mime");
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        fs::create_directories(root / "data" / "applications");
        fs::create_directories(root / "config");
        std::string added;
        for (int i = 0; i < 50; ++i) {
            const std::string id = "bench-app-" + std::to_string(i) + ".desktop";
            std::ofstream(root / "data" / "applications" / id)
                << "[Desktop Entry]\nType=Application\nName=Bench App " << i
                << "\nExec=/bin/true %f\nMimeType=text/plain;\n";
            added += id + ";";
        }
        std::ofstream(root / "config" / "mimeapps.list")
            << "[Default Applications]\ntext/plain=bench-app-0.desktop\n[Added Associations]\n"
               "text/plain="
            << added << "\n";
    }
    ~BenchHome() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

BenchHome& benchHome() {
    static BenchHome home;
    return home;
}

QApplication& benchApp() {
    benchHome();
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

void BM_LoadLargePng(benchmark::State& state) {
    benchApp();
    const fs::path path = benchHome().root / "large.png";
    if (!fs::exists(path)) {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
            }
        }
        image.save(QString::fromStdString(path.string()), "PNG");
    }
    const tovin::Url url = tovin::Url::fromFilePath(path.string());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::InlinePreview::load(url));
    }
}
BENCHMARK(BM_LoadLargePng)->Unit(benchmark::kMillisecond);

void BM_PdfFirstPage(benchmark::State& state) {
    benchApp();
    const fs::path path = benchHome().root / "report.pdf";
    if (!fs::exists(path)) {
        QPdfWriter writer(QString::fromStdString(path.string()));
        QPainter painter(&writer);
        for (int page = 0; page < 10; ++page) {
            if (page > 0) {
                writer.newPage();
            }
            for (int row = 0; row < 60; ++row) {
                painter.drawText(
                    400, 300 + row * 200,
                    QStringLiteral("Line %1 of a report page with some text").arg(row));
            }
        }
    }
    const tovin::Url url = tovin::Url::fromFilePath(path.string());
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::InlinePreview::load(url));
    }
}
BENCHMARK(BM_PdfFirstPage)->Unit(benchmark::kMillisecond);

void BM_OpenInMenuOverFiftyApps(benchmark::State& state) {
    benchApp();
    const fs::path file = benchHome().root / "notes.txt";
    std::ofstream(file) << "notes\n";
    tovin::OpenInMenu menu(tovin::Url::fromFilePath(file.string()), [] {});
    for (auto _ : state) {
        menu.rebuildMenu();
        benchmark::DoNotOptimize(menu.entries()->actions().size());
    }
}
BENCHMARK(BM_OpenInMenuOverFiftyApps)->Unit(benchmark::kMillisecond);

}  // namespace
