#include "TovinDaemon/Planners/ToolPlanner/LoopGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TovinCore/Engine/ToolCall.h"

namespace tovin {
namespace {

using Verdict = LoopGuard::Verdict;

struct GuardCase {
    std::string name;
    // Calls as (tool, arguments); the verdict of the last one is checked.
    std::vector<std::pair<std::string, std::string>> calls;
    Verdict last;
};

std::vector<std::pair<std::string, std::string>> guardApart(std::string tool, std::string input,
                                                            int between) {
    std::vector<std::pair<std::string, std::string>> calls{{tool, input}};
    for (int i = 0; i < between; ++i) {
        calls.emplace_back("web_fetch",
                           R"({"url":"https://a.example/)" + std::to_string(i) + "\"}");
    }
    calls.emplace_back(tool, input);
    return calls;
}

TEST(LoopGuardTest, Verdicts) {
    const std::string q = R"({"query":"rome hotels"})";
    const std::string file = R"({"path":"~/Shared/a.txt"})";
    const std::vector<GuardCase> cases = {
        {"SecondSearchWarns", {{"web_search", q}, {"web_search", q}}, Verdict::warn},
        {"FourthSearchStops",
         {{"web_search", q}, {"web_search", q}, {"web_search", q}, {"web_search", q}},
         Verdict::stop},
        {"WriteMakesAReadFresh",
         {{"read_file", file}, {"write_file", "{}"}, {"read_file", file}},
         Verdict::proceed},
        {"WriteLeavesASearchRemembered",
         {{"web_search", q}, {"write_file", "{}"}, {"web_search", q}},
         Verdict::warn},
        {"TwelveCallsApart", guardApart("web_search", q, 11), Verdict::proceed},
        {"ElevenCallsApart", guardApart("web_search", q, 10), Verdict::warn},
        {"StatusKeyOrderCaseAndSpacesIgnored",
         {{"web_search", R"({"status":"Looking","query":"Rome Hotels","n":2})"},
          {"web_search", R"({"n":2,"query":"  rome HOTELS\n","status":"Again"})"}},
         Verdict::warn},
        {"DifferentNumbers",
         {{"web_search", R"({"query":"a","n":2})"}, {"web_search", R"({"query":"a","n":3})"}},
         Verdict::proceed},
        {"NonObjectArgumentsShareOneSignature",
         {{"use_skill", "[1]"}, {"use_skill", "not json"}},
         Verdict::warn},
        {"AfterThreeRepeatsAnyRepeatStops",
         {{"web_search", q},
          {"web_search", q},
          {"read_file", file},
          {"read_file", file},
          {"list_folder", "{}"},
          {"list_folder", "{}"},
          {"find_files", "{}"},
          {"find_files", "{}"}},
         Verdict::stop},
        {"OtherToolsNeverRepeat",
         {{"click", "{}"}, {"click", "{}"}, {"click", "{}"}, {"click", "{}"}},
         Verdict::proceed},
    };
    for (const GuardCase& c : cases) {
        LoopGuard guard;
        Verdict verdict = Verdict::proceed;
        std::vector<Verdict> all;
        for (const auto& [tool, arguments] : c.calls) {
            verdict = guard.check(ToolCall{"id", tool, arguments});
            all.push_back(verdict);
        }
        EXPECT_EQ(verdict, c.last) << c.name;
        if (c.name == "FourthSearchStops") {
            EXPECT_EQ(all, (std::vector<Verdict>{Verdict::proceed, Verdict::warn, Verdict::warn,
                                                 Verdict::stop}));
        }
    }
}

TEST(LoopGuardTest, Signature) {
    EXPECT_EQ(LoopGuard::signature({"1", "web_fetch", "oops"}), "web_fetch|{}");
    EXPECT_EQ(LoopGuard::signature(
                  {"1", "web_search", R"({"status":"x","query":" Pisa ","b":[" A "],"a":null})"}),
              R"(web_search|{"a":null,"b":[" A "],"query":"pisa"})");
}

TEST(LoopGuardTest, WrapUpIsDueOnceFromTheThirtiethCall) {
    LoopGuard guard;
    for (int i = 1; i <= 29; ++i) {
        guard.check({"id", "click", "{}"});
        EXPECT_FALSE(guard.wrapUpDue()) << i;
    }
    guard.check({"id", "click", "{}"});
    EXPECT_TRUE(guard.wrapUpDue());
    EXPECT_FALSE(guard.wrapUpDue());
    guard.check({"id", "click", "{}"});
    EXPECT_FALSE(guard.wrapUpDue());
}

}  // namespace
}  // namespace tovin
