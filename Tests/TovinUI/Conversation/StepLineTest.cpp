#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TovinUI/Conversation/StepLine.h"

namespace tovin {
namespace {

using Text = std::optional<std::string>;

const std::string kMakeReport = "$ make report\nbuilding\nlinking\nwrote report.pdf\n\n  \n";

struct StepCase {
    const char* name;
    std::string text;
    Text icon;
    Text detail;
    bool folded;
    std::string title;
    Text inlineText;
    bool opens;
};

// One table for the three rules and whether a line opens, with the cases that tell them apart.
TEST(StepLineRulesTest, TitleInlineTextAndOpening) {
    const std::string long120(120, 'x');
    const std::string long121(121, 'x');
    // 120 user-perceived characters, each a letter with a combining accent (two code points).
    std::string accented;
    for (int i = 0; i < 120; ++i) {
        accented += "e\u0301";
    }
    const StepCase cases[] = {
        {"no detail", "Opened the page", "safari", std::nullopt, false, "Opened the page",
         std::nullopt, false},
        {"120 characters fit", "Read it", "doc.text", long120, false, "Read it", long120, false},
        {"121 characters do not", "Read it", "doc.text", long121, false, "Read it", std::nullopt,
         true},
        {"graphemes, not bytes, are counted", "Read it", "doc.text", accented, false, "Read it",
         accented, false},
        {"a line feed opens", "Read it", "doc.text", "one\ntwo", false, "Read it", std::nullopt,
         true},
        {"outer blank space trimmed", "Read it", "doc.text", "\n  short  \n", false, "Read it",
         "short", false},
        {"command with three lines", "Ran a command", "terminal", kMakeReport, false, "Ran make",
         "make report \u2192 3 lines", true},
        {"command that printed nothing", "Ran a command", "terminal", "$ make report\n(no output)",
         false, "Ran make", "make report", false},
        {"one output line", "Ran a command", "terminal", "$ ls\nREADME", false, "Ran ls",
         "ls \u2192 1 line", true},
        {"program named without its folder", "Ran a command", "terminal",
         "$ /usr/bin/git status\nclean", false, "Ran git", "/usr/bin/git status \u2192 1 line",
         true},
        {"a piece of slashes only", "Ran a command", "terminal", "$ // x\n", false, "Ran //",
         "// x", false},
        {"an empty command keeps the text", "Ran a command", "terminal", "$   \nout", false,
         "Ran a command", " \u2192 1 line", true},
        {"text not beginning Ran", "Checked the disk", "terminal", "$ df -h\n/dev/sda1", false,
         "Checked the disk", "df -h \u2192 1 line", true},
        {"another icon is never retitled", "Ran a command", "doc.text", "$ make report", false,
         "Ran a command", "$ make report", false},
        {"terminal without a command line", "Ran a command", "terminal", "all good", false,
         "Ran a command", "all good", false},
        {"later $ lines are output", "Ran a command", "terminal", "intro\n$ a\n$ b\nc", false,
         "Ran a", "a \u2192 2 lines", true},
        {"a carriage return stays on its line", "Ran a command", "terminal", "$ ls\r\n\r\n", false,
         "Ran ls", "ls\r \u2192 1 line", true},
        {"a folded command run keeps its count", "Ran 2 commands", "terminal",
         "Ran a command\n$ ls\nREADME\n\nRan a command\n$ pwd\n/home", true, "Ran 2 commands",
         std::nullopt, true},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StepLine::title(c.text, c.detail, c.icon, c.folded), c.title);
        EXPECT_EQ(StepLine::inlineText(c.detail, c.icon, c.folded), c.inlineText);
        EXPECT_EQ(StepLine::opens(c.detail, c.icon, c.folded), c.opens);
    }
}

TEST(StepLineRulesTest, FindsTheCommandAndCountsItsOutput) {
    EXPECT_EQ(StepLine::command(std::nullopt), std::nullopt);
    EXPECT_EQ(StepLine::command("no command here"), std::nullopt);
    EXPECT_EQ(StepLine::command("$no space"), std::nullopt);
    EXPECT_EQ(StepLine::command(kMakeReport), (StepLine::Command{"make report", 3}));
    EXPECT_EQ(StepLine::command("$ \tmake\t \nout"), (StepLine::Command{"make", 1}));
    // Only a lone "(no output)" means none.
    EXPECT_EQ(StepLine::command("$ x\n(no output)\nmore"), (StepLine::Command{"x", 2}));
    EXPECT_EQ(StepLine::command("$ x\n (no output)"), (StepLine::Command{"x", 1}));
    // A carriage return is not trimmed away: the line with it counts.
    EXPECT_EQ(StepLine::command("$ x\r"), (StepLine::Command{"x\r", 0}));
    EXPECT_EQ(StepLine::command("$ x\n\r"), (StepLine::Command{"x", 1}));
}

TEST(StepLineRulesTest, MarksAndWhatIsReadOut) {
    EXPECT_EQ(StepLine::mark(TaskStep::Status::done, "terminal").symbol, "terminal");
    EXPECT_EQ(StepLine::mark(TaskStep::Status::done, std::nullopt).symbol, "checkmark.circle");
    EXPECT_EQ(StepLine::mark(TaskStep::Status::active, "terminal").symbol, "circle.dotted");
    EXPECT_EQ(StepLine::mark(TaskStep::Status::pending, "terminal").symbol, "circle");
    const StepLine::Mark failed = StepLine::mark(TaskStep::Status::failed, "terminal");
    EXPECT_EQ(failed.symbol, "exclamationmark.circle");
    EXPECT_EQ(failed.color, Palette::failed());
    EXPECT_EQ(StepLine::mark(TaskStep::Status::done, "terminal").color, Palette::secondaryText());

    EXPECT_EQ(StepLine::accessibilityLabel(TaskStep::Status::failed, "Ran make", "make → 3 lines"),
              "Didn\u2019t work: Ran make");
    EXPECT_EQ(StepLine::accessibilityLabel(TaskStep::Status::done, "Ran make", "make → 3 lines"),
              "Ran make, make → 3 lines");
    EXPECT_EQ(StepLine::accessibilityLabel(TaskStep::Status::done, "Ran make", std::nullopt),
              "Ran make");
}

}  // namespace
}  // namespace tovin
