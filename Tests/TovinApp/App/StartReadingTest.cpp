#include "TovinApp/App/StartReading.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>

#include <utility>

#include "TovinUI/QtTestApp.h"
#include "TovinUI/Symbol.h"

// Fontconfig keeps parts of the configuration it reads without a pointer to them until exit.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace tovin {
namespace {

TEST(StartReadingTest, AStartThatEndsBeforeTheApplicationDoesNotWait) {
    StartReading reading;
    reading.finish();
    reading.finish();
}

// The symbols asked for are drawn ahead while the main thread goes on; they draw as any other.
TEST(StartReadingTest, TheFontsTheIconThemeAndTheFirstSymbolsAreReadyOnceRead) {
    testing::qtTestApp();
    StartReading reading;
    reading.applicationStarted({{"square.and.pencil", 16}, {"brain", 14}});
    reading.iconsRead();
    EXPECT_FALSE(Symbol::icon("square.and.pencil").isNull());
    const QColor tint(20, 120, 220);
    for (const auto& [name, size] : {std::pair{"square.and.pencil", 16}, std::pair{"brain", 14}}) {
        const QImage drawn = Symbol::pixmap(name, size, tint).toImage();
        EXPECT_EQ(drawn.width(), size) << name;
        int inked = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                inked += qAlpha(drawn.pixel(x, y)) > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 10) << name;
    }
    reading.iconsRead();
    reading.finish();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
}  // namespace tovin
