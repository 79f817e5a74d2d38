#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "TaskPageFixture.h"
#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/TaskDetailView/TaskPage.h"

namespace tovin {
namespace {

TEST(TaskPageSkillSheetTest, ADraftLearnedFromTheTaskOpensTheEditorAndClosingClearsIt) {
    TovinTask task =
        test::pageTask(TaskState::done,
                       {test::pageStep("Opened the bills page"),
                        test::pageStep("Searched", TaskStep::Sender::assistant, "magnifyingglass"),
                        test::pageStep("Saved the bill")});
    test::PageFixture fixture({task});
    fixture.show(task.id());
    EXPECT_EQ(fixture.page->skillSheet(), nullptr);

    fixture.page->setSkillDraft(SkillDraft::learnedFrom(*fixture.store->task(task.id())));
    SkillEditor* sheet = fixture.page->skillSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("download-my-electricity-bill"));
    EXPECT_EQ(sheet->stepsEditor()->toPlainText(),
              QStringLiteral("1. Opened the bills page\n2. Saved the bill\n\nWhen done, answer "
                             "with the result in one or two sentences."));

    // A second draft replaces the sheet; cancelling clears the page's draft.
    fixture.page->setSkillDraft(SkillDraft());
    fixture.settle();
    ASSERT_NE(fixture.page->skillSheet(), nullptr);
    EXPECT_NE(fixture.page->skillSheet(), sheet);
    fixture.page->skillSheet()->reject();
    fixture.settle();
    EXPECT_EQ(fixture.page->skillDraft(), std::nullopt);
    EXPECT_EQ(fixture.page->skillSheet(), nullptr);
}

}  // namespace
}  // namespace tovin
