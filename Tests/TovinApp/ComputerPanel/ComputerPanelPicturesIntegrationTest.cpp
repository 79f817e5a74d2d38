// Pictures of every tab of the computer panel on the sample tasks, light and dark, for a reviewer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QThreadPool>
#include <nlohmann/json.hpp>

#include "TovinApp/App/SampleLaunch.h"
#include "TovinApp/ComputerPanel/ComputerPanel.h"
#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

TEST(ComputerPanelPicturesTest, EveryTabOnTheSampleTasksLightAndDark) {
    testing::qtTestApp();
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const auto store = SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->set("tovin.showDetails", true);
    for (const bool dark : {false, true}) {
        testing::useFixedAppearance(Appearance{dark, false, false});
        ComputerPanel::Services panelServices;
        panelServices.defaults = defaults;
        panelServices.dates = text::DateText("en_US", "UTC");
        ComputerPanel panel(*store, std::move(panelServices));
        panel.setPalette(windowPalette());
        panel.setAutoFillBackground(true);
        for (std::size_t i = 0; i < store->tasks().size() && i < 3; ++i) {
            panel.setTask(*store->task(store->tasks()[i].id()));
            for (const ComputerTab tab : ComputerTabs::all) {
                panel.setTab(tab);
                QThreadPool::globalInstance()->waitForDone();
                QApplication::processEvents();
                const std::string name = "panel-task" + std::to_string(i) + "-" +
                                         std::string(ComputerTabs::rawValue(tab)) +
                                         (dark ? "-dark" : "-light");
                testing::savePicture(panel, QStringLiteral(TOVIN_SCREENSHOT_DIR), name, 380, 720);
            }
        }
        panel.setTask(std::nullopt);
        testing::savePicture(panel, QStringLiteral(TOVIN_SCREENSHOT_DIR),
                             std::string("panel-none") + (dark ? "-dark" : "-light"), 380, 720);
    }
}

}  // namespace
}  // namespace tovin
