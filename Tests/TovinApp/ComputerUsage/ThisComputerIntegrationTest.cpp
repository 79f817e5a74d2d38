#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QVBoxLayout>

#include "Support/ManualExecutor.h"
#include "TovinApp/ComputerUsage/ComputerUsage.h"
#include "TovinApp/ComputerUsage/ThisComputerSection.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

TEST(ThisComputerIntegrationTest, ReadsThisComputer) {
    const ComputerUsage::Memory memory = ComputerUsage::readMemory();
    EXPECT_GT(memory.total, 0u);
    EXPECT_GT(memory.used, 0u);
    EXPECT_LT(memory.used, memory.total);
    const auto ticks = ComputerUsage::readTicks();
    ASSERT_TRUE(ticks.has_value());
    EXPECT_GT(ticks->total, ticks->busy);
    if (const auto graphics = ComputerUsage::readGraphics()) {
        EXPECT_GE(*graphics, 0.0);
        EXPECT_LE(*graphics, 1.0);
    }
}

// Draws the section over this computer's own figures, with an engine server that holds 3.2 GB,
// into build/<preset>/screenshots/ for a reviewer to look at.
TEST(ThisComputerIntegrationTest, Pictures) {
    testing::qtTestApp(false);
    testing::useFixedAppearance();
    auto main = std::make_shared<test::ManualExecutor>();
    for (const bool busy : {false, true}) {
        ThisComputerModel::Services services;
        services.main = main;
        services.worker = [](std::function<void()> job) { job(); };
        services.assistantMemory = [] { return std::optional<std::uint64_t>(3'435'973'837); };
        services.freeAssistant = [] {};
        QWidget window;
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, qColor(Palette::windowBackground()));
        window.setPalette(palette);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        auto* section = new ThisComputerSection(services);
        section->setBusy(busy);
        column->addWidget(section);
        window.resize(360, 10);
        window.show();
        main->runReady();
        // The second sample compares with the first: the processor's share shows.
        main->advance(ThisComputerModel::interval);
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
        }
        window.resize(360, window.sizeHint().height());
        QApplication::processEvents();
        const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
        QDir().mkpath(folder);
        const QString path = folder + (busy ? "/this-computer-busy.png" : "/this-computer.png");
        EXPECT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
        EXPECT_FALSE(section->value("Processor").isEmpty());
    }
}

}  // namespace
}  // namespace tovin
