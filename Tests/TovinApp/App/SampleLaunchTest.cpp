#include "TovinApp/App/SampleLaunch.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Defaults/MemoryUserDefaults.h"

namespace tovin {
namespace {

std::unique_ptr<PrototypeStore> sampleLaunchStore() {
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    return SampleLaunch::makeStore(std::move(services), MemoryUserDefaults());
}

TEST(SampleLaunchTest, TheSampleBuildHasOneProjectAndTwoSpecialists) {
    const auto store = sampleLaunchStore();
    EXPECT_FALSE(store->hasBackend());
    ASSERT_EQ(store->projects().projects.size(), 1u);
    const Project& bills = store->projects().projects[0];
    EXPECT_EQ(bills.name, "Household bills");
    EXPECT_EQ(bills.taskIDs, (std::vector<Uuid>{store->tasks()[3].id(), store->tasks()[4].id()}));
    const auto others = store->specialists().others();
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0].name, "Scout");
    EXPECT_EQ(others[1].name, "Quill");
    EXPECT_EQ(store->specialist(store->tasks()[1].id()).name, "Scout");
    EXPECT_FALSE(store->savesSettings());
}

TEST(SampleLaunchTest, TheSelectSwitch) {
    const auto store = sampleLaunchStore();
    const std::size_t count = store->tasks().size();
    const struct {
        std::optional<std::string> select;
        std::optional<SidebarItem> expected;
    } cases[] = {
        {"2", SidebarItem::task(store->tasks()[2].id())},
        {"+1", SidebarItem::task(store->tasks()[1].id())},
        {"-1", std::nullopt},
        {std::to_string(count), std::nullopt},
        {"", std::nullopt},
        {"2x", std::nullopt},
        {std::nullopt, std::nullopt},
        {"plugins", SidebarItem{SidebarItem::Kind::plugins, std::nullopt}},
        {"project", SidebarItem::project(store->projects().projects[0].id)},
        {"routine", SidebarItem::routine(store->routines()[0].id())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SampleLaunch::initialSelection(c.select, *store), c.expected)
            << c.select.value_or("(none)");
    }
    PrototypeStore::Services services;
    services.defaults = std::make_shared<MemoryUserDefaults>();
    const PrototypeStore empty({}, {}, std::move(services));
    EXPECT_EQ(SampleLaunch::initialSelection("project", empty), std::nullopt);
}

}  // namespace
}  // namespace tovin
