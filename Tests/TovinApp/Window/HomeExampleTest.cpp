#include "TovinApp/Window/HomeExample.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

namespace tovin {
namespace {

// Catalogue rows as the numbers people count them by (1 to 45).
std::vector<std::size_t> homeRows(const std::vector<HomeExample>& examples) {
    std::vector<std::size_t> rows;
    for (const HomeExample& example : examples) {
        const auto& all = HomeExample::all();
        rows.push_back(
            static_cast<std::size_t>(std::find(all.begin(), all.end(), example) - all.begin()) + 1);
    }
    return rows;
}

TEST(HomeExampleTest, PagesTakeOneOfEachKindInTurn) {
    ASSERT_EQ(HomeExample::all().size(), 45u);
    const struct {
        std::size_t index;
        std::size_t count;
        std::vector<std::size_t> rows;
    } cases[] = {
        {0, 6, {1, 7, 16, 21, 26, 35}},   {1, 6, {2, 8, 17, 22, 27, 36}},
        {7, 6, {2, 14, 17, 23, 33, 37}},  {44, 6, {3, 15, 18, 25, 34, 39}},
        {48, 6, {1, 10, 16, 24, 29, 38}}, {0, 8, {1, 7, 16, 21, 26, 35, 41, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(homeRows(HomeExample::page(c.index, c.count)), c.rows) << c.index;
    }
    for (std::size_t index = 0; index < 50; ++index) {
        for (const HomeExample& example : HomeExample::page(index, 6)) {
            EXPECT_NE(example.kind, HomeExample::Kind::code);
        }
    }
    EXPECT_EQ(HomeExample::kindNamed("browser"), HomeExample::Kind::browser);
    EXPECT_EQ(HomeExample::kindNamed("Browser"), std::nullopt);
}

TEST(HomeExampleTest, AppExamplesNameAppsALinuxDesktopHas) {
    // Apps of other systems a person here does not have; the words stand alone in a request.
    const std::string_view elsewhere[] = {"Outlook",  "Teams",  "Numbers", "Pages",    "Keynote",
                                          "TextEdit", "Finder", "Safari",  "iMessage", "OneNote"};
    for (const HomeExample& example : HomeExample::all()) {
        for (const std::string_view app : elsewhere) {
            const std::size_t at = example.text.find(app);
            const bool word =
                at != std::string::npos &&
                (at + app.size() == example.text.size() ||
                 !std::isalpha(static_cast<unsigned char>(example.text[at + app.size()])));
            EXPECT_FALSE(word) << example.text;
        }
    }
}

TEST(HomeExampleTest, AGreetingNeverRepeatsTheLastOne) {
    for (const std::string_view last : HomeGreeting::all()) {
        for (std::size_t pick = 0; pick < 9; ++pick) {
            EXPECT_NE(HomeGreeting::random(std::string(last), [&](std::size_t) { return pick; }),
                      last);
        }
    }
    std::set<std::string> seen;
    for (std::size_t pick = 0; pick < 10; ++pick) {
        seen.insert(HomeGreeting::random(std::nullopt, [&](std::size_t) { return pick; }));
        seen.insert(HomeGreeting::random("not a greeting", [&](std::size_t) { return pick; }));
    }
    EXPECT_EQ(seen.size(), 10u);
}

TEST(HomeExampleTest, ThePagerTurnsOnlyWhenNobodyIsBusyWithIt) {
    HomeExamplesPager pager;
    EXPECT_FALSE(pager.tick(true, ""));
    EXPECT_FALSE(pager.tick(false, " "));
    for (std::size_t turn = 1; turn <= 5; ++turn) {
        EXPECT_TRUE(pager.tick(false, ""));
        EXPECT_EQ(pager.shown(), turn % 5);
    }
}

}  // namespace
}  // namespace tovin
