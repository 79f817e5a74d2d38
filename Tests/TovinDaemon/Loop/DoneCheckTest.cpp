#include "TovinDaemon/Loop/DoneCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "TovinDaemon/Loop/CompletionChecker.h"

namespace tovin {
namespace {

ComputerAction appCall(std::string arguments) {
    return ComputerAction::connector({"mac-apps", "click_in_app", std::move(arguments), false});
}

struct GapCase {
    std::string request;
    std::vector<ComputerAction> steps;
    std::vector<std::string> files;
    std::vector<std::string> appNames;
    std::optional<DoneCheck::Gap> gap;
};

TEST(DoneCheckTest, FindsTheFirstGapBetweenRequestAndWork) {
    using DoneCheck::AppUnused;
    using DoneCheck::NoFile;
    const std::vector<GapCase> cases = {
        {"Make a spreadsheet of my expenses", {}, {}, {}, NoFile{}},
        {"Make a spreadsheet of my expenses",
         {},
         {"~/Shared/Task/expenses.xlsx"},
         {},
         std::nullopt},
        {"Can you make a PDF of this page?  ", {}, {}, {}, std::nullopt},
        {"Make a chart in Numbers", {}, {}, {}, AppUnused{"Numbers"}},
        {"Make a chart in Numbers",
         {appCall(R"({"app":"com.apple.iWork.Numbers"})")},
         {},
         {},
         std::nullopt},
        {"crunch the numbers and write a report", {}, {}, {}, NoFile{}},
        {"Write the report. Then tell me what a pdf is", {}, {}, {}, NoFile{}},
        {"Read the report. Then tell me what a pdf is", {}, {}, {}, std::nullopt},
        {"open my google calendar", {}, {}, {"Google Calendar"}, AppUnused{"Google Calendar"}},
        {"open my google calendar",
         {appCall(R"({"app":"GoogleCalendar"})")},
         {},
         {"Google Calendar"},
         std::nullopt},
        {"Put the totals in Excel and send them with Mail",
         {ComputerAction::open(*Url::parse("https://mail.example/compose"))},
         {},
         {},
         AppUnused{"Excel"}},
        {"Put the totals in Excel and send them with Mail",
         {ComputerAction::type("x", ActionTarget{.label = "Excel sheet"})},
         {},
         {},
         AppUnused{"Mail"}},
        {"Put the totals in Excel and send them with Mail", {}, {}, {}, AppUnused{"Excel"}},
    };
    for (const auto& [request, steps, files, appNames, gap] : cases) {
        EXPECT_EQ(DoneCheck::gap(request, steps, files, appNames), gap) << request;
    }
}

TEST(DoneCheckTest, NamesAppsAfterAPrepositionAndBuiltInNamesByCase) {
    EXPECT_EQ(DoneCheck::namedApps("put it in Numbers", {}), std::vector<std::string>{"Numbers"});
    EXPECT_TRUE(DoneCheck::namedApps("crunch the numbers", {}).empty());
    EXPECT_TRUE(DoneCheck::namedApps("put it IN numbers", {}).empty());
    EXPECT_EQ(DoneCheck::namedApps("Open My GOOGLE calendar and use Notes", {"Google Calendar"}),
              (std::vector<std::string>{"Google Calendar", "Notes"}));
    EXPECT_EQ(DoneCheck::namedApps("with C++ Studio", {"C++ Studio"}),
              std::vector<std::string>{"C++ Studio"});  // the name's metacharacters are literal
}

TEST(DoneCheckTest, RenderingCarriesEveryValueVerbatim) {
    const auto rendered = DoneCheck::rendering(
        ComputerAction::file(FileOperation::moveMany({{"~/Shared/A/\"x\".txt", "~/Shared/B/"}})));
    EXPECT_NE(rendered.find("moveMany"), std::string::npos);
    EXPECT_NE(rendered.find("~/Shared/A/\"x\".txt"), std::string::npos);
    EXPECT_NE(rendered.find("~/Shared/B/"), std::string::npos);
}

TEST(DoneCheckTest, HintsAndNoticesSayWhatIsMissing) {
    EXPECT_EQ(DoneCheck::notice(DoneCheck::NoFile{}), "Not done: no file was made in this task.");
    EXPECT_EQ(DoneCheck::notice(DoneCheck::AppUnused{"Numbers"}),
              "Not done: nothing was done in Numbers in this task.");
    EXPECT_EQ(DoneCheck::hint(DoneCheck::AppUnused{"Numbers"}),
              "Not finished: the request names Numbers, but nothing was done in Numbers yet. Do "
              "that part now with the app's tools (find_app_tools; connect_app when it isn't "
              "connected), or say plainly that you couldn't and why.");
    EXPECT_EQ(DoneCheck::hint(DoneCheck::NoFile{}),
              "Not finished: the request asks for a file, and no file was made in this task. Make "
              "it now (make_file or write_file in ~/Shared/Task), or say plainly that you "
              "couldn't and why.");
}

class ObjectingChecker : public CompletionChecker {
  public:
    std::optional<std::string> missing(const std::string&, const std::string&,
                                       const ScreenSnapshot&, std::stop_token) const override {
        return "the total row";
    }
};

TEST(ChoosingCheckerTest, AsksTheLocalCheckerOnlyWithoutAnOnlineAssistant) {
    std::atomic<bool> online = false;
    const auto onlineNow = [&] { return online.load(); };
    const auto local = std::make_shared<ObjectingChecker>();

    EXPECT_EQ(ChoosingChecker(onlineNow, nullptr).orNil(), nullptr);

    online = true;
    const auto trusting = ChoosingChecker(onlineNow, nullptr).orNil();
    ASSERT_NE(trusting, nullptr);
    EXPECT_EQ(trusting->missing("r", "s", {}, {}), std::nullopt);

    const auto choosing = ChoosingChecker(onlineNow, local).orNil();
    ASSERT_NE(choosing, nullptr);
    EXPECT_EQ(choosing->missing("r", "s", {}, {}), std::nullopt);
    online = false;
    EXPECT_EQ(choosing->missing("r", "s", {}, {}), "the total row");
}

}  // namespace
}  // namespace tovin
