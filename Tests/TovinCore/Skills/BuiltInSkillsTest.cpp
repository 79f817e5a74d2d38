#include "TovinCore/Skills/BuiltInSkills.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TovinCore/Skills/SkillMatch.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {
namespace {

struct BuiltInRow {
    std::string name;
    std::string description;
    std::vector<std::string> needs;
};

// Names, descriptions and needs exactly as the model reads them, in the table's order.
const std::vector<BuiltInRow>& expectedBuiltIns() {
    static const std::vector<BuiltInRow> rows{
        {"invoices-from-a-portal",
         "Downloads bills and invoices from a supplier's website into your folder, named by month.",
         {"download"}},
        {"compare-prices",
         "Compares prices across shops, with shipping, and puts them in a spreadsheet.",
         {"research", "make_file"}},
        {"fill-a-form-from-a-file",
         "Fills a web form with data from one of your files, and never submits without you.",
         {"read_file"}},
        {"tidy-a-folder",
         "Sorts, renames and cleans up the files in a folder, without deleting anything.",
         {"list_folder", "move_files"}},
        {"research-a-topic",
         "Researches a topic on the web and brings back a short brief with sources.",
         {"research"}},
        {"draft-an-email", "Writes an email draft in your tone; you decide when it is sent.", {}},
        {"expense-report-from-receipts",
         "Turns the receipts in a folder into an expense sheet with a total.",
         {"list_folder", "read_file", "make_file"}},
        {"prepare-a-meeting",
         "Prepares a one-page brief for your next meeting: people, goals, questions.",
         {"web_search", "make_file"}},
        {"summarize-documents",
         "Reads several documents and writes one clear summary.",
         {"read_file", "make_file"}},
        {"weekly-review",
         "Reviews your week from Calendar and Reminders and sets three priorities.",
         {"find_app_tools", "use_app_tool"}},
        {"summarize-a-link",
         "Summarizes a web page, article or online PDF in a few bullets.",
         {"web_fetch"}},
        {"news-digest",
         "Brings back today's news on a topic in short bullets with links. Good as a daily "
         "routine.",
         {"research"}},
        {"plan-a-trip",
         "Finds flights, trains or places to stay for a trip and compares them. Never books.",
         {"web_fetch"}},
        {"find-a-place",
         "Finds restaurants, shops or services nearby with ratings, hours and links.",
         {"research"}},
        {"check-the-weather",
         "Gets the forecast for a place and day, with what to plan for.",
         {"web_search", "web_fetch"}},
        {"translate-a-document",
         "Translates a document into another language and saves it next to the original.",
         {"read_file", "make_file"}},
        {"slides-from-a-document",
         "Turns a document or notes into a short presentation.",
         {"read_file", "make_file"}},
        {"write-a-document",
         "Writes a clear document (letter, report, proposal) from a short brief.",
         {"make_file"}},
        {"spreadsheet-insights",
         "Reads a spreadsheet and explains what it shows: totals, trends, outliers.",
         {"read_file"}},
        {"pdf-to-spreadsheet",
         "Pulls tables or values out of PDFs (statements, invoices, reports) into a spreadsheet.",
         {"read_file", "make_file"}},
        {"merge-and-clean-spreadsheets",
         "Combines several CSV or Excel files into one clean sheet without duplicates.",
         {"read_file", "make_file"}},
        {"meeting-notes-to-actions",
         "Turns meeting notes into decisions and action items, and can add them to Reminders.",
         {"read_file"}},
        {"watch-a-page",
         "Checks a page for a change (price, stock, news) and says only what changed. Good as a "
         "routine.",
         {"web_fetch", "write_file"}},
        {"reconcile-payments",
         "Matches invoices against a bank statement and lists what is paid, unpaid or unknown.",
         {"read_file", "make_file"}},
        {"make-with-code",
         "Makes anything a short program can make, and saves it in your folder: charts, maps, "
         "diagrams, edited images, PDFs, spreadsheets, sums and clean-ups over data, conversions. "
         "For \"draw\", \"plot\", \"show on a map\", \"make a picture of\", \"work out from this "
         "data\". Not for web pages: a page with a map or a menu is build-a-web-page.",
         {"run_command"}},
        {"build-a-web-page",
         "Builds a web page or small site (landing page, portfolio, event page, dashboard), with "
         "Vue, React or plain HTML, ready to open in a browser. For \"make a website\", \"landing "
         "page\", \"HTML page\", \"Vue/React site\".",
         {"write_file"}},
        {"use-a-desktop-app",
         "Uses an app on this computer through its window: Calculator, Text Editor, LibreOffice "
         "Writer, Calc and Impress, Thunderbird, Evolution, Files and others. For \"in Text "
         "Editor\", \"use Calculator\", \"in Calc make a table\", \"in Thunderbird find\". Not "
         "for web pages (use the web tools) and never a chat app's Send.",
         {"find_app_tools", "use_app_tool"}},
        {"review-code",
         "Reviews code in a project, a GitHub pull request or the files you give: bugs, security "
         "problems, missing tests and unclear parts, most serious first, with file and line. For "
         "\"review my code\", \"review my pull request\", \"review PR 383\", \"check this script "
         "for bugs\", \"what should I fix before I commit\", \"why do the tests fail\".",
         {"read_file"}},
        {"check-code-security",
         "Checks code for security problems: secrets in the code, injection, unchecked input, "
         "unsafe file, shell and network use, weak auth, risky dependencies. For \"is this code "
         "safe\", \"security review\", \"find vulnerabilities\", \"check for leaked keys\".",
         {"read_file"}},
        {"evidence-brief",
         "A short brief on a question that keeps what the sources say apart from what you "
         "conclude, each fact with its source and how sure it is. For \"brief me on\", \"what's "
         "the evidence for\", \"is it true that\", \"fact-check this\".",
         {"research"}},
        {"check-a-spreadsheet",
         "Checks a spreadsheet or CSV for data problems before you use it: duplicates, blanks, "
         "wrong types, odd values, inconsistent names and dates, totals that don't add up. For "
         "\"check this sheet\", \"is this data clean\", \"find errors in the table\".",
         {"read_file"}},
        {"write-an-update",
         "Writes a status update, team newsletter, announcement or FAQ from your notes, files or a "
         "list of what happened. For \"write a status update\", \"weekly update for the team\", "
         "\"newsletter\", \"announce this\", \"make an FAQ\".",
         {"make_file"}},
        {"check-a-decision",
         "Checks a plan or a big decision before you commit to it: what it assumes, what could go "
         "wrong, what you haven't compared it with, and what would change your mind. For \"should "
         "I\", \"check my plan\", \"am I missing something\", \"pros and cons of\".",
         {"ask_person"}},
        {"make-a-routine",
         "Turns a chore you repeat into a routine Tovin runs for you on a schedule: clear steps, "
         "done once now to check them. For \"every week\", \"every month\", \"every morning\", "
         "\"automate this\", \"make this a routine\".",
         {"ask_person"}},
        {"connect-an-app",
         "Connects an app the task needs (GitHub, Notion, Linear, Google Calendar…) when it isn't "
         "connected yet: the person signs in or pastes a key on a card in the chat. For \"connect "
         "my GitHub\", \"sign in to Notion\", or when find_app_tools finds no tools for the app "
         "the task names.",
         {"connect_app"}},
    };
    return rows;
}

TEST(BuiltInSkillsTest, EveryRecordInOrderWithItsDescriptionAndNeeds) {
    const auto& skills = BuiltInSkills::all();
    const auto& rows = expectedBuiltIns();
    ASSERT_EQ(skills.size(), 35u);
    ASSERT_EQ(rows.size(), 35u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < skills.size(); ++i) {
        const SkillGuide& skill = skills[i];
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(skill.name, rows[i].name);
        EXPECT_EQ(skill.description, rows[i].description);
        EXPECT_EQ(skill.needs, rows[i].needs);
        EXPECT_TRUE(skill.builtIn);
        EXPECT_FALSE(skill.source);
        EXPECT_TRUE(skill.forAssistant());
        EXPECT_TRUE(skill.requiredTools.empty() && skill.requiredEnv.empty() &&
                    skill.platforms.empty() && !skill.personOnly && !skill.homepage &&
                    !skill.emoji);
        EXPECT_LT(skill.body.size(), SkillGuide::maxBodyCharacters);
        // Numbered steps; two open with one rule line first.
        const bool ruleFirst = skill.name == "build-a-web-page" || skill.name == "review-code";
        EXPECT_EQ(skill.body.starts_with("1. "), !ruleFirst);
        if (ruleFirst) {
            EXPECT_NE(skill.body.find("\n\n1. "), std::string::npos);
        }
        // The person reads the title: no word of it names another system.
        for (const std::string& word : text::split(text::lowercased(skill.title()), " ", false)) {
            EXPECT_NE(word, "mac") << skill.title();
        }
        names.insert(skill.name);
    }
    EXPECT_EQ(names.size(), 35u);

    const auto named = [&](std::string_view name) {
        return *std::find_if(skills.begin(), skills.end(),
                             [&](const SkillGuide& skill) { return skill.name == name; });
    };
    EXPECT_TRUE(named("draft-an-email").needs.empty());
    EXPECT_EQ(named("make-with-code").needs, std::vector<std::string>{"run_command"});
}

TEST(BuiltInSkillsTest, ARequestNamingASkillByItsFormerNameGetsItStill) {
    EXPECT_EQ(BuiltInSkills::currentName("use-a-mac-app"), "use-a-desktop-app");
    EXPECT_EQ(BuiltInSkills::currentName("review-code"), "review-code");
    const auto named = SkillMatch::named("/use_a_mac_app add 2 and 3", BuiltInSkills::all());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->skill.name, "use-a-desktop-app");
    EXPECT_EQ(named->request, "add 2 and 3");
}

TEST(BuiltInSkillsTest, SkillMatchingKeysOnBuiltInNames) {
    std::set<std::string> names;
    for (const auto& skill : BuiltInSkills::all()) {
        names.insert(skill.name);
    }
    for (const auto& [name, words] : SkillMatch::hints()) {
        EXPECT_TRUE(names.contains(name)) << name;
    }
    EXPECT_EQ(SkillMatch::hints().size(), 29u);
    for (const char* target :
         {"use-a-desktop-app", "make-a-routine", "review-code", "connect-an-app"}) {
        EXPECT_TRUE(names.contains(target)) << target;
    }
    // The built-ins and the cues together pick the expected skill for ordinary requests.
    const auto pick = [](const char* request) {
        const auto skill = SkillMatch::best(request, BuiltInSkills::all());
        return skill ? skill->name : std::string("(none)");
    };
    EXPECT_EQ(pick("Download my phone bills from the provider's site"), "invoices-from-a-portal");
    EXPECT_EQ(pick("What's in the news about the elections?"), "news-digest");
    EXPECT_EQ(pick("Make a QR code for our wifi"), "make-with-code");
    EXPECT_EQ(pick("Review PR 383"), "review-code");
}

}  // namespace
}  // namespace tovin
