#include <gtest/gtest.h>

#include "TovinApp/Store/WorkWithChoice.h"
#include "TovinApp/WorkWith/WorkWithStoreFixture.h"

namespace tovin {
namespace {

std::vector<ConnectorConfig> fiveApps() {
    std::vector<ConnectorConfig> apps;
    for (const char* name : {"gmail", "slack", "notion", "github", "linear"}) {
        ConnectorConfig app;
        app.name = name;
        apps.push_back(app);
    }
    return apps;
}

std::vector<SkillGuide> twoSkills() {
    return {SkillGuide("pdf", "Read and fill PDF files", "", true),
            SkillGuide("trip-planner", "Plan a trip", "", true)};
}

TEST(WorkWithChoiceTest, CaptionNamesSpecialistProjectThenSkillOrAppCount) {
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project trip = fixture.addProject("Trip");
    WorkWith::Context context;
    context.apps = fiveApps();
    context.skills = twoSkills();

    // Every app on, no project: the specialist alone.
    EXPECT_EQ(WorkWith::label(store, context), "Tovin");
    context.project = trip.id;
    EXPECT_EQ(WorkWith::label(store, context), "Tovin · Trip");
    EXPECT_EQ(WorkWith::appsCaption(context.apps, store.appsOff(std::nullopt)), "All apps");

    // Two of five off: the count, in the caption and the apps menu.
    store.setApp("slack", false, std::nullopt);
    store.setApp("github", false, std::nullopt);
    EXPECT_EQ(WorkWith::label(store, context), "Tovin · Trip · 3 of 5 apps");
    EXPECT_EQ(WorkWith::appsCaption(context.apps, store.appsOff(std::nullopt)), "3 of 5 apps");

    // A slash command of a loaded skill wins over the count; a specialist that does not use the
    // skill still shows it in the caption, but its skill menu reads "Automatic".
    context.text = "/trip-planner Copenhagen in May";
    EXPECT_EQ(WorkWith::label(store, context), "Tovin · Trip · Trip planner");
    Specialist writer = fixture.addSpecialist("Writer");
    writer.skills = {"pdf"};
    store.updateSpecialist(writer);
    store.setNextSpecialist(writer.id);
    EXPECT_EQ(WorkWith::label(store, context), "Writer · Trip · Trip planner");
    const auto narrowed =
        WorkWith::narrowed(context.skills, store.specialists().specialist(writer.id));
    ASSERT_EQ(narrowed.size(), 1u);
    EXPECT_EQ(WorkWith::skillCaption(context.text, narrowed), "Automatic");
    EXPECT_EQ(WorkWith::automatic(context.text, narrowed), context.text);
    EXPECT_EQ(WorkWith::switchOn(context.text, narrowed[0], narrowed),
              "/pdf /trip-planner Copenhagen in May");

    // No apps loaded (a missing connector file): no app part at all.
    context.text.clear();
    context.apps.clear();
    EXPECT_EQ(WorkWith::label(store, context), "Writer · Trip");
    // A project gone from the store leaves no part.
    context.project = Uuid::random();
    EXPECT_EQ(WorkWith::label(store, context), "Writer");
}

TEST(WorkWithChoiceTest, SkillMenuEditsTheLeadingCommand) {
    const std::vector<SkillGuide> skills = twoSkills();
    const SkillGuide& pdf = skills[0];
    struct Case {
        const char* text;
        const char* automatic;
        const char* pdfOn;
    };
    const Case cases[] = {
        {"", "", "/pdf "},
        {"/pdf", "", "/pdf "},
        {"/pdf ", "", "/pdf "},
        {"/pdf sign the lease", "sign the lease", "/pdf sign the lease"},
        {"/trip-planner Rome", "Rome", "/pdf Rome"},
        {"summarise this", "summarise this", "/pdf summarise this"},
        {"/unknown thing", "/unknown thing", "/pdf /unknown thing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(WorkWith::automatic(c.text, skills), c.automatic);
        EXPECT_EQ(WorkWith::switchOn(c.text, pdf, skills), c.pdfOn);
    }
    EXPECT_EQ(WorkWith::skillCaption("/trip-planner Rome", skills), "Trip planner");
    EXPECT_EQ(WorkWith::skillCaption("Rome", skills), "Automatic");
}

TEST(WorkWithChoiceTest, ChoosingASpecialistFollowsItsProjectRule) {
    test::WorkWithStore fixture;
    PrototypeStore& store = *fixture.store;
    const Project p = fixture.addProject("P");
    const Project q = fixture.addProject("Q");
    const Project mine = fixture.addProject("Mine");
    const Specialist scout = fixture.addSpecialist("Scout", p.id);
    const Specialist quill = fixture.addSpecialist("Quill", q.id);
    const Specialist bare = fixture.addSpecialist("Bare");

    // No project chosen: the specialist's own project.
    std::optional<Uuid> project;
    WorkWith::choose(store, scout, project, false);
    EXPECT_EQ(store.nextSpecialist(), scout.id);
    EXPECT_EQ(project, p.id);
    // The old specialist's own project follows the new specialist, to none as well.
    WorkWith::choose(store, quill, project, false);
    EXPECT_EQ(project, q.id);
    WorkWith::choose(store, bare, project, false);
    EXPECT_EQ(project, std::nullopt);
    // A project picked by hand stays.
    project = mine.id;
    WorkWith::choose(store, scout, project, false);
    EXPECT_EQ(project, mine.id);
    // Locked (the project page): never changed.
    std::optional<Uuid> locked;
    WorkWith::choose(store, quill, locked, true);
    EXPECT_EQ(locked, std::nullopt);
    // The default specialist: no next specialist, and no edit link.
    WorkWith::choose(store, Specialist::tovin(), project, false);
    EXPECT_EQ(store.nextSpecialist(), std::nullopt);
    EXPECT_EQ(WorkWith::editCaption(Specialist::tovin()), std::nullopt);
    EXPECT_EQ(WorkWith::editCaption(scout), "Edit Scout…");

    // A task's chooser names the task's specialist, whatever is chosen for the next task.
    EXPECT_EQ(WorkWith::subtitle(store.specialists().specialist(scout.id), store.projects()),
              "P · Every skill");
    Specialist researcher = scout;
    researcher.role = "Researcher";
    researcher.skills = {"pdf", "web"};
    EXPECT_EQ(WorkWith::subtitle(researcher, store.projects()), "Researcher · P · 2 skills");
}

TEST(WorkWithChoiceTest, ATaskChooserShowsTheTasksOwnSpecialistAndAppSwitches) {
    const TovinTask task = test::workWithTask(TaskState::done);
    test::WorkWithStore fixture({task});
    PrototypeStore& store = *fixture.store;
    const Specialist scout = fixture.addSpecialist("Scout");
    SpecialistList list = store.specialists();
    list.assign(task.id(), scout.id);
    store.setSpecialists(list);
    store.setNextSpecialist(std::nullopt);
    WorkWith::Context context;
    context.task = task.id();
    context.apps = fiveApps();
    store.setApp("gmail", false, task.id());
    EXPECT_EQ(WorkWith::label(store, context), "Scout · 4 of 5 apps");
    context.task.reset();
    EXPECT_EQ(WorkWith::label(store, context), "Tovin");
}

}  // namespace
}  // namespace tovin
