#include "TovinDaemon/Tasks/TrajectoryLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/TempDir.h"
#include "TovinCore/Activity/TaskActivity.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

ActionTarget labelled(std::string label, std::optional<std::string> role = std::nullopt) {
    return ActionTarget{.role = std::move(role), .label = std::move(label)};
}

std::string readTrajectoryFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> trajectoryLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(readTrajectoryFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(TrajectoryLogRedactionTest, BlanksWhatGoesIntoFieldsThatMayBeSecret) {
    struct Case {
        std::string name;
        ComputerAction action;
        ComputerAction expected;
    };
    const std::string eight = "••••••••";
    const ActionTarget search = labelled("Search", "textbox");
    const ActionTarget password = labelled("Password");
    const std::vector<Case> cases{
        {"a long password shows at most 8 bullets",
         ComputerAction::type("correct horse battery", password),
         ComputerAction::type(eight, password)},
        {"a short password shows one bullet per character", ComputerAction::type("abc12", password),
         ComputerAction::type("•••••", password)},
        {"characters are counted as a person counts them",
         ComputerAction::type("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", labelled("OTP code")),
         ComputerAction::type("••", labelled("OTP code"))},
        {"an empty text stays empty", ComputerAction::type("", password),
         ComputerAction::type("", password)},
        {"the words match anywhere, in any case (\"pin\" in Shipping)",
         ComputerAction::type("12 Main St", labelled("Shipping address")),
         ComputerAction::type(eight, labelled("Shipping address"))},
        {"a secure role is enough",
         ComputerAction::type("x", ActionTarget{.role = "AXSecureTextField"}),
         ComputerAction::type("•", ActionTarget{.role = "AXSecureTextField"})},
        {"an ordinary field stays in clear", ComputerAction::type("trains to Rome", search),
         ComputerAction::type("trains to Rome", search)},
        {"typing at the keyboard focus may be a password", ComputerAction::type("s3cret!"),
         ComputerAction::type("•••••••")},
        {"a field with neither role nor label may be a password",
         ComputerAction::type("s3cret", ActionTarget{.ref = "e12"}),
         ComputerAction::type("••••••", ActionTarget{.ref = "e12"})},
        {"a fill blanks only its secret fields, in order",
         ComputerAction::fill({{labelled("Email"), "me@example.com"}, {password, "hunter22"}}),
         ComputerAction::fill({{labelled("Email"), "me@example.com"}, {password, eight}})},
        {"other actions are left alone", ComputerAction::click(password),
         ComputerAction::click(password)},
        // A spin button's role holds "pin"; its number is no PIN.
        {"a spin button's number stays in clear",
         ComputerAction::type("2", ActionTarget{.role = "spin button", .label = "Tickets"}),
         ComputerAction::type("2", ActionTarget{.role = "spin button", .label = "Tickets"})},
        // A card's number is blanked wherever it is typed, however it is grouped.
        {"a card number in a field of any name",
         ComputerAction::type("4111 1111 1111 1111", labelled("Number", "entry")),
         ComputerAction::type(eight, labelled("Number", "entry"))},
        {"a card number in a fill, beside a name that stays",
         ComputerAction::fill({{labelled("Name on card", "entry"), "Anna Rossi"},
                               {labelled("Nummer", "entry"), "5555-5555-5555-4444"}}),
         ComputerAction::fill({{labelled("Name on card", "entry"), "Anna Rossi"},
                               {labelled("Nummer", "entry"), eight}})},
        {"a number that is no card's stays", ComputerAction::type("4111 1111 1111 1112", search),
         ComputerAction::type("4111 1111 1111 1112", search)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TrajectoryLog::redacted(c.action), c.expected);
    }
}

class TrajectoryLogTest : public ::testing::Test {
  protected:
    TrajectoryEntry entry(std::int64_t step) {
        TrajectoryEntry made;
        made.step = step;
        made.date = Date::parseIso8601("2025-03-09T10:11:12Z")->adding(0.75);
        made.status = "Looking";
        made.outcome = StepOutcome::failed;
        made.durationMs = 42;
        return made;
    }

    test::TempDir root;
    const Uuid task = *Uuid::parse("ABCDEF01-1111-4111-8111-111111111111");
    const fs::path folder = root / "Trajectories" / task.string();
};

TEST_F(TrajectoryLogTest, WritesOneSortedLinePerStepAndAppendsWhenReopened) {
    {
        TrajectoryLog log(task, root / "Trajectories");
        EXPECT_EQ(log.folder(), folder);
        log.append(entry(1));
        TrajectoryEntry typed = entry(2);
        typed.url = "https://example.com/login";
        typed.action = ComputerAction::type("hunter22", labelled("Password", "textbox"));
        typed.note = "signed in";
        log.append(typed);
    }
    {
        TrajectoryLog log(task, root / "Trajectories");
        log.append(entry(3));
        log.close();
        log.append(entry(4));  // after close: nothing
    }

    const auto lines = trajectoryLines(folder / "steps.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "{\"date\":\"2025-03-09T10:11:12Z\",\"durationMs\":42,\"outcome\":\"failed\","
              "\"status\":\"Looking\",\"step\":1}");
    EXPECT_EQ(lines[1],
              "{\"action\":{\"type\":{\"into\":{\"label\":\"Password\",\"role\":\"textbox\"},"
              "\"text\":\"••••••••\"}},\"date\":\"2025-03-09T10:11:12Z\",\"durationMs\":42,"
              "\"note\":\"signed in\",\"outcome\":\"failed\",\"status\":\"Looking\",\"step\":2,"
              "\"url\":\"https:\\/\\/example.com\\/login\"}");
    EXPECT_EQ(decodeJsonText<TrajectoryEntry>(lines[2], {.dates = DateForm::iso8601}).step, 3);
    EXPECT_EQ(modeOf(folder / "steps.jsonl"), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(root / "Trajectories"), 0700u);
}

TEST_F(TrajectoryLogTest, ASecondScreenshotOfTheSameStepReplacesTheFirst) {
    TrajectoryLog log(task, root.path());
    log.append(entry(7), Bytes{1, 2, 3});
    log.append(entry(7), Bytes{9});
    log.append(entry(12345), Bytes{5});

    EXPECT_EQ(readTrajectoryFile(root / task.string() / "0007.png"), "\x09");
    EXPECT_EQ(modeOf(root / task.string() / "0007.png"), 0600u);
    EXPECT_TRUE(fs::exists(root / task.string() / "12345.png"));
    const auto lines = trajectoryLines(root / task.string() / "steps.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(decodeJsonText<TrajectoryEntry>(lines[1], {.dates = DateForm::iso8601}).screenshot,
              "0007.png");
}

// A look's picture taken off the step's path: the step's line is written at once, naming the
// picture, and the picture (a JPEG here) when it comes, or at once when it was there already.
TEST_F(TrajectoryLogTest, APictureTakenLaterIsKeptWhenItComes) {
    TrajectoryLog log(task, root.path());
    LookPicture::Done finish;
    auto later =
        std::make_shared<LookPicture>("jpeg", [&](LookPicture::Done done) { finish = done; });
    later->take();
    TrajectoryEntry typed = entry(3);
    typed.action = ComputerAction::type("hunter22", labelled("Password", "textbox"));
    log.appendLater(typed, false, later);
    auto lines = trajectoryLines(root / task.string() / "steps.jsonl");
    ASSERT_EQ(lines.size(), 1u);
    const auto written = decodeJsonText<TrajectoryEntry>(lines[0], {.dates = DateForm::iso8601});
    EXPECT_EQ(written.screenshot, "0003.jpg");
    EXPECT_EQ(written.action, TrajectoryLog::redacted(*typed.action));
    EXPECT_FALSE(fs::exists(root / task.string() / "0003.jpg"));
    log.close();
    finish(Bytes{0xFF, 0xD8, 7});
    EXPECT_EQ(readTrajectoryFile(root / task.string() / "0003.jpg"), "\xFF\xD8\x07");
    EXPECT_EQ(modeOf(root / task.string() / "0003.jpg"), 0600u);

    TrajectoryLog again(task, root.path());
    again.appendLater(entry(4), false, LookPicture::of("jpeg", Bytes{0xFF, 0xD8, 8}));
    again.appendLater(entry(5), false, LookPicture::of("jpeg", std::nullopt));
    lines = trajectoryLines(root / task.string() / "steps.jsonl");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(decodeJsonText<TrajectoryEntry>(lines[1], {.dates = DateForm::iso8601}).screenshot,
              "0004.jpg");
    EXPECT_EQ(readTrajectoryFile(root / task.string() / "0004.jpg"), "\xFF\xD8\x08");
    EXPECT_EQ(decodeJsonText<TrajectoryEntry>(lines[2], {.dates = DateForm::iso8601}).screenshot,
              std::nullopt);
}

TEST_F(TrajectoryLogTest, AFailedScreenshotWritesNoLine) {
    TrajectoryLog log(task, root.path());
    fs::create_directory(root / task.string() / "0001.png");  // a folder where the file goes
    fs::create_directory(root / task.string() / "0001.png" / "taken");
    EXPECT_THROW(log.append(entry(1), Bytes{1}), FileError);
    EXPECT_EQ(readTrajectoryFile(root / task.string() / "steps.jsonl"), "");
}

TEST(TrajectoryLogRootTest, LiesBesideTheAuditFiles) {
    test::TempDir home;
    AppPaths::Override paths(AppPaths::underHome(home.path()));
    EXPECT_EQ(TrajectoryLog::defaultRoot(), TaskActivity::defaultRoot());
    EXPECT_EQ(TrajectoryLog::defaultRoot(),
              AppPaths::current().applicationSupport() / "Trajectories");
}

}  // namespace
}  // namespace tovin
