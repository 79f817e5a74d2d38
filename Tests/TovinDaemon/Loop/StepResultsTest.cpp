#include "TovinDaemon/Loop/StepResults.h"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TempDir.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

class StepResultsFolders : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(task_);
        fs::create_directories(docs_);
    }

    // A file of the task folder last changed at `when`.
    void make(const fs::path& path, Clock::time_point when, std::string_view content = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
        fs::last_write_time(path, fs::file_time_type::clock::from_sys(when));
    }

    test::TempDir home_;
    fs::path task_ = home_ / "Task";
    fs::path docs_ = home_ / "Docs";
    std::vector<fs::path> shared_{docs_, task_};
    Clock::time_point start_ = Clock::now();
};

TEST_F(StepResultsFolders, NewFilesAreRecentVisibleFilesOfTheTaskFolderOnly) {
    const auto recent = start_ - std::chrono::milliseconds(500);
    make(task_ / "recent.txt", recent);
    make(task_ / "old.txt", start_ - std::chrono::seconds(2));
    make(task_ / ".hidden.txt", recent);
    make(task_ / ".cache" / "inside.txt", recent);
    make(task_ / "repo" / "a.txt", recent);
    fs::create_directories(task_ / "repo" / ".git");
    make(task_ / "web" / "node_modules" / "b.js", recent);
    make(task_ / "sub" / "c.txt", recent);
    make(task_ / "known.txt", recent);
    make(docs_ / "elsewhere.txt", recent);
    make(home_ / "Task2" / "beside.txt", recent);
    fs::create_directory_symlink(home_ / "Task2", task_ / "linked");
    fs::create_symlink(docs_ / "elsewhere.txt", task_ / "pointer.txt");

    EXPECT_EQ(StepResults::newFiles(shared_, start_, {"~/Shared/Task/known.txt"}),
              (std::vector<std::string>{"~/Shared/Task/recent.txt", "~/Shared/Task/sub/c.txt"}));
    EXPECT_TRUE(StepResults::newFiles({docs_}, start_, {}).empty()) << "no task folder";
    // A download saved into a shared folder of its own name is looked for there.
    EXPECT_EQ(StepResults::newFiles(shared_, start_, {}, "Docs"),
              std::vector<std::string>{"~/Shared/Docs/elsewhere.txt"});
    EXPECT_EQ(StepResults::sharedFileURL("~/Shared/Docs/elsewhere.txt", shared_),
              Url::fromFilePath((docs_ / "elsewhere.txt").string()));
}

TEST_F(StepResultsFolders, NewFilesKeepTwentySorted) {
    for (int i = 0; i < 25; ++i) {
        make(task_ / ("f" + std::to_string(100 + i) + ".txt"), start_);
    }
    const std::vector<std::string> found = StepResults::newFiles(shared_, start_, {});
    ASSERT_EQ(found.size(), 20U);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
}

TEST_F(StepResultsFolders, ModelPathsMapOnlyIntoNamedSharedFolders) {
    make(task_ / "a b.txt", start_, std::string(1500, 'x'));
    struct Case {
        const char* path;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases{
        {"~/Shared/Task/a b.txt", task_ / "a b.txt"},
        {"/home/vade/Shared/Task//a b.txt", task_ / "a b.txt"},
        {"~/Shared/Docs/x/y.txt", docs_ / "x" / "y.txt"},
        {"~/Shared/Task/../secret.txt", std::nullopt},
        {"~/Shared/Task", std::nullopt},
        {"~/Shared/Other/x.txt", std::nullopt},
        {"~/Documents/x.txt", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<Url> url = StepResults::sharedFileURL(c.path, shared_);
        ASSERT_EQ(url.has_value(), c.expected.has_value());
        if (url) {
            EXPECT_EQ(url->filePath(), c.expected->string());
        }
    }
    EXPECT_EQ(StepResults::saved("~/Shared/Task/a b.txt", shared_),
              "~/Shared/Task/a b.txt \u00B7 2 KB");
    EXPECT_EQ(StepResults::saved("~/Shared/Task/gone.txt", shared_), "~/Shared/Task/gone.txt");

    const std::vector<TaskResult> results =
        StepResults::results({"~/Shared/Task/a b.txt", "~/Shared/Task/../secret.txt"}, shared_);
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].title, "a b.txt");
    EXPECT_EQ(results[0].kind, TaskResult::Kind::file);
    EXPECT_TRUE(results[0].location.has_value());
    EXPECT_EQ(results[1].title, "secret.txt");
    EXPECT_FALSE(results[1].location.has_value());
    EXPECT_NE(results[0].id, results[1].id);
}

