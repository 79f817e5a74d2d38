#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "TovinUI/BrowserCard.h"
#include "TovinUI/BrowserThumbnail.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/TextLine.h"

namespace tovin {
namespace {

void clickAt(QWidget* widget, QPoint at) {
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

TEST(BrowserCardTest, ReadAsOneButtonWithTheLiveValue) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    BrowserCard card(BrowserCard::Content{"example.com", true, "Ada", false, std::nullopt}, {},
                     new BrowserThumbnail("safari"));
    const AccessibleReading live = readAccessible(&card);
    EXPECT_EQ(live.name, QStringLiteral("Opened in Ada\u2019s browser, example.com"));
    EXPECT_EQ(live.value, QStringLiteral("Live"));
    EXPECT_EQ(live.description, QStringLiteral("Shows the screen in the Computer column"));
    EXPECT_EQ(live.role, QAccessible::Button);
    EXPECT_EQ(live.childCount, 0);
    EXPECT_EQ(card.toolTip(), QStringLiteral("Show details"));

    card.setContent(BrowserCard::Content{"example.com", false, "Ada", true, std::nullopt});
    EXPECT_EQ(readAccessible(&card).value, QString());
    EXPECT_TRUE(card.liveMarker()->isHidden());
}

TEST(BrowserCardTest, ClicksOnThePictureReachTheCardButNotTheCorners) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    int clicks = 0;
    BrowserCard card(
        BrowserCard::Content{"a very long site name that cannot fit in the line "
                             "beside the picture.example.com",
                             true, "Ada", false, std::nullopt},
        [&] { ++clicks; }, new BrowserThumbnail("safari"));
    card.resize(420, card.heightForWidth(420));
    card.show();
    // No child takes a click on the picture, so it is the card's.
    const QPoint picture = card.thumbnail()->geometry().center();
    EXPECT_EQ(card.childAt(picture), nullptr);
    clickAt(&card, picture);
    EXPECT_EQ(clicks, 1);
    // The corner lies outside the rounded shape.
    clickAt(&card, QPoint(1, 1));
    EXPECT_EQ(clicks, 1);
    // The site stays on one line, shortened in its middle.
    const QString shown = card.siteLine()->shownText();
    EXPECT_TRUE(shown.contains(QStringLiteral("\u2026")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".com")));
}

}  // namespace
}  // namespace tovin
