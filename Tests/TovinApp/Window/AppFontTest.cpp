// The controls that draw with the application's font (buttons, fields, form labels) follow the
// text size as the texts drawn from the tokens do, and those are not scaled a second time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <cmath>

#include "TovinUI/AppFont.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"
#include "TovinUI/TextSize.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

TEST(AppFontTest, ControlsFollowTheTextSizeAndTokenTextsAreScaledOnce) {
    testing::qtTestApp();
    AppFont::followTextSize();
    TextSize& textSize = TextSize::shared();
    textSize.reset();
    const QFont desktop = QApplication::font();
    const double desktopPoints = desktop.pointSizeF();

    QPushButton button(QStringLiteral("Browse All…"));
    QLabel heading(QStringLiteral("Assistant"));
    heading.setFont(qFont(Typography::body()));

    textSize.setScale(TextSize::steps.back());
    QApplication::processEvents();
    EXPECT_NEAR(QApplication::font().pointSizeF(), desktopPoints * TextSize::steps.back(), 0.01);
    EXPECT_NEAR(button.font().pointSizeF(), desktopPoints * TextSize::steps.back(), 0.01);
    EXPECT_EQ(QApplication::font().family(), desktop.family());
    // The token's own size at the scale, set again as views do on a change; not scaled twice.
    heading.setFont(qFont(Typography::body()));
    EXPECT_EQ(heading.font().pixelSize(),
              std::lround(Typography::body(TextSize::steps.back()).size));

    // Back at the default, the desktop's own font again, after as many changes as there are.
    textSize.shrink();
    textSize.reset();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::font(), desktop);
    EXPECT_EQ(button.font(), desktop);
}

}  // namespace
}  // namespace tovin
