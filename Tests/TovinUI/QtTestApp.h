#pragma once

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "Support/FixedAppearance.h"
#include "TovinUI/Style.h"

namespace tovin::testing {

// The one QApplication of a widget test program. Widget tests draw on the offscreen platform
// unless the program runs under a display already (the gallery does, under Xvfb).
inline QApplication& qtTestApp(bool offscreen = true) {
    static int argc = 1;
    static char name[] = "tovin-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: at exit, Qt's own statics may already be gone.
    static QApplication* app = nullptr;
    if (app == nullptr) {
        if (offscreen || std::getenv("DISPLAY") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
        }
        app = new QApplication(argc, argv);
    }
    return *app;
}

// Puts a fixed appearance in force for the views a test makes, and returns it to change.
inline std::shared_ptr<FixedAppearance> useFixedAppearance(Appearance appearance = {}) {
    auto fixed = std::make_shared<FixedAppearance>(appearance);
    setAppearanceSource(fixed);
    return fixed;
}

}  // namespace tovin::testing
