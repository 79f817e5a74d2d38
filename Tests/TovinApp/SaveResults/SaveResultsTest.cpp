#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Support/ManualExecutor.h"
#include "Support/TempDir.h"
#include "TovinApp/SaveResults/SaveResults.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// A task whose own folder holds `names`, with the chooser, the worker and the reveal scripted.
struct SavingFixture {
    explicit SavingFixture(const std::vector<std::string>& names) {
        testing::qtTestApp();
        testing::useFixedAppearance();
        const fs::path own = tasks / "1A2B3C4D" / "Task";
        fs::create_directories(own);
        for (const std::string& name : names) {
            std::ofstream(own / name) << "made by the task: " << name;
            results.push_back(TaskResult{Uuid::random(), TaskResult::Kind::file, name,
                                         Url::fromFilePath((own / name).string())});
        }
    }

    SaveResults::Services services() {
        SaveResults::Services made;
        made.main = main;
        made.tasks = tasks;
        made.chooseFolder = [this](QWidget*) {
            ++asked;
            return answer;
        };
        made.background = [this](std::function<void()> work) {
            pending.push_back(std::move(work));
        };
        made.reveal = [this](const fs::path& folder) { revealed.push_back(folder); };
        return made;
    }

    std::unique_ptr<SaveResults> row(std::optional<Project> project = std::nullopt) {
        TovinTask task(Uuid::random(), "Make the report", "Report", TaskState::done, "Done", {},
                       std::nullopt, results, Date(800'000'000), std::nullopt);
        return std::make_unique<SaveResults>(task, std::move(project), services());
    }

    // Runs the copy the row started, then its outcome on the main executor.
    void finishWork() {
        std::vector<std::function<void()>> work;
        work.swap(pending);
        for (auto& each : work) {
            each();
        }
        main->runReady();
    }

    test::TempDir home;
    fs::path tasks = home / "Tasks";
    std::vector<TaskResult> results;
    std::shared_ptr<test::ManualExecutor> main = std::make_shared<test::ManualExecutor>();
    std::optional<fs::path> answer;
    int asked = 0;
    std::vector<std::function<void()>> pending;
    std::vector<fs::path> revealed;
};

TEST(SaveResultsTest, OnlyFilesInTheTasksOwnFolderAreOffered) {
    SavingFixture fixture({"report.pdf"});
    EXPECT_TRUE(SaveResults::offers(fixture.results, fixture.tasks));
    const fs::path own = fixture.tasks / "1A2B3C4D" / "Task";
    fs::create_directories(own / "charts");
    std::ofstream(fixture.home / "elsewhere.txt") << "x";
    const std::vector<TaskResult> nothingToSave{
        {Uuid::random(), TaskResult::Kind::link, "site", Url::parse("https://example.com/a.pdf")},
        {Uuid::random(), TaskResult::Kind::note, "note", std::nullopt},
        {Uuid::random(), TaskResult::Kind::folder, "charts",
         Url::fromFilePath((own / "charts").string())},
        {Uuid::random(), TaskResult::Kind::file, "gone.pdf",
         Url::fromFilePath((own / "gone.pdf").string())},
        {Uuid::random(), TaskResult::Kind::file, "elsewhere.txt",
         Url::fromFilePath((fixture.home / "elsewhere.txt").string())},
    };
    EXPECT_FALSE(SaveResults::offers(nothingToSave, fixture.tasks));
}

TEST(SaveResultsTest, TheTextsFollowTheCountAndTheFolder) {
    EXPECT_EQ(SaveResults::saveTitle(1), "Save to…");
    EXPECT_EQ(SaveResults::saveTitle(3), "Save 3 Files to…");
    EXPECT_EQ(SaveResults::projectTitle("Bills"), "Save to Bills");
    EXPECT_EQ(SaveResults::savedText(1, "/home/p/Reports"), "Saved 1 file in Reports");
    EXPECT_EQ(SaveResults::savedText(3, "/home/p/Reports/"), "Saved 3 files in Reports");
}

