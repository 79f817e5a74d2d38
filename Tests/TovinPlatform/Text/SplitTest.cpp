#include "TovinPlatform/Text/Split.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tovin::text {
namespace {

struct SplitCase {
    std::string text;
    std::string separator;
    std::vector<std::string> kept;
    std::vector<std::string> nonEmpty;
};

TEST(SplitTest, SplitsOnASeparator) {
    const std::vector<SplitCase> cases = {
        {"a,b,,c", ",", {"a", "b", "", "c"}, {"a", "b", "c"}},
        {",a,", ",", {"", "a", ""}, {"a"}},
        {"", ",", {""}, {}},
        {"a--b--", "--", {"a", "b", ""}, {"a", "b"}},
        {"aaa", "aa", {"", "a"}, {"a"}},
        {"abc", "", {"abc"}, {"abc"}},
        {"x · y", " · ", {"x", "y"}, {"x", "y"}},
    };
    for (const auto& [text, separator, kept, nonEmpty] : cases) {
        EXPECT_EQ(split(text, separator, true), kept) << text;
        EXPECT_EQ(split(text, separator, false), nonEmpty) << text;
    }
}

TEST(SplitTest, SplitsLinesAtEveryKindOfBreak) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\rc", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\r\n\r\n", {"", ""}},
        {"", {}},
        {"\n", {""}},
        {"x\u2028y\u0085z\u2029", {"x", "y", "z"}},
        {"no break", {"no break"}},
    };
    for (const auto& [text, lines] : cases) {
        EXPECT_EQ(splitLines(text), lines) << text;
    }
}

}  // namespace
}  // namespace tovin::text
