#include "TovinApp/Plugins/BrandIcon.h"
#include "TovinApp/Plugins/CatalogRow.h"
#include "TovinApp/Plugins/PluginRow.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "PluginsFixture.h"
#include "TovinApp/Plugins/PageGrid.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using test::catalogApp;

TEST(BrandIconTest, ColourReadsSixHexDigitsElseThePrimaryText) {
    const AdaptiveColor primary = Palette::primaryText();
    const struct {
        std::optional<std::string> text;
        AdaptiveColor color;
    } cases[] = {
        {"000000", primary},
        {"000001", AdaptiveColor::fixed(Rgba{0, 0, 1.0 / 255, 1})},
        {"E44332", AdaptiveColor::fixed(Rgba{228.0 / 255, 67.0 / 255, 50.0 / 255, 1})},
        {"e44332", AdaptiveColor::fixed(Rgba{228.0 / 255, 67.0 / 255, 50.0 / 255, 1})},
        {"#E44332", primary},
        {"E4433G", primary},
        {"E4433", primary},
        {std::nullopt, primary},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(BrandIcon::color(each.text), each.color) << each.text.value_or("(none)");
    }
}

TEST(BrandIconTest, TheIconRuleFollowsTheSetupAndTheMark) {
    testing::qtTestApp();
    EXPECT_EQ(BrandIcon(catalogApp("calendar")).rule(), BrandIcon::Rule::appIcon);
    EXPECT_EQ(BrandIcon(catalogApp("reminders")).rule(), BrandIcon::Rule::appIcon);
    EXPECT_EQ(BrandIcon(catalogApp("todoist")).rule(), BrandIcon::Rule::mark);
    EXPECT_NE(BrandIcon::mark("stripe"), nullptr);
    EXPECT_EQ(BrandIcon::mark("stripe"), BrandIcon::mark("stripe"));  // loaded once

    // Desktop Apps has no mark and is no calendar: its symbol tile.
    const BrandIcon desktop(catalogApp("mac-apps"));
    EXPECT_EQ(desktop.rule(), BrandIcon::Rule::symbol);
    const auto* tile = desktop.findChild<SymbolTile*>();
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->symbol(), "macwindow.on.rectangle");

    // A mark the app does not have: the symbol tile.
    CatalogApp unknown = catalogApp("linear");
    unknown.brand = "no-such-mark";
    EXPECT_EQ(BrandIcon(unknown).rule(), BrandIcon::Rule::symbol);
    EXPECT_EQ(BrandIcon::mark("../Brands/linear"), nullptr);
}

TEST(CatalogRowTest, WaitingBeatsAddedWhichBeatsAdd) {
    testing::qtTestApp();
    const CatalogApp app = catalogApp("notion");
    EXPECT_EQ(CatalogRow(app, true, true, {}, {}).actionText().toStdString(),
              "Waiting for you in your browser…");
    EXPECT_EQ(CatalogRow(app, true, false, {}, {}).actionText().toStdString(), "Added");
    int added = 0;
    CatalogRow row(app, false, false, [&] { ++added; }, {});
    EXPECT_EQ(row.actionText().toStdString(), "Add");
    qobject_cast<QPushButton*>(row.row()->action())->click();
    EXPECT_EQ(added, 1);
    EXPECT_EQ(CatalogRow(catalogApp("mac-apps"), false, false, {}, {})
                  .row()
                  ->titleLabel()
                  ->text()
                  .toStdString(),
              "Desktop Apps");
}

TEST(PluginRowTest, ALongDetailShowsTwoLines) {
    testing::qtTestApp();
    PluginRow row("plus", "Title",
                  "One two three four five six seven eight nine ten eleven twelve thirteen "
                  "fourteen fifteen sixteen seventeen eighteen nineteen twenty twenty-one "
                  "twenty-two twenty-three twenty-four twenty-five",
                  new QWidget);
    row.detail()->resize(120, 40);
    EXPECT_EQ(row.detail()->shownLines(), 2);
    row.detail()->resize(2000, 40);
    EXPECT_EQ(row.detail()->shownLines(), 1);
}

TEST(PageGridTest, ColumnsOfAtLeast300Points24Apart) {
    const struct {
        int width;
        int columns;
    } cases[] = {{0, 1}, {299, 1}, {623, 1}, {624, 2}, {947, 2}, {948, 3}, {1000, 3}};
    for (const auto& each : cases) {
        EXPECT_EQ(PageGrid::columnsFor(each.width), each.columns) << each.width;
    }
    testing::qtTestApp();
    QWidget holder;
    auto* grid = new PageGrid(&holder);
    std::vector<QWidget*> items;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QWidget;
        item->setFixedHeight(40 + i * 10);
        grid->addWidget(item);
        items.push_back(item);
    }
    grid->setGeometry(QRect(0, 0, 624, grid->heightForWidth(624)));
    EXPECT_EQ(items[0]->geometry(), QRect(0, 0, 300, 40));
    EXPECT_EQ(items[1]->geometry(), QRect(324, 0, 300, 50));
    EXPECT_EQ(items[2]->geometry(), QRect(0, 66, 300, 60));  // under the taller of the row
    EXPECT_EQ(grid->heightForWidth(624), 126);
}

}  // namespace
}  // namespace tovin
