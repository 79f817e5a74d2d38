#include <gtest/gtest.h>

#include "TovinApp/Specialists/SpecialistDraft.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"

namespace tovin {
namespace {

const Specialist::Preset& draftPreset(const char* role) {
    for (const Specialist::Preset& preset : Specialist::Preset::all()) {
        if (preset.role == role) {
            return preset;
        }
    }
    throw std::runtime_error("no preset");
}

TEST(SpecialistDraftTest, ANewDraftStartsBlankAndSavesOnlyWithAName) {
    test::WorkWithStore fixture;
    SpecialistDraft draft(std::nullopt);
    EXPECT_TRUE(draft.isNew());
    EXPECT_EQ(draft.title(), "New Specialist");
    EXPECT_EQ(draft.saveTitle(), "Add Specialist");
    EXPECT_EQ(draft.draft().tint, Specialist::Tint::blue);
    EXPECT_EQ(draft.draft().permissions, Specialist::Permissions::all());
    EXPECT_EQ(draft.skillsLabel(), "Every skill");
    EXPECT_EQ(draft.startsInLabel(fixture.store->projects()), "No project");
    const struct {
        const char* name;
        bool canSave;
    } names[] = {{"", false}, {"  \t ", false}, {"\n", true}, {" Scout ", true}};
    for (const auto& each : names) {
        SCOPED_TRACE(each.name);
        draft.draft().name = each.name;
        EXPECT_EQ(draft.canSave(), each.canSave);
    }
    draft.draft().name = " ";
    EXPECT_FALSE(draft.save(*fixture.store));
    EXPECT_EQ(fixture.store->specialists().specialists.size(), 1u);

    // Adding makes it the next task's specialist.
    draft.draft().name = "Scout";
    ASSERT_TRUE(draft.save(*fixture.store));
    EXPECT_EQ(fixture.store->specialists().specialists.size(), 2u);
    EXPECT_EQ(fixture.store->nextSpecialist(), draft.draft().id);
}

TEST(SpecialistDraftTest, PresetsReplaceOnlyWhatThePersonLeftAlone) {
    // Researcher then Writer on an untouched draft: all of Writer.
    SpecialistDraft untouched(std::nullopt);
    untouched.applyPreset(draftPreset("Researcher"));
    untouched.applyPreset(draftPreset("Writer"));
    const Specialist::Preset& writer = draftPreset("Writer");
    EXPECT_EQ(untouched.draft().role, "Writer");
    EXPECT_EQ(untouched.draft().instructions, writer.instructions);
    EXPECT_EQ(untouched.draft().skills, writer.skills);
    EXPECT_EQ(untouched.draft().permissions, writer.permissions);
    EXPECT_EQ(untouched.draft().tint, writer.tint);

    // Edited instructions and a green tint survive the next preset; the role changes.
    SpecialistDraft edited(std::nullopt);
    edited.applyPreset(draftPreset("Researcher"));
    edited.draft().instructions = "Cite every source";
    edited.setTint(Specialist::Tint::green);
    edited.applyPreset(writer);
    EXPECT_EQ(edited.draft().role, "Writer");
    EXPECT_EQ(edited.draft().instructions, "Cite every source");
    EXPECT_EQ(edited.draft().tint, Specialist::Tint::green);
}

TEST(SpecialistDraftTest, SkillSwitchesAppendAndRemove) {
    SpecialistDraft draft(std::nullopt);
    draft.setSkill("pdf", true);
    EXPECT_EQ(draft.draft().skills, std::vector<std::string>{"pdf"});
    draft.setSkill("web", true);
    draft.setSkill("pdf", true);
    EXPECT_EQ(draft.skillsLabel(), "3 skills");
    draft.setSkill("pdf", false);
    EXPECT_EQ(draft.draft().skills, std::vector<std::string>{"web"});
    draft.setSkill("web", false);
    EXPECT_EQ(draft.skillsLabel(), "Every skill");
    draft.setSkill("gone", true);
    draft.everySkill();
    EXPECT_TRUE(draft.draft().skills.empty());
}

TEST(SpecialistDraftTest, APermissionTurnedOffStopsTheSpecialistsRunningTask) {
    const TovinTask running = test::workWithTask(TaskState::running);
    const TovinTask done = test::workWithTask(TaskState::done);
    test::WorkWithStore fixture({running, done}, true);
    PrototypeStore& store = *fixture.store;
    const Specialist scout = fixture.addSpecialist("Scout");
    SpecialistList list = store.specialists();
    list.assign(running.id(), scout.id);
    list.assign(done.id(), scout.id);
    store.setSpecialists(list);

    // Editing does not change the next task's choice; turning one on stops nothing.
    SpecialistDraft on(store.specialists().specialist(scout.id));
    on.draft().instructions = "Cite every source";
    ASSERT_TRUE(on.save(store));
    EXPECT_EQ(store.nextSpecialist(), std::nullopt);
    EXPECT_EQ(store.nextSpecialist(), std::nullopt);
    store.settleRequests();
    EXPECT_TRUE(fixture.backend->calls("stop").empty());

    SpecialistDraft off(store.specialists().specialist(scout.id));
    off.draft().name = "Renamed";
    off.draft().permissions.browser = false;
    EXPECT_EQ(off.title(), "Edit Scout");
    ASSERT_TRUE(off.save(store));
    store.settleRequests();
    const auto stops = fixture.backend->calls("stop");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(*stops[0].task, running.id());
    EXPECT_EQ(store.specialists().specialist(scout.id).name, "Renamed");
    EXPECT_FALSE(store.specialists().specialist(scout.id).permissions.browser);

    // Delete removes it; the default specialist is never removed.
    off.remove(store);
    EXPECT_EQ(store.specialists().specialists.size(), 1u);
    SpecialistDraft tovin(Specialist::tovin());
    EXPECT_TRUE(tovin.isTovin());
    EXPECT_EQ(tovin.footer(), "Tovin can use everything you allow in Settings.");
    tovin.remove(store);
    EXPECT_EQ(store.specialists().specialists.size(), 1u);
}

}  // namespace
}  // namespace tovin
