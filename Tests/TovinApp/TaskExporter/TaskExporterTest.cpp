#include <gtest/gtest.h>

#include <QMessageBox>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinApp/TaskExporter/TaskExporter.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

TovinTask exportedTask() {
    TaskStep step;
    step.id = Uuid::random();
    step.text = "Opened the supplier’s site";
    step.status = TaskStep::Status::done;
    step.date = Date(800'000'100);
    return TovinTask(Uuid::random(), "Download: my bill / March", "Download my electricity bill",
                     TaskState::done, "Done", {step}, std::nullopt, {}, Date(800'000'000),
                     std::nullopt);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The dialogs scripted: the chooser answers with `answer` in the folder, and what each part was
// asked is kept.
struct ScriptedPanels {
    std::optional<fs::path> answer;
    QString proposed;
    QString filter;
    std::vector<std::string> alerts;
    std::vector<fs::path> revealed;

    TaskExporter::Panels panels() {
        TaskExporter::Panels made;
        made.chooseFile = [this](QWidget*, const QString& name, const QString& asked) {
            proposed = name;
            filter = asked;
            return answer;
        };
        made.alert = [this](QWidget*, const std::string& error) { alerts.push_back(error); };
        made.reveal = [this](const fs::path& file) { revealed.push_back(file); };
        return made;
    }
};

TEST(TaskExporterTest, WritesEachFormatAsTheTaskExportAndRevealsIt) {
    testing::qtTestApp();
    const TovinTask task = exportedTask();
    struct Case {
        TaskExporter::Format format;
        std::string expected;
        const char* ending;
        const char* filter;
    };
    for (const Case& each :
         {Case{TaskExporter::Format::markdown, TaskExport::markdown(task), ".md",
               "Markdown (*.md)"},
          Case{TaskExporter::Format::json, TaskExport::json(task), ".json", "JSON (*.json)"}}) {
        SCOPED_TRACE(each.ending);
        test::TempDir folder;
        const fs::path target = folder / (std::string("chosen") + each.ending);
        // An older export under the name is replaced.
        std::ofstream(target) << "older";
        ScriptedPanels script;
        script.answer = target;
        TaskExporter::save(task, each.format, nullptr, script.panels());

        EXPECT_TRUE(script.proposed.endsWith(each.ending)) << script.proposed.toStdString();
        EXPECT_EQ(script.proposed.toStdString(),
                  TaskExport::fileName(task, std::string(each.ending).substr(1)));
        EXPECT_EQ(script.filter, each.filter);
        EXPECT_EQ(readAll(target), each.expected);
        EXPECT_EQ(script.revealed, std::vector<fs::path>{target});
        EXPECT_TRUE(script.alerts.empty());
    }
}

TEST(TaskExporterTest, ACancelWritesNothing) {
    testing::qtTestApp();
    test::TempDir folder;
    ScriptedPanels script;
    TaskExporter::save(exportedTask(), TaskExporter::Format::markdown, nullptr, script.panels());
    EXPECT_FALSE(script.proposed.isEmpty());
    EXPECT_TRUE(fs::is_empty(folder.path()));
    EXPECT_TRUE(script.revealed.empty());
    EXPECT_TRUE(script.alerts.empty());
}

TEST(TaskExporterTest, AFailedWriteAlertsAndLeavesNoFile) {
    testing::qtTestApp();
    test::TempDir folder;
    // A place that cannot be written, whoever runs the test: a folder under the name, and a
    // "folder" that is a file.
    fs::create_directories(folder / "taken.md" / "inside");
    std::ofstream(folder / "plain") << "x";
    for (const fs::path& target :
         {folder / "taken.md", folder / "plain" / "task.md", folder / "missing" / "task.md"}) {
        SCOPED_TRACE(target.string());
        ScriptedPanels script;
        script.answer = target;
        TaskExporter::save(exportedTask(), TaskExporter::Format::markdown, nullptr,
                           script.panels());
        ASSERT_EQ(script.alerts.size(), 1u);
        EXPECT_FALSE(script.alerts.front().empty());
        EXPECT_TRUE(script.revealed.empty());
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder.path())) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"plain", "taken.md"}));
    }

    // The alert the person sees: the fixed message, the error's sentence as plain text.
    std::unique_ptr<QMessageBox> box(TaskExporter::alertBox(nullptr, "<b>No room</b> left."));
    EXPECT_EQ(box->text(), QString::fromUtf8("Couldn’t export the task"));
    EXPECT_EQ(box->informativeText(), "<b>No room</b> left.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace tovin
