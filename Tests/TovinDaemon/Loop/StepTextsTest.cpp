#include "TovinDaemon/Loop/StepTexts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TovinComputer/Driver/DriverError.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

ComputerAction fileAction(FileOperation operation) {
    return ComputerAction::file(std::move(operation));
}

ActionTarget button(std::string label) {
    ActionTarget target;
    target.role = "push button";
    target.label = std::move(label);
    return target;
}

TEST(StepTextsTest, TitlesComeFromTheCommandTheStatusOrTheAction) {
    const std::string longProgram(40, 'p');
    const std::vector<std::tuple<std::string, ComputerAction, std::string>> cases = {
        {"Zipping the folder", ComputerAction::command({"/usr/bin/zip -r out.zip folder"}),
         "Ran zip"},
        {"", ComputerAction::command({"  cd /tmp && ls"}), "Ran cd"},
        {"", ComputerAction::command({"/opt/" + longProgram + " --help"}),
         "Ran " + std::string(29, 'p') + "\u2026"},
        {"Clicking", ComputerAction::click(button("OK")), "Clicking"},
        {"", ComputerAction::click(button("OK")), "Worked on it"},
        {" Checking the price \n", ComputerAction::open(*Url::parse("https://shop.example/")),
         " Checking the price \n"},
        {"Opening", ComputerAction::open(*Url::parse("https://www.example.com/a")),
         "Opened www.example.com"},
        {"Opening", ComputerAction::open(*Url::parse("file:///tmp/a.html")), "Opened a page"},
        {"", fileAction(FileOperation::write("~/Shared/Task/report.md", "x")), "Made report.md"},
        {"Saving", fileAction(FileOperation::makeSheet("~/Shared/Task/t.xlsx", {}, false)),
         "Made t.xlsx"},
        {"", fileAction(FileOperation::delete_("~/Shared/Budget/old.md")), "Deleted old.md"},
        {"", fileAction(FileOperation::readPart("~/Downloads/a.pdf", 10)), "Read a.pdf"},
        {"", fileAction(FileOperation::list("~/Shared/Budget/")), "Looked in Budget"},
        {"Tidying", fileAction(FileOperation::move("~/Shared/a", "~/Shared/b")), "Worked on files"},
    };
    for (const auto& [status, action, expected] : cases) {
        EXPECT_EQ(StepTexts::title(status, action), expected) << action.description();
    }
}

TEST(StepTextsTest, AnOpenedPageIsNamedByItsSiteNotItsAddress) {
    const ComputerAction local =
        ComputerAction::open(*Url::parse("http://127.0.0.1:8765/shops/c.html"));
    const ComputerAction named = ComputerAction::open(*Url::parse("https://shop.example/cart"));
    const ComputerAction loopback = ComputerAction::open(*Url::parse("http://localhost:3000/"));
    struct Case {
        std::string status;
        ComputerAction action;
        std::string pageTitle;
        std::string line;
    };
    const Case cases[] = {
        // The planner's default status says only the address: the page's title names the site.
        {"Opening the page", local, "Shop C – Monitors", "Opened Shop C – Monitors"},
        {"", local, "Shop C", "Opened Shop C"},
        {"Opening the page", loopback, "  Notes  ", "Opened Notes"},
        {"Opening the page", local, "", "Opened a page"},
        // A named host is the site's name, whatever the page calls itself.
        {"Opening shop.example", named, "Your Bank – Sign in", "Opened shop.example"},
        // The planner's own words stay.
        {"Opening shop C", local, "Shop C – Monitors", "Opening shop C"},
        {"Checking the price", named, "Cart", "Checking the price"},
        {"Opening the page", local, std::string(70, 'x'), "Opened " + std::string(59, 'x') + "…"},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(StepTexts::title(each.status, each.action, each.pageTitle), each.line)
            << each.status << " / " << each.pageTitle;
    }
    // The status the planner makes for such an address is not "127.0.0.1".
    EXPECT_EQ(PlanParser::defaultStatus(local), "Opening the page");
    EXPECT_EQ(PlanParser::defaultStatus(named), "Opening shop.example");
}

