#include "TovinCore/Task/ResultSaving.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinPlatform/Files/Files.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

class ResultSavingTest : public ::testing::Test {
  protected:
    ResultSavingTest() { fs::create_directories(taskFolder_); }

    TaskResult file(const fs::path& path, TaskResult::Kind kind = TaskResult::Kind::file) {
        return TaskResult{Uuid::random(), kind, path.filename().string(),
                          Url::fromFilePath(path.string())};
    }
    fs::path make(const fs::path& path, const std::string& content = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        return path;
    }

    test::TempDir dir_;
    const fs::path tasks_ = dir_ / "Tasks";
    const fs::path taskFolder_ = tasks_ / "6B0E1C2A" / "Task";
};

TEST_F(ResultSavingTest, OffersOnlyFilesInATaskFolderThatExist) {
    const auto chart = file(make(taskFolder_ / "chart.png"));
    make(dir_ / "secret.txt");
    fs::create_symlink(dir_ / "secret.txt", taskFolder_ / "link.txt");
    make(dir_ / "elsewhere" / "Task" / "report.pdf");
    make(tasks_ / "6B0E1C2A" / "Tasks" / "x.txt");
    make(tasks_ / "6B0E1C2A" / "task" / "y.txt");

    const std::vector<TaskResult> results = {
        chart,
        file(taskFolder_ / "chart.png", TaskResult::Kind::folder),
        file(taskFolder_ / "gone.png"),
        file(tasks_ / "6B0E1C2A" / "Tasks" / "x.txt"),
        file(tasks_ / "6B0E1C2A" / "task" / "y.txt"),
        TaskResult{Uuid::random(), TaskResult::Kind::file, "web",
                   Url::parse("https://a.example/Task/f")},
        TaskResult{Uuid::random(), TaskResult::Kind::file, "nowhere", std::nullopt},
        // The "Task" check runs on the real path: neither ".." nor a link leads out.
        file(taskFolder_ / ".." / ".." / ".." / "secret.txt"),
        file(taskFolder_ / "link.txt"),
        // A "Task" folder outside the app's task folders is not the task's own.
        file(dir_ / "elsewhere" / "Task" / "report.pdf"),
    };
    EXPECT_EQ(ResultSaving::saveable(results, tasks_), std::vector<TaskResult>{chart});
}

TEST_F(ResultSavingTest, CopiesUnderAFreeNameAndNeverOverwrites) {
    const fs::path target = dir_ / "Saved";
    make(target / "chart.png", "first");
    make(target / "chart 2.png", "second");
    const auto chart = file(make(taskFolder_ / "chart.png", "new chart"));
    const auto notes = file(make(taskFolder_ / "notes", "n"));
    const TaskResult link{Uuid::random(), TaskResult::Kind::link, "Site",
                          Url::parse("https://a.example")};
    const TaskResult note{Uuid::random(), TaskResult::Kind::note, "Note", std::nullopt};
    make(target / "notes");

    const auto saved = ResultSaving::save({link, chart, note, notes}, target, tasks_);
    EXPECT_EQ(saved.count, 2);
    ASSERT_EQ(saved.results.size(), 4u);
    EXPECT_EQ(saved.results[0], link);
    EXPECT_EQ(saved.results[2], note);
    EXPECT_EQ(saved.results[1].location->filePath(), (target / "chart 3.png").string());
    EXPECT_EQ(saved.results[3].location->filePath(), (target / "notes 2").string());
    EXPECT_EQ(*files::readFile(target / "chart.png"), "first");
    EXPECT_EQ(*files::readFile(target / "chart 2.png"), "second");
    EXPECT_EQ(*files::readFile(target / "chart 3.png"), "new chart");

    // The same file twice: two copies.
    const auto twice = ResultSaving::save({chart, chart}, target, tasks_);
    EXPECT_EQ(twice.count, 2);
    EXPECT_TRUE(fs::exists(target / "chart 4.png"));
    EXPECT_TRUE(fs::exists(target / "chart 5.png"));
}

TEST_F(ResultSavingTest, NothingIsCopiedIntoAFolderThatHoldsTheFile) {
    const auto chart = file(make(taskFolder_ / "sub" / "chart.png"));
    for (const fs::path& target : {taskFolder_, taskFolder_.parent_path()}) {
        const auto saved = ResultSaving::save({chart}, target, tasks_);
        EXPECT_EQ(saved.count, 0);
        EXPECT_EQ(saved.results, std::vector<TaskResult>{chart});
    }
    const fs::path inside = taskFolder_ / "export";
    fs::create_directories(inside);
    EXPECT_EQ(ResultSaving::save({chart}, inside, tasks_).count, 1);
    EXPECT_TRUE(fs::exists(inside / "chart.png"));
}

TEST_F(ResultSavingTest, AFileThatCannotBeCopiedStaysAndTheOthersGo) {
    make(taskFolder_ / "pages" / "index.html", "<p>");
    const auto pages = file(taskFolder_ / "pages");
    const auto chart = file(make(taskFolder_ / "chart.png"));
    const fs::path target = dir_ / "Saved";
    fs::create_directories(target);
    // A folder result is not saveable, but a file result pointing at a folder copies it whole.
    const auto saved = ResultSaving::save({pages, chart}, target, tasks_);
    EXPECT_EQ(saved.count, 2);
    EXPECT_EQ(*files::readFile(target / "pages" / "index.html"), "<p>");

    // A source that cannot be read stays unchanged and uncounted.
    if (geteuid() != 0) {
        const auto locked = file(make(taskFolder_ / "locked.txt"));
        fs::permissions(taskFolder_ / "locked.txt", fs::perms::none);
        const auto again = ResultSaving::save({locked, chart}, target, tasks_);
        EXPECT_EQ(again.count, 1);
        EXPECT_EQ(again.results[0], locked);
    }
}

}  // namespace
}  // namespace tovin
