// The skills part, a skill's menu and the skill editor drawn into PNG files for a reviewer:
// build/<preset>/screenshots/skills-*.png. Run under a display (the test Xvfb).
#include <gtest/gtest.h>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "PluginsFixture.h"
#include "TovinApp/Plugins/PluginsPage.h"
#include "TovinApp/Plugins/SkillEditor.h"
#include "TovinApp/Plugins/SkillRow.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/QtTestApp.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

void drawSkills(QWidget& widget, const std::string& name) {
    const QString folder = QStringLiteral(TOVIN_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    widget.show();
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
    EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/skills-") +
                                   QString::fromStdString(name) + QStringLiteral(".png")))
        << name;
}

TEST(SkillsPicturesIntegrationTest, TheSkillsPartItsMenuAndTheEditor) {
    testing::qtTestApp(false);
    testing::useFixedAppearance(Appearance{false, false, false});
    test::PluginsFixture fixture;
    fixture.skillFolder(fixture.services.ownSkills / "weekly-report", "weekly-report",
                        "Gathers the week’s numbers into a short report for the team.");
    std::filesystem::create_directories(fixture.services.ownSkills / "file-issues");
    std::ofstream(fixture.services.ownSkills / "file-issues" / "SKILL.md")
        << "---\nname: file-issues\ndescription: Files issues on GitHub\n"
           "disable-model-invocation: true\nmetadata:\n  requires:\n    bins:\n      - gh\n"
           "---\nSteps.";
    fixture.skillFolder(fixture.services.sharedSkills / "call-notes", "call-notes",
                        "Turns a call's notes into actions. Only when asked.");
    std::ofstream(fixture.services.sharedSkills / "call-notes" / "SKILL.md")
        << "---\nname: call-notes\ndescription: Turns a call's notes into actions\n"
           "disable-model-invocation: true\n---\nSteps.";
    PluginsPage page(fixture.services);
    page.resize(1040, 900);
    page.model().select(PluginsPart::skills);
    drawSkills(page, "part");

    // A person-only skill's menu.
    for (QWidget* each : page.content()->findChildren<QWidget*>()) {
        if (auto* row = dynamic_cast<SkillRow*>(each); row && row->skill().name == "call-notes") {
            auto* menu = qobject_cast<QPushButton*>(row->action())->menu();
            menu->popup(row->action()->mapToGlobal(QPoint(0, row->action()->height())));
            for (int i = 0; i < 4; ++i) {
                QApplication::processEvents();
            }
            drawSkills(*menu, "menu");
            menu->hide();
        }
    }

    // The editor, new and after a refused save.
    SkillEditor editor(SkillDraft(), {}, nullptr, fixture.services.ownSkills);
    editor.setAttribute(Qt::WA_DeleteOnClose, false);
    editor.resize(820, 640);
    drawSkills(editor, "editor-new");
    editor.nameField()->setText(QStringLiteral("Weekly Report"));
    emit editor.nameField()->textEdited(editor.nameField()->text());
    editor.descriptionField()->setText(QStringLiteral("Makes the weekly report"));
    emit editor.descriptionField()->textEdited(editor.descriptionField()->text());
    editor.stepsEditor()->setPlainText(QStringLiteral(
        "# Weekly report\n\n1. Open the **numbers** sheet.\n- Sum the `total` column\n"
        "- Read [the guide](https://example.com/guide)\n\nAnswer in one sentence."));
    editor.save();
    EXPECT_EQ(editor.problemRow()->text(),
              QStringLiteral("There is already a skill called weekly-report."));
    drawSkills(editor, "editor-problem");
}

}  // namespace
}  // namespace tovin
