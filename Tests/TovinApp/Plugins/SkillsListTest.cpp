#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

#include "PluginsFixture.h"
#include "TovinApp/Plugins/PluginRow.h"
#include "TovinApp/Plugins/PluginsPage.h"
#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/Plugins/SkillRow.h"
#include "TovinCore/Skills/SkillLibrary.h"
#include "TovinUI/DarkTexts.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

using Kind = PluginsSection::Kind;

// A skill folder whose SKILL.md is `text` as given.
void writeSkill(const std::filesystem::path& folder, const std::string& text) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "SKILL.md") << text;
}

const PluginsSection* sectionTitled(const std::vector<PluginsSection>& sections,
                                    std::string_view title) {
    for (const PluginsSection& section : sections) {
        if (section.title == title) {
            return &section;
        }
    }
    return nullptr;
}

TEST(SkillsListTest, SectionsFollowTheSearch) {
    test::PluginsFixture fixture;
    writeSkill(fixture.services.ownSkills / "needs-gh",
               "---\nname: needs-gh\ndescription: Files issues\nmetadata:\n  requires:\n    "
               "bins:\n      - no-such-tool-here\n---\nSteps.");
    PluginsPageModel model(fixture.services);

    // No own skill: the "Yours" section has no title and no rows (the page shows its hint).
    std::vector<PluginsSection> sections = model.content(PluginsPart::skills);
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections[0].kind, Kind::yours);
    EXPECT_EQ(sections[0].title, "");
    EXPECT_TRUE(sections[0].skills.empty());
    ASSERT_NE(sectionTitled(sections, "Need tools"), nullptr);
    EXPECT_EQ(sectionTitled(sections, "Need tools")->skills.at(0).name, "needs-gh");

    // Capitals find a lower-case description; only built-ins match.
    model.setSearch("INVOICES");
    sections = model.content(PluginsPart::skills);
    EXPECT_EQ(sections[0].title, "");
    ASSERT_NE(sectionTitled(sections, "Built in"), nullptr);
    EXPECT_EQ(sectionTitled(sections, "Need tools"), nullptr);

    // A space does not find a hyphenated name whose description lacks the words.
    fixture.skillFolder(fixture.services.ownSkills / "weekly-report", "weekly-report",
                        "Gathers numbers");
    model.reloadSkills();
    model.setSearch("weekly report");
    EXPECT_TRUE(model.foundSkills().empty());
    model.setSearch("Weekly-Report");
    sections = model.content(PluginsPart::skills);
    EXPECT_EQ(sections[0].title, "Yours");
    ASSERT_EQ(sections[0].skills.size(), 1u);
}

TEST(SkillsListTest, TheMenuFollowsWhereTheSkillComesFrom) {
    SkillGuide builtIn("tidy", "Tidies", "1.", true);
    SkillGuide own("mine", "Mine", "1.", false);
    own.source = Url::fromFilePath("/skills/mine");
    SkillGuide personOnly = own;
    personOnly.personOnly = true;
    const SkillGuide inMemory("loose", "No folder", "1.", false);
    const struct {
        SkillGuide skill;
        SkillMenu menu;
    } cases[] = {
        {builtIn, {"Built in", {"Duplicate"}}},
        {own, {"Yours", {"Edit…", "Duplicate", "Show in Folder", "", "Move to Trash"}}},
        {personOnly,
         {"Only when you ask", {"Edit…", "Duplicate", "Show in Folder", "", "Move to Trash"}}},
        {inMemory, {"Yours", {"Edit…", "Duplicate"}}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(PluginsPageModel::skillMenu(each.skill), each.menu) << each.skill.name;
    }
}

TEST(SkillsListTest, DuplicatesCountUpAndOpenTheEditorOnTheCopy) {
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.ownSkills / "expense-report", "expense-report",
                        "Turns receipts into a sheet");
    PluginsPageModel model(fixture.services);
    const SkillGuide original = *SkillLibrary::read(fixture.services.ownSkills / "expense-report");
    for (const std::string copy : {"expense-report-copy", "expense-report-copy-2"}) {
        model.duplicate(original);
        EXPECT_TRUE(std::filesystem::exists(fixture.services.ownSkills / copy / "SKILL.md"));
        ASSERT_TRUE(model.editing());
        ASSERT_TRUE(model.editing()->original);
        EXPECT_EQ(model.editing()->original->name, copy);
        EXPECT_EQ(model.editing()->name, copy);
        EXPECT_TRUE(std::any_of(model.skills().begin(), model.skills().end(),
                                [&](const SkillGuide& skill) { return skill.name == copy; }));
        model.setEditing(std::nullopt);
    }

    // The own folder cannot be written: the banner names the title, nothing else changes.
    test::PluginsFixture blocked;
    std::filesystem::create_directories(blocked.services.ownSkills.parent_path());
    std::ofstream(blocked.services.ownSkills) << "a file, not a folder";
    PluginsPageModel refused(blocked.services);
    const std::vector<SkillGuide> before = refused.skills();
    refused.duplicate(original);
    EXPECT_EQ(refused.problem(), std::optional<std::string>("Couldn’t copy Expense report."));
    EXPECT_EQ(refused.editing(), std::nullopt);
    EXPECT_EQ(refused.skills(), before);
}

TEST(SkillsListTest, TrashingASharedSkillBringsBackTheBuiltInOfThatName) {
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.sharedSkills / "tidy-a-folder", "tidy-a-folder",
                        "My own tidying");
    PluginsPageModel model(fixture.services);
    const auto named = [&model] {
        for (const SkillGuide& skill : model.skills()) {
            if (skill.name == "tidy-a-folder") {
                return skill;
            }
        }
        return SkillGuide();
    };
    ASSERT_FALSE(named().builtIn);
    model.skillItem(named(), "Move to Trash");
    EXPECT_FALSE(std::filesystem::exists(fixture.services.sharedSkills / "tidy-a-folder"));
    EXPECT_TRUE(named().builtIn);
    // A built-in skill has no folder: nothing happens, and nothing is said.
    model.removeSkill(named());
    EXPECT_EQ(model.problem(), std::nullopt);
}

TEST(SkillsListTest, TheSkillsFolderIsMadeAndOpenedAndItemsRevealed) {
    test::PluginsFixture fixture;
    std::vector<std::filesystem::path> opened, revealed;
    fixture.services.openFolder = [&](const std::filesystem::path& folder) {
        opened.push_back(folder);
    };
    fixture.services.reveal = [&](const std::filesystem::path& item) { revealed.push_back(item); };
    fixture.skillFolder(fixture.services.sharedSkills / "mine", "mine", "Mine");
    PluginsPageModel model(fixture.services);
    model.openSkillsFolder();
    EXPECT_TRUE(std::filesystem::is_directory(fixture.services.ownSkills));
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{fixture.services.ownSkills});
    model.skillItem(*SkillLibrary::read(fixture.services.sharedSkills / "mine"), "Show in Folder");
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{fixture.services.sharedSkills / "mine"});
}

