#include "TovinApp/Plugins/SkillEditorModel.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Support/TempDir.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinCore/Task/TovinTask.h"

namespace tovin {
namespace {

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TaskStep step(std::string text, TaskStep::Status status = TaskStep::Status::done,
              TaskStep::Sender sender = TaskStep::Sender::assistant,
              std::optional<std::string> icon = std::nullopt) {
    TaskStep made;
    made.text = std::move(text);
    made.status = status;
    made.sender = sender;
    made.icon = std::move(icon);
    return made;
}

TovinTask taskOf(std::string title, std::string request, std::vector<TaskStep> steps) {
    return TovinTask(Uuid::random(), std::move(request), std::move(title), TaskState::done, "Done",
                     std::move(steps), std::nullopt, {}, Date::now(), std::nullopt);
}

SkillDraft draftOf(std::string name, std::string description, std::string body) {
    SkillDraft draft;
    draft.name = std::move(name);
    draft.description = std::move(description);
    draft.body = std::move(body);
    return draft;
}

TEST(SkillDraftTest, ANewDraftHasTheExampleStepsAndAnEditedOneTheSkillsTexts) {
    const SkillDraft fresh;
    EXPECT_EQ(fresh.original, std::nullopt);
    EXPECT_EQ(fresh.name, "");
    EXPECT_EQ(fresh.body, "1. First step.\n2. Next step.\n3. What to answer with.");
    EXPECT_NE(SkillDraft().id, fresh.id);

    const SkillGuide skill("expense-report", "Turns receipts into a sheet", "1. Read.", false);
    const SkillDraft edited(skill);
    EXPECT_EQ(edited.original, skill);
    EXPECT_EQ(edited.name, "expense-report");
    EXPECT_EQ(edited.description, "Turns receipts into a sheet");
    EXPECT_EQ(edited.body, "1. Read.");
}

TEST(SkillDraftTest, LearnsTheDoneStepsOfTheAssistantWithoutLookUps) {
    const SkillDraft draft = SkillDraft::learnedFrom(
        taskOf("Monthly expense report", "  Make my report\nfor May",
               {step("Looked up the rates", TaskStep::Status::done, TaskStep::Sender::assistant,
                     "magnifyingglass"),
                step("Opened the receipts folder", TaskStep::Status::done,
                     TaskStep::Sender::assistant, "folder"),
                step("Use euros", TaskStep::Status::done, TaskStep::Sender::person),
                step("Tried the printer", TaskStep::Status::failed),
                step("Checking", TaskStep::Status::active), step("Made the sheet")}));
    EXPECT_EQ(draft.original, std::nullopt);
    EXPECT_EQ(draft.name, "monthly-expense-report");
    EXPECT_EQ(draft.description, "Does this:   Make my report\nfor May");
    EXPECT_EQ(draft.body,
              "1. Opened the receipts folder\n2. Made the sheet\n\nWhen done, answer with the "
              "result in one or two sentences.");
}

TEST(SkillDraftTest, ATaskOfLookUpsOnlyLeavesOneStepToWorkOut) {
    const std::string expected =
        "1. Work out the steps for the request.\n\nWhen done, answer with the result in one or "
        "two sentences.";
    for (const TovinTask& task : {taskOf("", "Find flights",
                                         {step("Searched", TaskStep::Status::done,
                                               TaskStep::Sender::assistant, "magnifyingglass")}),
                                  taskOf("", "Find flights", {})}) {
        const SkillDraft draft = SkillDraft::learnedFrom(task);
        EXPECT_EQ(draft.body, expected);
        EXPECT_EQ(draft.name, "");
        EXPECT_FALSE(SkillEditorModel(draft, "/nowhere").canSave());
    }
}

TEST(SkillEditorModelTest, CanSaveNeedsASlugADescriptionAndSteps) {
    const struct {
        std::string name, description, body;
        bool canSave;
    } cases[] = {
        {"tidy", "Tidies", "1. Go.", true},
        {"", "Tidies", "1. Go.", false},
        {"!?…", "Tidies", "1. Go.", false},  // only punctuation: no slug
        {"tidy", " \t ", "1. Go.", false},
        {"tidy", "\n", "1. Go.", true},  // line breaks pass here; the save refuses them
        {"tidy", "Tidies", " \n\t\n", false},
        {"My Expense Report!", "x", "y", true},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(SkillEditorModel(draftOf(each.name, each.description, each.body), "/x").canSave(),
                  each.canSave)
            << each.name << "|" << each.description << "|" << each.body;
    }
}

TEST(SkillEditorModelTest, SavesANewSkillUnderItsSlugWithSingleQuotes) {
    test::TempDir dir;
    const std::filesystem::path own = dir / "Skills";
    SkillEditorModel model(
        draftOf("My Expense Report!", "  Use for \"monthly\" reports\n", "\n1. Read.\n2. Sum.\n\n"),
        own);
    EXPECT_STREQ(model.title(), "New skill");
    ASSERT_TRUE(model.save());
    EXPECT_EQ(model.problem(), std::nullopt);
    EXPECT_EQ(fileText(own / "my-expense-report" / "SKILL.md"),
              "---\nname: my-expense-report\ndescription: \"Use for 'monthly' reports\"\n---\n\n"
              "1. Read.\n2. Sum.\n");
    EXPECT_EQ(model.saved()->name, "my-expense-report");
}

TEST(SkillEditorModelTest, LineBreaksInTheDescriptionBecomeOneSpaceAndCannotAddKeys) {
    test::TempDir dir;
    SkillEditorModel model(
        draftOf("report", "Does this: sum it\n  \nname: x\r\nand \"more\"", "1."), dir.path());
    ASSERT_TRUE(model.save());
    const std::optional<SkillGuide> back = SkillLibrary::read(dir / "report");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "report");
    EXPECT_EQ(back->description, "Does this: sum it name: x and 'more'");
    EXPECT_EQ(SkillEditorModel::oneLine("a  b\tc \n d"), "a  b\tc d");
}

TEST(SkillEditorModelTest, RenamesMoveTheFolderUnlessTheNewOneIsTaken) {
    test::TempDir dir;
    const std::filesystem::path own = dir / "Skills";
    const SkillGuide first =
        SkillLibrary::save(SkillGuide("one", "First", "1. A.", false), std::nullopt, own);
    SkillLibrary::save(SkillGuide("x", "Taken", "1. B.", false), std::nullopt, own);

    SkillDraft onto(first);
    onto.name = "X";
    SkillEditorModel refused(onto, own);
    EXPECT_STREQ(refused.title(), "Edit skill");
    EXPECT_FALSE(refused.save());
    EXPECT_EQ(refused.problem(), std::optional<std::string>("There is already a skill called x."));
    EXPECT_EQ(SkillLibrary::read(own / "one")->description, "First");
    EXPECT_EQ(SkillLibrary::read(own / "x")->description, "Taken");
    EXPECT_EQ(refused.draft().name, "X");  // kept as typed

    SkillDraft renamed(first);
    renamed.name = "two";
    renamed.body = "1. Changed.";
    SkillEditorModel model(renamed, own);
    ASSERT_TRUE(model.save());
    EXPECT_FALSE(std::filesystem::exists(own / "one"));
    EXPECT_EQ(SkillLibrary::read(own / "two")->body, "1. Changed.");

    // The same name rewrites the file in place.
    SkillDraft same(*model.saved());
    same.body = "1. Again.";
    ASSERT_TRUE(SkillEditorModel(same, own).save());
    EXPECT_EQ(SkillLibrary::read(own / "two")->body, "1. Again.");
}

TEST(SkillEditorModelTest, EditingASharedSkillAddsAnOwnCopyAndLeavesTheSharedOne) {
    test::TempDir dir;
    const std::filesystem::path shared = dir / "shared";
    const std::filesystem::path own = dir / "own";
    const SkillGuide skill =
        SkillLibrary::save(SkillGuide("tidy", "Tidies", "1. Sort.", false), std::nullopt, shared);
    SkillDraft draft(skill);
    draft.body = "1. Sort by date.";
    ASSERT_TRUE(SkillEditorModel(draft, own).save());
    EXPECT_EQ(SkillLibrary::read(shared / "tidy")->body, "1. Sort.");
    EXPECT_EQ(SkillLibrary::read(own / "tidy")->body, "1. Sort by date.");
}

TEST(SkillEditorModelTest, OtherFailuresSayTheSkillCouldNotBeSaved) {
    test::TempDir dir;
    // A description of line breaks only, and an own folder that is a file.
    SkillEditorModel empty(draftOf("tidy", "\n\n", "1."), dir.path());
    EXPECT_FALSE(empty.save());
    EXPECT_EQ(empty.problem(), std::optional<std::string>("Couldn’t save the skill."));

    std::ofstream(dir / "file") << "x";
    SkillEditorModel blocked(draftOf("tidy", "Tidies", "1."), dir / "file");
    EXPECT_FALSE(blocked.save());
    EXPECT_EQ(blocked.problem(), std::optional<std::string>("Couldn’t save the skill."));
}

}  // namespace
}  // namespace tovin