TEST_F(StepResultsFolders, AFolderTheTaskDoesNotHaveIsInsideTheTaskFolder) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"~/Shared/Reports/may.md", "~/Shared/Task/Reports/may.md"},
        {"/home/vade/Shared/Reports/a/b.md", "~/Shared/Task/Reports/a/b.md"},
        {"~/Shared/report.md", "~/Shared/Task/report.md"},
        {"~/Shared/Docs/x.txt", std::nullopt},
        {"~/Shared/Task/x.txt", std::nullopt},
        {"~/Shared/../x.txt", std::nullopt},
        {"~/Downloads/x.pdf", std::nullopt},
        {"notes.txt", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(StepResults::inTaskFolder(path, shared_), expected) << path;
    }
    EXPECT_EQ(StepResults::inTaskFolder("~/Shared/Reports/may.md", {docs_}), std::nullopt)
        << "no task folder";
}

TEST(StepResultsTest, ByteCountsReadLikeAFileListing) {
    EXPECT_EQ(StepResults::byteCount(0), "Zero KB");
    EXPECT_EQ(StepResults::byteCount(1), "1 byte");
    EXPECT_EQ(StepResults::byteCount(532), "532 bytes");
    EXPECT_EQ(StepResults::byteCount(12'345), "12 KB");
    EXPECT_EQ(StepResults::byteCount(3'400'000), "3.4 MB");
    EXPECT_EQ(StepResults::byteCount(2'500'000'000), "2.50 GB");
}

TEST(StepResultsTest, OutputsOfActions) {
    using Op = FileOperation;
    EXPECT_EQ(StepResults::output(
                  ComputerAction::file(Op::move("~/Shared/Task/a.txt", "~/.Trash/a.txt"))),
              std::nullopt);
    EXPECT_EQ(
        StepResults::output(ComputerAction::file(Op::convert("~/Shared/Task/notes.docx", "pdf"))),
        "~/Shared/Task/notes.pdf");
    EXPECT_EQ(StepResults::output(ComputerAction::file(Op::write("~/Shared/Task/a.txt", "hi"))),
              "~/Shared/Task/a.txt");
    EXPECT_EQ(StepResults::output(ComputerAction::file(Op::read("~/Shared/Task/a.txt"))),
              std::nullopt);
    const ComputerAction download = ComputerAction::download(ActionTarget{}, "~/Shared/Downloads");
    EXPECT_EQ(StepResults::output(download), std::nullopt);
    EXPECT_EQ(StepResults::downloadFolder(download), "a download in ~/Shared/Downloads");
}

TEST(StepResultsTest, DetailShowsWhatTheActionLeftOnScreenCut) {
    const ComputerAction read = ComputerAction::file(FileOperation::read("~/Shared/Task/a.txt"));
    ScreenSnapshot after;
    after.elements.push_back(ScreenElement("button", "OK", 1, 1));
    std::string long_text = "a | b";
    long_text += std::string(4995, 'c');
    after.elements.push_back(ScreenElement::result(ScreenElement::fileTextRole, long_text));

    const std::optional<std::string> shown =
        StepResults::detail(read, StepOutcome::performed, after, std::nullopt, {});
    ASSERT_TRUE(shown.has_value());
    EXPECT_TRUE(shown->starts_with("a\nb"));
    EXPECT_TRUE(shown->ends_with("c\n\u2026"));
    EXPECT_EQ(text::characterCount(*shown), 4002U);

    EXPECT_EQ(StepResults::detail(read, StepOutcome::declined, after, "No.", {}), "No.");
    EXPECT_EQ(StepResults::detail(read, StepOutcome::performed, std::nullopt, std::nullopt, {}),
              std::nullopt);
    EXPECT_EQ(StepResults::detail(ComputerAction::scroll(0, 1), StepOutcome::performed, after,
                                  std::nullopt, {}),
              std::nullopt);
}

TEST(StepResultsTest, SignInShowsThroughAPasswordElementOrASecureField) {
    ScreenSnapshot plain;
    plain.elements.push_back(ScreenElement("text field", "Email", 1, 1));
    EXPECT_FALSE(StepResults::showsSignIn(plain));
    ScreenSnapshot element = plain;
    element.elements.push_back(ScreenElement("password text", "Password", 1, 2));
    EXPECT_TRUE(StepResults::showsSignIn(element));
    ScreenSnapshot field = plain;
    field.context.formFields.push_back(
        FormField{.label = "PIN", .isFilled = false, .isSecure = true});
    EXPECT_TRUE(StepResults::showsSignIn(field));
}

}  // namespace
}  // namespace tovin
