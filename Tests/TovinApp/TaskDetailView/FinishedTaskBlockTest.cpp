#include <gtest/gtest.h>

#include <QAbstractButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TaskPageFixture.h"
#include "TovinApp/TaskDetailView/FinishedTaskBlock.h"
#include "TovinUI/Results/ResultView.h"

namespace tovin {
namespace {

using Sender = TaskStep::Sender;
using Status = TaskStep::Status;

TaskResult blockResult(TaskResult::Kind kind, std::optional<Url> location) {
    return TaskResult{Uuid::random(), kind, "result", std::move(location)};
}

TEST(FinishedTaskBlockTest, WorthASkillCountsFinishedStepsOfTheAssistantThatDidSomething) {
    const auto step = [](Sender sender, Status status, std::optional<std::string> icon) {
        return test::pageStep("Did it", sender, std::move(icon), status);
    };
    const TaskStep plain = step(Sender::assistant, Status::done, "doc.text");
    const TaskStep bare = step(Sender::assistant, Status::done, std::nullopt);
    struct Case {
        const char* name;
        std::vector<TaskStep> steps;
        bool worth;
    };
    const std::vector<Case> cases{
        {"three ordinary steps", {plain, plain, plain}, true},
        {"two are not enough", {plain, plain}, false},
        {"a step without a symbol counts", {plain, plain, bare}, true},
        {"looking, reloading and skills do not count",
         {plain, plain, step(Sender::assistant, Status::done, "magnifyingglass"),
          step(Sender::assistant, Status::done, "doc.text.magnifyingglass"),
          step(Sender::assistant, Status::done, "arrow.clockwise"),
          step(Sender::assistant, Status::done, "wand.and.stars")},
         false},
        {"the person's steps and messages do not count",
         {plain, plain, step(Sender::person, Status::done, "doc.text"),
          step(Sender::message, Status::done, std::nullopt)},
         false},
        {"unfinished steps do not count",
         {plain, plain, step(Sender::assistant, Status::active, "doc.text"),
          step(Sender::assistant, Status::pending, "doc.text"),
          step(Sender::assistant, Status::failed, "doc.text")},
         false},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(FinishedTaskBlock::worthASkill(each.steps), each.worth) << each.name;
    }
}

TEST(FinishedTaskBlockTest, TheWebPageIsTheFirstHtmlFileAmongTheResults) {
    const Url upper = Url::fromFilePath("/tmp/t/Task/REPORT.HTML");
    const Url htm = Url::fromFilePath("/tmp/t/Task/page.htm");
    const Url pdf = Url::fromFilePath("/tmp/t/Task/bill.pdf");
    struct Case {
        const char* name;
        std::vector<TaskResult> results;
        std::optional<Url> page;
    };
    const std::vector<Case> cases{
        {"capitals", {blockResult(TaskResult::Kind::file, upper)}, upper},
        {"htm, whatever the kind", {blockResult(TaskResult::Kind::note, htm)}, htm},
        {"the first of two, after others",
         {blockResult(TaskResult::Kind::file, pdf),
          blockResult(TaskResult::Kind::note, std::nullopt),
          blockResult(TaskResult::Kind::file, htm), blockResult(TaskResult::Kind::file, upper)},
         htm},
        {"a web address is no page",
         {blockResult(TaskResult::Kind::link, Url::parse("https://example.com/index.html"))},
         std::nullopt},
        {"no HTML", {blockResult(TaskResult::Kind::file, pdf)}, std::nullopt},
        {"no results", {}, std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(FinishedTaskBlock::webPage(each.results), each.page) << each.name;
    }
}

// A stand-in for the web page section: counts what the block asks of it.
class CountingSection final : public PageSection {
  public:
    CountingSection(Url page, int reload) : page(std::move(page)) { reloads.push_back(reload); }
    void setReload(int reload) override { reloads.push_back(reload); }
    Url page;
    std::vector<int> reloads;
};

struct BlockFixture {
    std::unique_ptr<FinishedTaskBlock> make(const TovinTask& task) {
        FinishedTaskBlock::Wiring wiring;
        wiring.remember = [this] { ++remembered; };
        wiring.saveSkill = [this](const TovinTask& from) { skillFrom.push_back(from.id()); };
        wiring.pageSection = [this](const Url& url, int reload) {
            section = new CountingSection(url, reload);
            return section;
        };
        return std::make_unique<FinishedTaskBlock>(task, *page.store, std::move(wiring));
    }

    test::PageFixture page{std::vector<TovinTask>{}};
    int remembered = 0;
    std::vector<Uuid> skillFrom;
    CountingSection* section = nullptr;
};

TEST(FinishedTaskBlockTest, WithoutResultsOnlyAWorthyTaskOffersASkill) {
    BlockFixture fixture;
    const TaskStep plain = test::pageStep("Filled in the form", Sender::assistant, "doc.text");
    const TovinTask worthy = test::pageTask(TaskState::done, {plain, plain, plain});
    auto block = fixture.make(worthy);
    EXPECT_EQ(block->resultView(), nullptr);
    ASSERT_NE(block->saveSkillButton(), nullptr);
    EXPECT_EQ(block->saveSkillButton()->text(), "Save as Skill");
    block->saveSkillButton()->click();
    EXPECT_EQ(fixture.skillFrom, std::vector<Uuid>{worthy.id()});

    block = fixture.make(test::pageTask(TaskState::done, {plain, plain}));
    EXPECT_EQ(block->saveSkillButton(), nullptr);
    EXPECT_EQ(block->resultView(), nullptr);
}

TEST(FinishedTaskBlockTest, TheResultCardsActionsReachTheStoreAndThePage) {
    BlockFixture fixture;
    const TaskStep plain = test::pageStep("Filled in the form", Sender::assistant, "doc.text");
    TovinTask task = test::pageTask(TaskState::done, {plain, plain, plain});
    const Url page = Url::fromFilePath("/tmp/tovin-block/Task/Report.HTML");
    task.results = {blockResult(TaskResult::Kind::file, Url::fromFilePath("/tmp/x/bill.pdf")),
                    blockResult(TaskResult::Kind::file, page)};
    auto block = fixture.make(task);
    ResultView* card = block->resultView();
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->saveSkillButton(), nullptr);
    card->saveSkillButton()->click();
    EXPECT_EQ(fixture.skillFrom, std::vector<Uuid>{task.id()});

    // Remember: the request becomes the memory draft, then the memory window opens.
    card->rememberButton()->click();
    EXPECT_EQ(fixture.page.store->memoryDraft(), task.request);
    EXPECT_EQ(fixture.remembered, 1);

    // The page is shown inline; each reload of the card raises its count by one.
    ASSERT_NE(fixture.section, nullptr);
    EXPECT_EQ(block->pageSection(), fixture.section);
    EXPECT_EQ(fixture.section->page, page);
    block->reloadPage();
    block->reloadPage();
    EXPECT_EQ(fixture.section->reloads, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(block->pageReload(), 2);
    // No file of these lies in a task's folder: nothing to save, no saving row.
    EXPECT_EQ(block->savingRow(), nullptr);

    // Without a web page there is no section, and an unworthy task offers no skill.
    fixture.section = nullptr;
    TovinTask plainTask = test::pageTask(TaskState::done, {plain});
    plainTask.results = {blockResult(TaskResult::Kind::link, Url::parse("https://example.com"))};
    block = fixture.make(plainTask);
    EXPECT_EQ(fixture.section, nullptr);
    EXPECT_EQ(block->pageSection(), nullptr);
    EXPECT_EQ(block->resultView()->saveSkillButton(), nullptr);
}

TEST(FinishedTaskBlockTest, SaveAsSkillOpensThePagesSkillSheetOnWhatTheTaskDid) {
    const TaskStep plain = test::pageStep("Filled in the form", Sender::assistant, "doc.text");
    const TovinTask task =
        test::pageTask(TaskState::done, {plain, plain, plain}, std::nullopt, "Done");
    test::PageFixture fixture({task});
    fixture.show(task.id());
    ASSERT_NE(fixture.page->endView(), nullptr);
    auto* button = fixture.page->endView()->findChild<QAbstractButton*>("saveAsSkill");
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(fixture.page->skillDraft().has_value());
    const SkillDraft learned = SkillDraft::learnedFrom(task);
    EXPECT_EQ(fixture.page->skillDraft()->name, learned.name);
    EXPECT_EQ(fixture.page->skillDraft()->body, learned.body);
    EXPECT_NE(fixture.page->skillSheet(), nullptr);
}

}  // namespace
}  // namespace tovin