TEST(StepTextsTest, StepTextsSayHowTheStepEnded) {
    EXPECT_EQ(StepTexts::stepText("Sent it", StepOutcome::declined),
              "Skipped, you said no: Sent it");
    EXPECT_EQ(StepTexts::stepText("Sent it", StepOutcome::blocked),
              "Blocked by your settings: Sent it");
    EXPECT_EQ(StepTexts::stepText("Opened x.com", StepOutcome::blocked,
                                  "x.com is on your never visit list"),
              "Blocked by your settings: x.com is on your never visit list");
    for (const StepOutcome outcome :
         {StepOutcome::performed, StepOutcome::failed, StepOutcome::stopped}) {
        EXPECT_EQ(StepTexts::stepText("Sent it", outcome, "ignored"), "Sent it");
    }
}

TEST(StepTextsTest, IconsNameTheKindOfStep) {
    const std::vector<std::pair<ComputerAction, std::string>> cases = {
        {ComputerAction::browse({"find flights"}), "safari"},
        {ComputerAction::download(button("PDF"), "Docs"), "arrow.down.circle"},
        {ComputerAction::connector({"mac-apps", "click_in_app", "{}", false}), "macwindow"},
        {ComputerAction::connector({"mac-apps", "list_apps", "{}", true}), "puzzlepiece.extension"},
        {fileAction(FileOperation::convert("~/Shared/Task/a.docx", "pdf")), "doc.badge.plus"},
        {fileAction(FileOperation::find("~/Shared/Budget", "tax")), "magnifyingglass"},
        {fileAction(FileOperation::mergePDFs({"a.pdf"}, "b.pdf")), "folder"},
        {ComputerAction::wait(1), "cursorarrow.click"},
    };
    for (const auto& [action, icon] : cases) {
        EXPECT_EQ(StepTexts::icon(action), icon) << action.description();
    }
}

TEST(StepTextsTest, ShortensToTheFirstLine) {
    EXPECT_EQ(StepTexts::shortened("\n\n  first line \nsecond", 20), "first line");
    EXPECT_EQ(StepTexts::shortened("abcdef", 4), "abc\u2026");
    EXPECT_EQ(StepTexts::shortened("héllo", 5), "héllo");
    EXPECT_EQ(StepTexts::shortened("\n \n", 5), "");
}

// The recheck quotes an answer whole up to 2,000 characters (counted as a person counts them, so
// 2,000 accented letters of 4,000 bytes still go whole); past that, its start and its end only.
TEST(StepTextsTest, RecheckQuotesALongAnswerByItsStartAndEnd) {
    const std::string after =
        " Check the screen and the files list. If every part of the task is really done, reply "
        "done again. Otherwise do the next missing step.";
    std::string accented;
    for (int i = 0; i < 2000; ++i) {
        accented += "e\u0301";
    }
    for (const std::string& whole : {std::string("Done"), std::string(2000, 'x'), accented}) {
        EXPECT_EQ(StepTexts::recheckHint(whole), "You said: " + whole + after);
    }
    const std::string huge = std::string(1500, 'a') + std::string(1'000'000, 'b') +
                             std::string(499, 'c') + "\u00e9";
    EXPECT_EQ(StepTexts::recheckHint(huge),
              "You said: " + std::string(1500, 'a') + "\n[… 1000000 characters left out …]\n" +
                  std::string(499, 'c') + "\u00e9" + after);
}

TEST(StepTextsTest, UnreachableNamesWhatThePersonCanDo) {
    const auto httpError = [](int status) { return InferenceError::http(status, "body"); };
    const std::string wrongKey =
        "OpenRouter refused the key. Check it in Settings \u203A Assistant.";
    const std::vector<std::pair<std::exception_ptr, std::string>> cases = {
        {std::make_exception_ptr(AssistantProblem("Start Ollama, then try again.")),
         "Start Ollama, then try again."},
        {std::make_exception_ptr(httpError(401)), wrongKey},
        {std::make_exception_ptr(httpError(403)), wrongKey},
        {std::make_exception_ptr(httpError(402)),
         "OpenRouter is out of credit. Add credit at https://openrouter.ai/settings/credits, or "
         "choose an assistant on this computer in Settings \u203A Assistant."},
        {std::make_exception_ptr(httpError(404)),
         "OpenRouter doesn\u2019t know the assistant chosen. Pick another in Settings \u203A "
         "Assistant."},
        {std::make_exception_ptr(httpError(429)),
         "The online assistant is busy. Try again in a minute."},
        {std::make_exception_ptr(httpError(500)),
         "The online assistant didn\u2019t answer (error 500). Try again."},
        {std::make_exception_ptr(InferenceError::badReply()),
         "Couldn\u2019t reach the assistant. Check the connection and try again."},
        {std::make_exception_ptr(std::runtime_error("socket closed")),
         "Couldn\u2019t reach the assistant. Check the connection and try again."},
    };
    for (const auto& [error, message] : cases) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            EXPECT_EQ(StepTexts::unreachable(thrown), message) << thrown.what();
        }
    }
}

