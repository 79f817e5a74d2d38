// The computer panel's parts on the main thread: a command card given a megabyte of output, laid
// out and painted (only a screenful of it is ever laid out), and a chip flow placing 200 chips.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <string>

#include "TovinUI/ComputerParts/ChipFlow.h"
#include "TovinUI/ComputerParts/CommandCard.h"

namespace tovin {
namespace {

QApplication& benchApp() {
    static int argc = 1;
    static char name[] = "panel-parts-benchmark";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string megabyteOfOutput() {
    std::string output;
    output.reserve(1 << 20);
    for (int line = 0; output.size() < (1u << 20); ++line) {
        output += "build step " + std::to_string(line) +
                  ": compiled Sources/TovinUI/ComputerParts/CommandCard.cpp with no warnings\n";
    }
    return output;
}

void layOutAndPaint(benchmark::State& state, const std::string& output) {
    benchApp();
    QImage canvas(360, 400, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        CommandCard card("make -j4", output, false);
        card.resize(360, card.heightForWidth(360));
        card.render(&canvas);
        benchmark::DoNotOptimize(canvas.bits());
    }
}

void commandCardWithAMegabyte(benchmark::State& state) {
    layOutAndPaint(state, megabyteOfOutput());
}
BENCHMARK(commandCardWithAMegabyte)->Unit(benchmark::kMillisecond);

// The same card with twelve lines of output, for comparison.
void commandCardWithTwelveLines(benchmark::State& state) {
    const std::string output = megabyteOfOutput();
    std::size_t end = 0;
    for (int line = 0; line < 12; ++line) {
        end = output.find('\n', end) + 1;
    }
    layOutAndPaint(state, output.substr(0, end));
}
BENCHMARK(commandCardWithTwelveLines)->Unit(benchmark::kMillisecond);

void chipFlowPlacing200Chips(benchmark::State& state) {
    benchApp();
    QWidget holder;
    auto* flow = new ChipFlow(8, &holder);
    for (int i = 0; i < 200; ++i) {
        auto* chip = new QLabel(QStringLiteral("chip %1").arg(i));
        chip->setContentsMargins(8, 4, 8, 4);
        flow->addWidget(chip);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(flow->heightForWidth(480));
        flow->setGeometry(QRect(0, 0, 480, 2000));
    }
}
BENCHMARK(chipFlowPlacing200Chips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovin
