#include <gtest/gtest.h>

#include <QFrame>

#include <nlohmann/json.hpp>

#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/ContextBreakdown.h"
#include "TovinUI/ContextRing.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

ContextUsage ringUsage() {
    ContextUsage usage;
    usage.instructions = 2000;
    usage.conversation = 148000;
    usage.limit = 200000;
    return usage;
}

TEST(ContextRingViewTest, OpensAtFirstShowFromTheDefaultAndClosesOnAClick) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->set(ContextRing::openKey, true);
    ContextRing ring(ringUsage(), nullptr, defaults);
    EXPECT_EQ(ring.toolTip(), QStringLiteral("Conversation length: 75% full"));
    EXPECT_EQ(ring.accessibleName(), ring.toolTip());
    EXPECT_FALSE(ring.isOpen());
    ring.show();
    // It opens once its window is active.
    ring.activateWindow();
    for (int i = 0; i < 20 && !ring.isOpen(); ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(ring.isOpen());
    ASSERT_NE(ring.breakdown(), nullptr);
    EXPECT_TRUE(ring.popup()->windowFlags().testFlag(Qt::Popup));
    ring.click();
    EXPECT_FALSE(ring.isOpen());
    // The ring never writes the default.
    EXPECT_EQ(defaults->boolean(ContextRing::openKey), true);
    ring.click();
    EXPECT_TRUE(ring.isOpen());
    // The popup closing by itself (a click elsewhere) closes it too.
    ring.popup()->hide();
    EXPECT_FALSE(ring.isOpen());
}

TEST(ContextRingViewTest, StaysClosedWithoutTheDefault) {
    testing::qtTestApp();
    testing::useFixedAppearance();
    ContextRing ring(ringUsage(), nullptr, std::make_shared<MemoryUserDefaults>());
    ring.show();
    ring.activateWindow();
    QApplication::processEvents();
    EXPECT_FALSE(ring.isOpen());
    EXPECT_EQ(ring.popup(), nullptr);
}

}  // namespace
}  // namespace tovin
