#include "TovinCore/Skills/SkillMatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include "TovinCore/Skills/BuiltInSkills.h"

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
        {"Open TextEdit and write a shopping list", "use-a-desktop-app"},
        {"Open Text Editor and write a shopping list", "use-a-desktop-app"},
        {"in Calc make a table of these numbers", "use-a-desktop-app"},
        {"put these numbers into Numbers", "use-a-desktop-app"},
        {"what came into my OUTLOOK inbox today", "use-a-desktop-app"},
        // The apps a Linux desktop has.
        {"Put these figures into LibreOffice Calc", "use-a-desktop-app"},
        {"find the invoice in Thunderbird", "use-a-desktop-app"},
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
        {"open textedit", "use-a-desktop-app"},  // the cue wants the capitals; the score still wins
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

TEST(SkillMatchTest, TheBuiltInSkillsAreOfferedOnlyForWhatTheyDo) {
    // Requests that only mention what a skill works on (a note, a document, a meeting, a PDF, a
    // folder, a report), each offered a skill before: a one-line note is not a slide deck.
    const std::pair<const char*, const char*> offeredWrongly[] = {
        {"Write a one-line note in hello.txt", "(none)"},         // was meeting notes to actions
        {"Write a one-line note saying hello", "(none)"},         // the same
        {"Write a one-line note in a document called hello.txt",  // was slides from a document
         "(none)"},
        {"Make a note that the meeting moved to Friday", "(none)"},
        {"Add a line to my notes file", "(none)"},
        {"Save a short note with today's date", "(none)"},
        {"Write hello in a note", "(none)"},
        {"Show me the photos in my folder", "(none)"},                    // was tidy a folder
        {"Read report.pdf and tell me what it says", "(none)"},           // was PDF to spreadsheet
        {"Merge the invoices from July into one PDF", "(none)"},          // the same
        {"Make slides from my meeting notes", "slides-from-a-document"},  // was meeting notes
        {"Make a presentation from report.docx", "slides-from-a-document"},  // was a tie
    };
    // Requests about what a skill does, which keep it; and some that never had one.
    const std::pair<const char*, const char*> kept[] = {
        {"Turn notes.docx into a 3-slide presentation", "slides-from-a-document"},
        {"Turn these meeting notes into action items", "meeting-notes-to-actions"},
        {"Put the table from statement.pdf into a spreadsheet", "pdf-to-spreadsheet"},
        {"Extract the totals from invoice.pdf", "pdf-to-spreadsheet"},
        {"Translate this document into Italian", "translate-a-document"},
        {"Download my last electricity bill into Accounting", "invoices-from-a-portal"},
        {"Reply to the last email from Marta in my webmail", "draft-an-email"},
        {"Prepare a one-page brief for my next meeting", "prepare-a-meeting"},
        {"Sort the PDFs in Accounting into folders by month", "tidy-a-folder"},
        {"Summarize the documents in my Projects folder in one page", "summarize-documents"},
        {"Open the document and read me the first line", "(none)"},
        {"What time is my meeting tomorrow?", "(none)"},
        {"Write a short poem in a document", "(none)"},
    };
    using Cases = std::span<const std::pair<const char*, const char*>>;
    for (const Cases cases : {Cases(offeredWrongly), Cases(kept)}) {
        for (const auto& [request, expected] : cases) {
            EXPECT_EQ(bestName(request, BuiltInSkills::all()), expected) << request;
        }
    }
}

TEST(SkillMatchTest, CueWithoutItsGuideLeavesItToTheScore) {
    const auto guides = without(cueGuides(), "review-code");
    EXPECT_EQ(bestName("Summarize the blog post in this PR", guides), "summarize-a-link");
    EXPECT_EQ(bestName("Check my Outlook inbox", without(cueGuides(), "use-a-desktop-app")),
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