TEST(StepTextsTest, FailureHintsReadTheErrorsText) {
    const auto click = ComputerAction::click(button("Next"));
    const auto write = fileAction(FileOperation::write("~/Shared/Task/a.md", "x"));
    const std::string long300(300, 'e');
    struct Case {
        ComputerAction action;
        std::exception_ptr error;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {click, std::make_exception_ptr(ComputerError::pageChanged()),
         "This page changed since that look. Look again."},
        {write, std::make_exception_ptr(ComputerError::pageChanged()),
         "This page changed since that look. Look again."},
        {click, std::make_exception_ptr(ComputerError::noTarget()),
         "That didn\u2019t work. Try another way."},
        // The page says why it did not take.
        {click,
         std::make_exception_ptr(ComputerError::notDone(
             "The field \"Start date\" kept \"\" after typing \"15 January 2027\".")),
         "The field \"Start date\" kept \"\" after typing \"15 January 2027\"."},
        {write, std::make_exception_ptr(std::runtime_error("already exists, and not found")),
         "That file already exists. Use a new name."},
        {write, std::make_exception_ptr(ComputerError::outsideSharedFolder("/etc/passwd")),
         "That path is outside this task's folders. Use ~/Shared/Task/<name> (the task's own "
         "folder) or a folder under ~/Shared from the files list."},
        {write, std::make_exception_ptr(std::runtime_error("open: No such file or directory")),
         "That file isn\u2019t there. Check the file list."},
        {write, std::make_exception_ptr(std::runtime_error("LibreOffice is missing")),
         "Making this kind of file needs LibreOffice, which isn\u2019t on this computer. Make it "
         "with "
         "run_command and Python (python-pptx, python-docx and openpyxl are ready), or make a "
         ".docx or .pdf instead."},
        // A typing the browser could not carry out says why.
        {ComputerAction::type("Ada", button("Name")),
         std::make_exception_ptr(DriverError::refused(
             "browser_action_unavailable",
             "This element can\u2019t be cleared: it is read-only or disabled.")),
         "That didn\u2019t work: This element can\u2019t be cleared: it is read-only or disabled. "
         "Try another way."},
        {ComputerAction::fill({{button("Name"), "Ada"}}),
         std::make_exception_ptr(DriverError::failed("Couldn\u2019t clear that field")),
         "That didn\u2019t work: Couldn\u2019t clear that field. Try another way."},
        {write, std::make_exception_ptr(std::runtime_error(long300)),
         "That didn\u2019t work (" + std::string(160, 'e') + "). Try another way."},
        // A full disk (or quota) is named with the file that did not fit, whatever the action.
        {write,
         std::make_exception_ptr(FileError("Couldn\u2019t save it", "/no-such-folder/report.xlsx",
                                           std::make_error_code(std::errc::no_space_on_device))),
         "There isn\u2019t enough space on / to save report.xlsx."},
        {click,
         std::make_exception_ptr(std::filesystem::filesystem_error(
             "copy", "/no-such-folder/bill.pdf", std::error_code(EDQUOT, std::generic_category()))),
         "There isn\u2019t enough space on / to save bill.pdf."},
    };
    for (const auto& [action, error, hint] : cases) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            EXPECT_EQ(StepTexts::failureHint(action, thrown), hint) << thrown.what();
        }
    }
}

TEST(ComputerErrorTest, TextIsTheCaseNameWithQuotedPayloads) {
    EXPECT_STREQ(ComputerError::command("merge", "no pages").what(),
                 "command(\"merge\", \"no pages\")");
    EXPECT_STREQ(ComputerError::outsideSharedFolder("~/a \"b\"").what(),
                 "outsideSharedFolder(\"~/a \\\"b\\\"\")");
    EXPECT_STREQ(ComputerError::noTarget().what(), "noTarget");
    EXPECT_STREQ(InferenceError::http(502, "Bad\ngateway").what(), "http(502, \"Bad\\ngateway\")");
    EXPECT_EQ(ComputerError::command("move", "x"), ComputerError::command("move", "x"));
    EXPECT_FALSE(ComputerError::command("move", "x") == ComputerError::command("copy", "x"));
}

}  // namespace
}  // namespace tovin
