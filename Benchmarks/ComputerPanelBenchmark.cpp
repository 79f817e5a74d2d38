// The live screen asks twice a second: a still screen must cost one request and one comparison,
// and a changed one one decode of a large picture off the main thread. The Activity tab turns up
// to 80 audit lines into rows each time a task adds a step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Support/FakeTaskBackend.h"
#include "Support/ManualExecutor.h"
#include "TovinApp/ComputerPanel/ComputerPanelModel.h"
#include "TovinApp/LiveFrameView/LiveFrameView.h"

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* made = new QApplication(argc, argv);
    return *made;
}

// A screen-like picture: flat areas, text-like strokes, a photo-like gradient.
tovin::Bytes screenJpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, Qt::darkBlue);
    gradient.setColorAt(1, Qt::yellow);
    painter.fillRect(QRect(width / 2, 80, width / 2 - 40, height / 2), gradient);
    painter.setPen(Qt::black);
    for (int y = 120; y < height - 40; y += 24) {
        painter.drawText(40, y, QString("Invoice %1 · 42.10 € · paid on time").arg(y));
    }
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return tovin::Bytes(data.begin(), data.end());
}

void DecodeScreenJpeg2560x1600(benchmark::State& state) {
    app();
    const tovin::Bytes jpeg = screenJpeg(2560, 1600);
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::LiveFrameView::decode(jpeg));
    }
    state.SetLabel(std::to_string(jpeg.size() / 1024) + " KB");
}
BENCHMARK(DecodeScreenJpeg2560x1600)->Unit(benchmark::kMillisecond);

void RoundWithUnchangedBytes(benchmark::State& state) {
    app();
    auto backend = std::make_shared<tovin::FakeTaskBackend>();
    auto main = std::make_shared<tovin::test::ManualExecutor>();
    const tovin::Uuid task = tovin::Uuid::random();
    backend->setTaskScreen(task, screenJpeg(2560, 1600));
    tovin::LiveFrameView view(
        {.backend = backend, .main = main, .worker = [](std::function<void()> job) { job(); }},
        task, false);
    view.show();
    main->runReady();  // the first round decodes; every later one finds the same bytes
    for (auto _ : state) {
        main->advance(tovin::LiveFrameView::pause);
    }
}
BENCHMARK(RoundWithUnchangedBytes)->Unit(benchmark::kMicrosecond);

void RowsFromAnEightyLineAudit(benchmark::State& state) {
    std::vector<tovin::ActivityEntry> entries;
    for (int i = 0; i < 80; ++i) {
        entries.push_back({tovin::Date(800'000'000 + i),
                           i % 9 == 0 ? tovin::ActivityEntry::Actor::person
                                      : tovin::ActivityEntry::Actor::assistant,
                           i % 2 == 0 ? "browse click" : "write file", "Pay the bill now",
                           i % 7 == 0 ? "blocked" : "done", "voltia.example"});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(tovin::ComputerPanelModel::rows(entries, "Tovin"));
    }
}
BENCHMARK(RowsFromAnEightyLineAudit)->Unit(benchmark::kMicrosecond);

}  // namespace
