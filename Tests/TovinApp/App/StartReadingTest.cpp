#include "TovinApp/App/StartReading.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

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

TEST(StartReadingTest, TheFontsAndTheIconThemeAreReadyOnceRead) {
    testing::qtTestApp();
    StartReading reading;
    reading.applicationStarted();
    reading.iconsRead();
    EXPECT_FALSE(Symbol::icon("square.and.pencil").isNull());
    reading.finish();
    EXPECT_FALSE(QFontDatabase::families().isEmpty());
}

}  // namespace
}  // namespace tovin
