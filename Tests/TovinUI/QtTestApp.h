#pragma once

#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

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

// Shows `widget` `width` wide and `height` high (without one, as high as it asks to be at that
// width, asked again once it has laid out), lets it draw, and saves the picture as
// `folder`/`name`.png; the test fails when it cannot be saved.
inline void savePicture(QWidget& widget, const QString& folder, const std::string& name, int width,
                        std::optional<int> height = std::nullopt) {
    widget.resize(width, height.value_or(widget.sizeHint().height()));
    widget.show();
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    if (!height) {
        widget.resize(width, widget.sizeHint().height());
        QApplication::processEvents();
    }
    QDir().mkpath(folder);
    const QString path = folder + "/" + QString::fromStdString(name) + ".png";
    EXPECT_TRUE(widget.grab().toImage().save(path)) << path.toStdString();
}

}  // namespace tovin::testing
