#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>

#include "TovinUI/Card.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

// The card drawn on its own, over nothing, so only what the card paints shows.
QImage cardPicture(Card& card) {
    QImage image(card.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(CardTest, IncreasedContrastAddsAnOutlineInsideTheSameBounds) {
    testing::qtTestApp();
    auto appearance = testing::useFixedAppearance();
    auto* content = new QLabel(QStringLiteral("Content"));
    content->setContentsMargins(16, 16, 16, 16);
    Card card(content, Radius::card);
    card.resize(200, 100);
    card.show();
    const QPoint contentAt = content->pos();
    const QImage standard = cardPicture(card);

    appearance->set(Appearance{false, false, true});
    const QImage contrast = cardPicture(card);
    EXPECT_EQ(card.size(), QSize(200, 100));
    EXPECT_EQ(content->pos(), contentAt);

    const QColor outline = qColor(Palette::primaryText());
    // The middle of each edge's outermost pixel row: the fill only, then the 1 px outline.
    for (const QPoint edge : {QPoint(100, 0), QPoint(100, 99), QPoint(0, 50), QPoint(199, 50)}) {
        EXPECT_LT(standard.pixelColor(edge).alpha(), 40);
        const QColor pixel = contrast.pixelColor(edge);
        EXPECT_GT(pixel.alpha(), outline.alpha() - 20) << edge.x() << "," << edge.y();
        EXPECT_LT(pixel.red(), 40);
    }
    // One pixel further in, the outline is gone.
    EXPECT_LT(contrast.pixelColor(100, 2).alpha(), 40);
    // The rounded corner stays clear under both settings.
    EXPECT_EQ(contrast.pixelColor(0, 0).alpha(), 0);
}

TEST(CardTest, RadiusZeroIsSquare) {
    testing::qtTestApp();
    testing::useFixedAppearance(Appearance{false, false, true});
    Card card(nullptr, 0);
    card.resize(50, 50);
    const QImage picture = cardPicture(card);
    EXPECT_GT(picture.pixelColor(0, 0).alpha(), 150);
    EXPECT_GT(picture.pixelColor(49, 49).alpha(), 150);
}

}  // namespace
}  // namespace tovin
