#include <gtest/gtest.h>

#include "TovinApp/ComputerPanel/PanelPermissions.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"

namespace tovin {
namespace {

using Kind = PanelPermissions::Kind;

void permissionsSettings(PrototypeStore& store, bool commands, bool memory) {
    TovinSettings settings = store.settings();
    settings.assistant.commands = commands;
    settings.memory.enabled = memory;
    store.setSettings(settings);
}

TEST(PanelPermissionsTest, WhatATaskMayUseAndWhichSwitchesChange) {
    const TovinTask ofTovin = test::workWithTask(TaskState::running);
    const TovinTask ofScout = test::workWithTask(TaskState::running);
    test::WorkWithStore fixture({ofTovin, ofScout}, true);
    PrototypeStore& store = *fixture.store;
    Specialist scout = fixture.addSpecialist("Scout");
    SpecialistList list = store.specialists();
    list.assign(ofScout.id(), scout.id);
    store.setSpecialists(list);
    permissionsSettings(store, false, true);

    // isOn and canChange: no task, the default specialist's task, another specialist's task.
    const std::optional<Uuid> none;
    const struct {
        std::optional<Uuid> task;
        Kind kind;
        bool on;
        bool canChange;
    } cases[] = {
        {none, Kind::browser, true, false},          {none, Kind::files, true, false},
        {none, Kind::commands, false, true},         {none, Kind::memory, true, true},
        {ofTovin.id(), Kind::browser, true, false},  {ofTovin.id(), Kind::commands, false, true},
        {ofScout.id(), Kind::browser, true, true},   {ofScout.id(), Kind::files, true, true},
        {ofScout.id(), Kind::commands, false, true}, {ofScout.id(), Kind::memory, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Specialist::Permissions::label(c.kind)) + (c.task ? " task" : ""));
        EXPECT_EQ(PanelPermissions::isOn(store, c.task, c.kind), c.on);
        EXPECT_EQ(PanelPermissions::canChange(store, c.task, c.kind), c.canChange);
    }
    EXPECT_EQ(PanelPermissions::summary(store, ofTovin.id(), "en_US").text,
              "Can use Browser, Files, and Memory");
    EXPECT_EQ(PanelPermissions::editCaption(store, ofTovin.id()), std::nullopt);
    EXPECT_EQ(PanelPermissions::editCaption(store, ofScout.id()), "Edit Scout…");

    // Locked kinds do nothing; the default specialist's commands switch is the global one and
    // stops nothing.
    PanelPermissions::set(store, ofTovin.id(), Kind::browser, false);
    EXPECT_TRUE(PanelPermissions::isOn(store, ofTovin.id(), Kind::browser));
    PanelPermissions::set(store, ofTovin.id(), Kind::commands, true);
    EXPECT_TRUE(store.settings().assistant.commands);
    EXPECT_EQ(PanelPermissions::summary(store, none, "en_US"),
              (PanelPermissions::Summary{"Can use everything", "checkmark.shield"}));

    // Another specialist's commands permission on while the global switch is off: switching it on
    // turns both on.
    permissionsSettings(store, false, true);
    PanelPermissions::set(store, ofScout.id(), Kind::commands, true);
    EXPECT_TRUE(store.settings().assistant.commands);
    EXPECT_TRUE(store.specialists().specialist(scout.id).permissions.commands);
    store.settleRequests();
    EXPECT_TRUE(fixture.backend->calls("stop").empty());

    // Browser off for its running task stops it, and the summary drops it.
    PanelPermissions::set(store, ofScout.id(), Kind::browser, false);
    store.settleRequests();
    const auto stops = fixture.backend->calls("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(*stops[0].task, ofScout.id());
    EXPECT_EQ(PanelPermissions::summary(store, ofScout.id(), "en_US").text,
              "Can use Files, Commands, and Memory");

    // Turning commands off for the specialist leaves the global switch alone.
    PanelPermissions::set(store, ofScout.id(), Kind::commands, false);
    EXPECT_TRUE(store.settings().assistant.commands);

    // No permissions at all.
    scout = store.specialists().specialist(scout.id);
    scout.permissions = {};
    store.updateSpecialist(scout);
    EXPECT_EQ(PanelPermissions::summary(store, ofScout.id(), "en_US"),
              (PanelPermissions::Summary{"Can’t use any tools", "shield.lefthalf.filled"}));
}

TEST(PanelPermissionsTest, ListsFollowTheLocale) {
    EXPECT_EQ(PanelPermissions::conjunction({"Browser"}, "en_US"), "Browser");
    EXPECT_EQ(PanelPermissions::conjunction({"Browser", "Files"}, "en_US"), "Browser and Files");
    EXPECT_EQ(PanelPermissions::conjunction({"A", "B", "C"}, "en_GB"), "A, B and C");
    EXPECT_EQ(PanelPermissions::conjunction({"A", "B", "C"}, "de_DE"), "A, B und C");
}

}  // namespace
}  // namespace tovin