TEST(SaveResultsTest, SavingIntoAChosenFolderShowsWhereTheFilesWent) {
    SavingFixture fixture({"report.pdf"});
    auto row = fixture.row();
    EXPECT_EQ(row->statusLabel()->text(), "Not saved yet");
    EXPECT_EQ(row->saveButton()->text(), "Save to…");
    EXPECT_EQ(row->elsewhereAction(), nullptr);

    // A cancel changes nothing.
    row->saveButton()->click();
    EXPECT_EQ(fixture.asked, 1);
    EXPECT_TRUE(fixture.pending.empty());
    EXPECT_EQ(row->statusLabel()->text(), "Not saved yet");
    EXPECT_TRUE(row->isEnabled());

    // A folder that does not exist yet is made; the row waits, disabled, for the copy.
    const fs::path reports = fixture.home / "Documents" / "Reports";
    fixture.answer = reports;
    row->saveButton()->click();
    EXPECT_TRUE(row->busy());
    EXPECT_FALSE(row->isEnabled());
    fixture.finishWork();
    EXPECT_FALSE(row->busy());
    EXPECT_TRUE(row->isEnabled());
    EXPECT_TRUE(fs::is_regular_file(reports / "report.pdf"));
    EXPECT_EQ(row->statusLabel()->text(), "Saved 1 file in Reports");
    EXPECT_EQ(row->saveButton(), nullptr);
    ASSERT_NE(row->showButton(), nullptr);
    EXPECT_EQ(row->showButton()->text(), "Show in Folder");
    row->showButton()->click();
    EXPECT_EQ(fixture.revealed, std::vector<fs::path>{reports});
}

TEST(SaveResultsTest, ATaskInAProjectSavesIntoItsFolderWithoutAsking) {
    SavingFixture fixture({"a.pdf", "b.csv", "c.png"});
    const fs::path folder = fixture.home / "Projects" / "Bills";
    Project bills{Uuid::random(), "Bills", Url::fromFilePath(folder.string()), {}, Date(0)};
    auto row = fixture.row(bills);
    EXPECT_EQ(row->saveButton()->text(), "Save to Bills");
    ASSERT_NE(row->elsewhereAction(), nullptr);
    EXPECT_EQ(row->elsewhereAction()->text(), "Save to…");

    // The menu's item asks for another folder.
    row->elsewhereAction()->trigger();
    EXPECT_EQ(fixture.asked, 1);

    row->saveButton()->click();
    fixture.finishWork();
    EXPECT_EQ(fixture.asked, 1);
    for (const char* name : {"a.pdf", "b.csv", "c.png"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    }
    EXPECT_EQ(row->statusLabel()->text(), "Saved 3 files in Bills");
}

TEST(SaveResultsTest, NothingCopiedKeepsOfferingAndALateOutcomeIsDropped) {
    SavingFixture fixture({"report.pdf", "notes.txt"});
    auto row = fixture.row();
    EXPECT_EQ(row->saveButton()->text(), "Save 2 Files to…");
    // The folder cannot be made (a file is in its place): nothing is copied, the row stays.
    std::ofstream(fixture.home / "taken") << "x";
    fixture.answer = fixture.home / "taken" / "Reports";
    row->saveButton()->click();
    fixture.finishWork();
    EXPECT_EQ(row->statusLabel()->text(), "Not saved yet");
    EXPECT_NE(row->saveButton(), nullptr);
    EXPECT_TRUE(row->isEnabled());

    // The row goes away while its copy runs: the outcome finds nothing to update.
    fixture.answer = fixture.home / "Later";
    row->saveButton()->click();
    row.reset();
    fixture.finishWork();
    EXPECT_TRUE(fs::is_regular_file(fixture.home / "Later" / "notes.txt"));
}

}  // namespace
}  // namespace tovin
