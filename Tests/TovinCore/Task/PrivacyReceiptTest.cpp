#include "TovinCore/Task/PrivacyReceipt.h"

#include <gtest/gtest.h>

#include "TovinCore/Actions/ComputerAction.h"

namespace tovin {
namespace {

Url receiptAddress(std::string_view text) {
    return *Url::parse(text);
}

TEST(PrivacyReceiptTest, RecordsSitesAppsAndFilesOnceEach) {
    struct Case {
        const char* name;
        ComputerAction action;
        std::optional<Url> at;
        PrivacyReceipt expected;
    };
    const std::vector<Case> cases{
        {"www. is dropped from an opened host",
         ComputerAction::open(receiptAddress("https://www.example.com/a")), std::nullopt,
         PrivacyReceipt{.sites = {"example.com"}}},
        {"a page on localhost adds nothing", ComputerAction::scroll(0, 100),
         receiptAddress("http://localhost:8080/"), PrivacyReceipt{}},
        {"opening localhost adds it",
         ComputerAction::open(receiptAddress("http://localhost:8080/")), std::nullopt,
         PrivacyReceipt{.sites = {"localhost"}}},
        {"the page and the opened host", ComputerAction::open(receiptAddress("https://b.org/")),
         receiptAddress("https://www.a.org/x"), PrivacyReceipt{.sites = {"b.org", "a.org"}}},
        {"a browse goal's start",
         ComputerAction::browse(
             BrowseGoal{.goal = "find it", .start = receiptAddress("https://c.net/")}),
         std::nullopt, PrivacyReceipt{.sites = {"c.net"}}},
        {"a connector named by its words",
         ComputerAction::connector(
             ConnectorCall{.connector = "google calendar", .tool = "list", .arguments = "{}"}),
         std::nullopt, PrivacyReceipt{.apps = {"Google Calendar"}}},
        {"the desktop apps by their name, not their id",
         ComputerAction::connector(
             ConnectorCall{.connector = "mac-apps", .tool = "look_at_app", .arguments = "{}"}),
         std::nullopt, PrivacyReceipt{.apps = {"Desktop Apps"}}},
        {"a command online",
         ComputerAction::command(CommandRun{.command = "curl x", .network = true}), std::nullopt,
         PrivacyReceipt{.apps = {"A command online"}}},
        {"a command offline",
         ComputerAction::command(CommandRun{.command = "ls", .network = false}), std::nullopt,
         PrivacyReceipt{}},
        {"file names of a merge",
         ComputerAction::file(FileOperation::mergePDFs(
             {"~/Shared/Task/a.pdf", "~/Shared/Task/b.pdf"}, "~/Shared/Task/all.pdf")),
         std::nullopt, PrivacyReceipt{.files = {"all.pdf", "a.pdf", "b.pdf"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivacyReceipt receipt;
        EXPECT_EQ(receipt.record(c.action, c.at), c.expected != PrivacyReceipt{});
        EXPECT_EQ(receipt, c.expected);
        EXPECT_FALSE(receipt.record(c.action, c.at)) << "recorded twice";
        EXPECT_EQ(receipt, c.expected);
    }
}

TEST(PrivacyReceiptTest, PathsOfFileOperations) {
    EXPECT_EQ(PrivacyReceipt::paths(FileOperation::move("~/a.txt", "~/.Trash/a.txt")),
              std::vector<std::string>{"~/a.txt"});
    EXPECT_EQ(PrivacyReceipt::paths(FileOperation::extractPages("~/a.pdf", {1}, "~/b.pdf")),
              (std::vector<std::string>{"~/a.pdf", "~/b.pdf"}));
    EXPECT_EQ(PrivacyReceipt::paths(FileOperation::moveMany({{"~/a", "~/x/"}, {"~/b", "~/x/"}})),
              (std::vector<std::string>{"~/a", "~/b"}));
    EXPECT_TRUE(PrivacyReceipt::paths(FileOperation::list("~/Shared/Task")).empty());
}

}  // namespace
}  // namespace tovin