TEST(SkillsListTest, ThePageShowsTheHintRowsAndTheirMenus) {
    testing::qtTestApp();
    test::PluginsFixture fixture;
    writeSkill(fixture.services.ownSkills / "needs-gh",
               "---\nname: needs-gh\ndescription: Files issues\nmetadata:\n  requires:\n    "
               "bins:\n      - no-such-tool-here\n---\nSteps.");
    PluginsPage page(fixture.services);
    page.model().select(PluginsPart::skills);
    QLabel* hint = page.content()->findChild<QLabel*>(QStringLiteral("noOwnSkills"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->text().startsWith(QStringLiteral("Write a skill, or add one from")));
    page.model().setSearch("invoices");
    EXPECT_EQ(page.content()->findChild<QLabel*>(QStringLiteral("noOwnSkills")), nullptr);
    page.model().setSearch("");

    int rows = 0;
    for (QWidget* each : page.content()->findChildren<QWidget*>()) {
        auto* row = dynamic_cast<SkillRow*>(each);
        if (row == nullptr) {
            continue;
        }
        ++rows;
        auto* button = qobject_cast<QPushButton*>(row->action());
        ASSERT_NE(button, nullptr);
        const bool needsTools = row->skill().unavailableReason().has_value();
        EXPECT_EQ(row->detail()->color(), needsTools ? Palette::failed() : Palette::secondaryText())
            << row->skill().name;
        if (row->skill().builtIn) {
            EXPECT_EQ(button->text(), QStringLiteral("Built in"));
            ASSERT_EQ(button->menu()->actions().size(), 1);
            EXPECT_EQ(button->menu()->actions()[0]->text(), QStringLiteral("Duplicate"));
            QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(4, 4), QPointF(4, 4),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(row, &click);
            EXPECT_EQ(page.model().editing(), std::nullopt);
        }
    }

    EXPECT_GT(rows, 30);

    // "New Skill…" opens the editor on a new draft.
    page.content()->findChild<QPushButton*>(QStringLiteral("newSkill"))->click();
    ASSERT_NE(page.sheet(), nullptr);
    auto* editor = dynamic_cast<SkillEditor*>(page.sheet());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->titleLabel()->text(), QStringLiteral("New skill"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->reject();
    EXPECT_EQ(page.model().editing(), std::nullopt);
}

TEST(SkillEditorTest, SavesOnCtrlSReloadsAndShowsTheProblemInTheSheet) {
    testing::qtTestApp();
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.ownSkills / "taken", "taken", "Already here");
    int saved = 0;
    auto* editor = new SkillEditor(
        SkillDraft(), [&saved] { ++saved; }, nullptr, fixture.services.ownSkills);
    editor->setAttribute(Qt::WA_DeleteOnClose, false);
    std::unique_ptr<SkillEditor> owner(editor);
    // Tall where the screen allows, yet it never needs more than a 1024 × 600 screen leaves.
    EXPECT_LE(editor->minimumSizeHint().expandedTo(editor->minimumSize()).height(), 600 - 36);
    EXPECT_GE(editor->width(), 820);
    // The example steps, one preview row per line.
    EXPECT_EQ(editor->preview()->layout()->count(), 3 + 1);  // and the closing stretch

    editor->nameField()->setText(QStringLiteral("Taken"));
    emit editor->nameField()->textEdited(editor->nameField()->text());
    editor->descriptionField()->setText(QStringLiteral("Does it"));
    emit editor->descriptionField()->textEdited(editor->descriptionField()->text());
    editor->stepsEditor()->setPlainText(QStringLiteral("# Steps\n\n- one\n[a](https://x.test)"));
    EXPECT_EQ(editor->preview()->layout()->count(), 4 + 1);
    ASSERT_TRUE(editor->saveButton()->isEnabled());

    editor->show();
    QKeyEvent save(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QKeyEvent saveUp(QEvent::KeyRelease, Qt::Key_S, Qt::ControlModifier);
    editor->stepsEditor()->setFocus();
    QApplication::sendEvent(editor->stepsEditor(), &save);
    QApplication::sendEvent(editor->stepsEditor(), &saveUp);
    EXPECT_EQ(editor->problemRow()->text(),
              QStringLiteral("There is already a skill called taken."));
    EXPECT_EQ(saved, 0);
    EXPECT_TRUE(editor->isVisible());

    editor->nameField()->setText(QStringLiteral("Mine"));
    emit editor->nameField()->textEdited(editor->nameField()->text());
    editor->saveButton()->click();
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(std::filesystem::exists(fixture.services.ownSkills / "mine" / "SKILL.md"));
}

// In the dark appearance, chosen after the window was made as before, every part draws its texts,
// its search field's placeholder and its symbols light.
TEST(SkillsListTest, TheDarkAppearanceDrawsEveryPartLightOnDark) {
    testing::qtTestApp();
    // Views earlier tests let go of go first: they follow the appearance until they are gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const bool darkFirst : {true, false}) {
        const auto appearance = testing::useFixedAppearance(Appearance{darkFirst, false, false});
        test::PluginsFixture fixture;
        PluginsPage page(fixture.services);
        page.resize(1000, 700);
        page.show();
        appearance->set(Appearance{true, false, false});
        for (const PluginsPart part : PluginsParts::allCases) {
            page.model().select(part);
            QApplication::processEvents();
            EXPECT_EQ(testing::darkTexts(&page), std::vector<std::string>{})
                << static_cast<int>(part) << (darkFirst ? "" : ", made light");
        }
    }
    testing::useFixedAppearance();
}

}  // namespace
}  // namespace tovin
