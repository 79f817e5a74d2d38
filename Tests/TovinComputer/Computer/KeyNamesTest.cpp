#include "TovinComputer/Computer/KeyNames.h"

#include <gtest/gtest.h>

#include "TovinComputer/Computer/ComputerErrors.h"
#include "TovinCore/Agent/ComputerError.h"

namespace tovin {
namespace {

using Names = std::vector<std::string>;

TEST(KeyNamesTest, SplitsCombinationsIntoDriverKeyNames) {
    const std::vector<std::pair<std::string, Names>> cases{
        {"Cmd+Shift+T", {"ctrl", "shift", "t"}},
        {"Option + Return", {"alt", "enter"}},
        {"COMMAND+a", {"ctrl", "a"}},
        {" Page Down ", {"page_down"}},
        {"PageDown", {"page_down"}},
        {"Page_Up", {"page_up"}},
        {"KP_Enter", {"enter"}},
        {"Esc", {"esc"}},
        {"Del", {"delete"}},
        {"F13", {"f13"}},
        {"\tcontrol\t+x", {"ctrl", "x"}},
        {"", {}},
        {"+", {}},
        {"++", {}},
        {"ctrl++c", {"ctrl", "c"}},
        {"a+a", {"a", "a"}},
    };
    for (const auto& [combination, names] : cases) {
        EXPECT_EQ(KeyNames::split(combination), names) << combination;
    }
    EXPECT_EQ(KeyNames::aliases().size(), 10u);
}

TEST(KeyNamesTest, DownloadNamesLoseOnlyABrowsersDuplicateSuffix) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"report (1).pdf", "report.pdf"},   {"report-1.pdf", "report.pdf"},
        {"notes (12).txt", "notes.txt"},    {"scan (2).PDF", "scan.PDF"},
        {"report-12.pdf", "report-12.pdf"}, {"archive (1).tar.gz", "archive (1).tar.gz"},
        {"photo (1)", "photo (1)"},         {"report.pdf", "report.pdf"},
        {"a (1) (2).csv", "a (1).csv"},     {"", ""},
    };
    for (const auto& [name, plain] : cases) {
        EXPECT_EQ(DownloadNames::withoutDuplicateSuffix(name), plain) << name;
    }
}

TEST(KeyNamesTest, ErrorsReadAsTheirCaseNames) {
    EXPECT_STREQ(ComputerError::command("merge", "no pages").what(),
                 R"(command("merge", "no pages"))");
    EXPECT_STREQ(ComputerError::outsideSharedFolder("~/x").what(), R"(outsideSharedFolder("~/x"))");
    EXPECT_STREQ(ComputerError::noTarget().what(), "noTarget");
    EXPECT_NE(ComputerError::command("copy", "a"), ComputerError::command("copy", "b"));
    EXPECT_NE(ComputerError::noTarget(), ComputerError::pageChanged());

    EXPECT_STREQ(SecureLoginError::noPasswordField().what(), "noPasswordField");
    EXPECT_STREQ(UploadError::tooLarge("big \"one\".zip").what(), R"(tooLarge("big \"one\".zip"))");
    EXPECT_EQ(UploadError::tooLarge("a"), UploadError::tooLarge("a"));
    EXPECT_FALSE(UploadError::tooLarge("a") == UploadError::unreadable("a"));
}

}  // namespace
}  // namespace tovin
