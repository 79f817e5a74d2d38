#include "TovinCore/Skills/SkillMatch.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tovin {
namespace {

// One guide for every name the cues know, in the table's order, with a description that says
// nothing of its own.
std::vector<SkillGuide> cueGuides() {
    std::vector<SkillGuide> guides;
    for (const auto& [name, words] : SkillMatch::hints()) {
        guides.emplace_back(name, "A guide.", "Steps.", true);
    }
    return guides;
}

std::vector<SkillGuide> without(std::vector<SkillGuide> guides, std::string_view name) {
    std::erase_if(guides, [&](const SkillGuide& guide) { return guide.name == name; });
    return guides;
}

std::string bestName(std::string_view request, const std::vector<SkillGuide>& guides) {
    const auto guide = SkillMatch::best(request, guides);
    return guide ? guide->name : "(none)";
}

TEST(SkillMatchTest, PicksByFixedCueAndByWordScore) {
    const auto guides = cueGuides();
    const std::pair<const char*, const char*> cases[] = {
        // Fixed cues.
        {"Open TextEdit and write a shopping list", "use-a-mac-app"},
        {"put these numbers into Numbers", "use-a-mac-app"},
        {"what came into my OUTLOOK inbox today", "use-a-mac-app"},
        {"Now make this a routine", "make-a-routine"},
        {"turn it into a routine please", "make-a-routine"},
        {"can you automate that", "make-a-routine"},
        {"Look over my PR before lunch", "review-code"},
        {"two pull requests are waiting", "review-code"},
        {"check github.com/acme/app/pull/42", "review-code"},
        {"I need a code review of the parser", "review-code"},
        {"  please Connect my calendar", "connect-an-app"},
        {"Sign in to the bank portal", "connect-an-app"},
        // Word scores.
        {"open textedit", "use-a-mac-app"},  // the cue wants the capitals; the score still wins
        {"What's the weather in Turin tomorrow?", "check-the-weather"},
        {"Download last month's invoices from the portal", "invoices-from-a-portal"},
        {"find a pizzeria near the station", "find-a-place"},
        {"Connect and merge the spreadsheets", "connect-an-app"},
        {"I want to connect and merge the spreadsheets", "merge-and-clean-spreadsheets"},
        // Cue words of fewer than three letters, and one whose stem is a generic word.
        {"Make me a CV", "build-a-web-page"},
        {"a QR for the guest wifi", "make-with-code"},
        {"What's in the news today?", "news-digest"},
        // Nothing: only generic words, no word at all, a tie between two guides.
        {"find and check the new file", "(none)"},
        {"  ", "(none)"},
        {"a brief", "(none)"},
    };
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(bestName(request, guides), expected) << request;
    }
}

TEST(SkillMatchTest, CueWithoutItsGuideLeavesItToTheScore) {
    const auto guides = without(cueGuides(), "review-code");
    EXPECT_EQ(bestName("Summarize the blog post in this PR", guides), "summarize-a-link");
    EXPECT_EQ(bestName("Check my Outlook inbox", without(cueGuides(), "use-a-mac-app")),
              "draft-an-email");
}

TEST(SkillMatchTest, DescriptionWordsCountOnlyAfterANameOrCueWord) {
    const std::vector<SkillGuide> guides{
        SkillGuide("holiday-photos", "Sorts pictures from a trip into albums.", "", false),
        SkillGuide("plan-a-trip", "Books travel.", "", false),
        SkillGuide("scan-receipts", "Reads receipts and pictures of them.", "", false),
    };
    // "trip" is a cue of plan-a-trip and only a description word of holiday-photos.
    EXPECT_EQ(bestName("a trip", guides), "plan-a-trip");
    // Both match one strong word; the description's "pictures" breaks the tie.
    EXPECT_EQ(bestName("holiday pictures", guides), "holiday-photos");
    // A description word alone scores nothing.
    EXPECT_EQ(bestName("albums", guides), "(none)");
}

TEST(SkillMatchTest, EqualBestScoresGiveNothingHoweverHigh) {
    const std::vector<SkillGuide> guides{
        SkillGuide("quarterly-sales-report", "d", "", false),
        SkillGuide("sales-report-quarterly", "d", "", false),
        SkillGuide("weekly-sales", "d", "", false),
    };
    EXPECT_EQ(bestName("the quarterly sales report", guides), "(none)");
    EXPECT_EQ(bestName("weekly sales", guides), "weekly-sales");
}

TEST(SkillMatchTest, CopiesAreNeverGuessedButCanBeNamed) {
    const std::vector<SkillGuide> guides{SkillGuide("check-the-weather-copy", "Mine.", "", false)};
    EXPECT_FALSE(SkillMatch::best("weather forecast for Rome", guides));
    const auto named = SkillMatch::named("/check-the-weather-copy Rome", guides);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->skill.name, "check-the-weather-copy");
    EXPECT_EQ(named->request, "Rome");
}

TEST(SkillMatchTest, WebPageWordsPreferTheWebPageGuideOverCode) {
    const auto guides = cueGuides();
    // make-with-code leads on "chart" and "image"; the landing page decides.
    EXPECT_EQ(bestName("a landing page with a chart and an image", guides), "build-a-web-page");
    EXPECT_EQ(bestName("a chart and an image", guides), "make-with-code");
    // The web-page guide did not score at all: the order decides.
    EXPECT_EQ(
        bestName("a landing page with a chart and an image", without(guides, "build-a-web-page")),
        "make-with-code");
}

TEST(SkillMatchTest, NamedGuides) {
    const auto guides = cueGuides();
    const SkillGuide& trip = *std::find_if(guides.begin(), guides.end(),
                                           [](const auto& g) { return g.name == "plan-a-trip"; });

    auto named = SkillMatch::named("  /Plan_A_Trip \n Lisbon in May, by train \n", guides);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->skill, trip);
    EXPECT_EQ(named->request, "Lisbon in May, by train");

    named = SkillMatch::named("/plan-a-trip", guides);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->request, trip.description);

    for (const char* request :
         {"plan-a-trip to Lisbon", "x /plan-a-trip", "/plan-a-tri Lisbon", "/", "/plan a trip"}) {
        EXPECT_FALSE(SkillMatch::named(request, guides)) << request;
    }
}

}  // namespace
}  // namespace tovin
