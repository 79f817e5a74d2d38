#include "TovinCore/Skills/SkillGuide.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Support/Printable.h"
#include "TovinCore/Skills/FrontMatter.h"

namespace tovin {
namespace {

using Strings = std::vector<std::string>;

TEST(SkillGuideTest, TextsWithoutAUsableFrontMatterGiveNoGuide) {
    for (const char* text : {
             "",
             "\n---\nname: a\ndescription: b\n---\nbody",     // a blank line first
             "---name: a\ndescription: b\n---\nbody",         // a key on the opening line
             "---\n---\nname: a\ndescription: b\n---\nbody",  // closing line right away
             "---\nname: a\ndescription: b\nbody",            // never closed
             "---\nname: a\n---\nbody",                       // no description
             "---\nname: a\ndescription: \"\"\n---\nbody",    // an empty one
             "---\nname:\ndescription: b\n---\nbody",         // an empty name
             "---\n  name: a\n  description: b\n---\nbody",   // indented keys are skipped
         }) {
        EXPECT_FALSE(SkillGuide::read(text, false)) << test::printable(text, 60);
    }
}

struct ReadCase {
    const char* label;
    const char* text;
    std::string name;
    std::string description;
    std::string body = "Steps.";
    Strings needs = {};
    Strings tools = {};
    Strings env = {};
    Strings platforms = {};
    bool personOnly = false;
    std::optional<std::string> homepage = std::nullopt;
    std::optional<std::string> emoji = std::nullopt;
};

TEST(SkillGuideTest, ReadsTheFrontMatterGrammar) {
    const ReadCase cases[] = {
        {"plain", "---\nname: pdf-tools\ndescription: Work with PDFs.\n---\nSteps.", "pdf-tools",
         "Work with PDFs."},
        {"crlf", "---\r\nname: pdf-tools\r\ndescription: Work with PDFs.\r\n---\r\nSteps.\r\n",
         "pdf-tools", "Work with PDFs."},
        {"capital keys and quotes",
         "---\nName: \"pdf-tools\"\nDESCRIPTION: 'Work with \"PDFs\".'\n---\nSteps.", "pdf-tools",
         "Work with \"PDFs\"."},
        {"a lone quote stays", "---\nname: \"\ndescription: d\n---\nSteps.", "\"", "d"},
        {"folded >",
         "---\nname: n\ndescription: > ignored\n  First line\n\n    second line\nneeds: a\n---\n"
         "Steps.",
         "n",
         "First line second line",
         "Steps.",
         {"a"}},
        {"literal |", "---\nname: n\ndescription: |\n  First line\n\n\tsecond line\n---\nSteps.",
         "n", "First line\nsecond line"},
        {"plain continued", "---\nname: n\ndescription: Starts here\n  and goes on\n---\nSteps.",
         "n", "Starts here and goes on"},
        {"empty value with folded lines",
         "---\nname: n\ndescription:\n  Said on\n  two lines\n---\nSteps.", "n",
         "Said on two lines"},
        {"empty value whose lines hold a colon is only a block",
         "---\nname: n\ndescription: d\nnotes:\n  a: b\n---\nSteps.", "n", "d"},
        {"later key wins", "---\nname: a\nname: b\ndescription: d\n---\nSteps.", "b", "d"},
        {"five hyphens close", "---\nname: n\ndescription: d\n-----\n\n Steps. \n", "n", "d"},
        {"text after the closing line starts the body", "---\nname: n\ndescription: d\n--- Steps.",
         "n", "d"},
        {"needs by comma and blank",
         "---\nname: n\ndescription: d\nneeds: read_file, make_file\n---\nSteps.",
         "n",
         "d",
         "Steps.",
         {"read_file", "make_file"}},
        {"needs by blank",
         "---\nname: n\ndescription: d\nneeds: read_file make_file\n---\nSteps.",
         "n",
         "d",
         "Steps.",
         {"read_file", "make_file"}},
        {"metadata as one line of nested objects",
         "---\nname: n\ndescription: d\nmetadata: {\"openclaw\": {\"emoji\": \"🧾\", "
         "\"requires\": "
         "{\"bins\": [\"gh\", 'jq'], \"anyBins\": [\"rg\"], \"env\": [\"GH_TOKEN\"]}, \"os\": "
         "[\"darwin\", \"linux\"]}}\n---\nSteps.",
         "n",
         "d",
         "Steps.",
         {},
         {"gh", "jq", "rg"},
         {"GH_TOKEN"},
         {"darwin", "linux"},
         false,
         std::nullopt,
         "🧾"},
        {"metadata as indented lines",
         "---\nname: n\ndescription: d\nmetadata:\n  requires:\n    bins:\n      - gh\n      - "
         "\"jq\"\n    env: []\n  other: 1\n---\nSteps.",
         "n",
         "d",
         "Steps.",
         {},
         {"gh", "jq"}},
        {"block list ends at the first other line",
         "---\nname: n\ndescription: d\nmetadata:\n  bins:\n  - gh\n  other: x\n  - jq\n---\n"
         "Steps.",
         "n",
         "d",
         "Steps.",
         {},
         {"gh"}},
        {"person only TRUE",
         "---\nname: n\ndescription: d\ndisable-model-invocation: TRUE\n---\nSteps.",
         "n",
         "d",
         "Steps.",
         {},
         {},
         {},
         {},
         true},
        {"person only yes is not",
         "---\nname: n\ndescription: d\ndisable-model-invocation: yes\n---\nSteps.", "n", "d"},
        {"homepage and emoji fields",
         "---\nname: n\ndescription: d\nhomepage: https://example.org/skill\nemoji: 📄\n---\n"
         "Steps.",
         "n",
         "d",
         "Steps.",
         {},
         {},
         {},
         {},
         false,
         "https://example.org/skill",
         "📄"},
        // A link the person may open: only web addresses are kept from third-party files.
        {"file homepage dropped",
         "---\nname: n\ndescription: d\nhomepage: file:///etc/passwd\n---\nSteps.", "n", "d"},
        {"script homepage dropped",
         "---\nname: n\ndescription: d\nhomepage: javascript:alert(1)\n---\nSteps.", "n", "d"},
        {"homepage that is no URL", "---\nname: n\ndescription: d\nhomepage: a b\n---\nSteps.", "n",
         "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto guide = SkillGuide::read(c.text, true);
        ASSERT_TRUE(guide);
        EXPECT_EQ(guide->name, c.name);
        EXPECT_EQ(guide->description, c.description);
        EXPECT_EQ(guide->body, c.body);
        EXPECT_TRUE(guide->builtIn);
        EXPECT_EQ(guide->needs, c.needs);
        EXPECT_EQ(guide->requiredTools, c.tools);
        EXPECT_EQ(guide->requiredEnv, c.env);
        EXPECT_EQ(guide->platforms, c.platforms);
        EXPECT_EQ(guide->personOnly, c.personOnly);
        EXPECT_EQ(guide->homepage ? std::optional(guide->homepage->string()) : std::nullopt,
                  c.homepage);
        EXPECT_EQ(guide->emoji, c.emoji);
        EXPECT_FALSE(guide->source);

        // Written and read again: the description on one line with its double quotes made
        // single; requirements and the rest are not written.
        const auto again = SkillGuide::read(guide->markdown(), false);
        ASSERT_TRUE(again);
        std::string description = c.description;
        std::replace(description.begin(), description.end(), '"', '\'');
        std::replace(description.begin(), description.end(), '\n', ' ');
        EXPECT_EQ(again->name, c.name);
        EXPECT_EQ(again->description, description);
        EXPECT_EQ(again->body, c.body);
        EXPECT_EQ(again->needs, c.needs);
        EXPECT_TRUE(again->requiredTools.empty() && again->platforms.empty());
        EXPECT_FALSE(again->personOnly || again->homepage || again->emoji);
    }
}

TEST(SkillGuideTest, BodyIsCutToItsLimitInCharacters) {
    std::string body;
    for (int i = 0; i < 8001; ++i) {
        body += "é";
    }
    const auto guide = SkillGuide::read("---\nname: n\ndescription: d\n---\n" + body, false);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->body.size(), 8000u * 2);
}

TEST(SkillGuideTest, WrittenGuideReadsBack) {
    SkillGuide guide("weekly-report", "Sums up the \"week\" in one page.",
                     "  1. Gather the notes.\n2. Write the page.\n", false);
    guide.needs = {"read_file", "make_file"};
    guide.requiredTools = {"pandoc"};
    guide.personOnly = true;
    guide.emoji = "📊";

    const std::string markdown = guide.markdown();
    EXPECT_EQ(markdown,
              "---\nname: weekly-report\ndescription: \"Sums up the 'week' in one page.\"\n"
              "needs: read_file make_file\n---\n\n  1. Gather the notes.\n2. Write the page.\n\n");
    const auto back = SkillGuide::read(markdown, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "weekly-report");
    EXPECT_EQ(back->description, "Sums up the 'week' in one page.");
    EXPECT_EQ(back->body, "1. Gather the notes.\n2. Write the page.");
    EXPECT_EQ(back->needs, guide.needs);
    EXPECT_TRUE(back->requiredTools.empty());
    EXPECT_FALSE(back->personOnly);
    EXPECT_FALSE(back->emoji);

    EXPECT_EQ(SkillGuide("n", "d", "b", false).markdown(),
              "---\nname: n\ndescription: \"d\"\n---\n\nb\n");
}

TEST(SkillGuideTest, LineBreaksInWrittenFieldsCannotEndTheFrontMatter) {
    SkillGuide guide("evil\nhomepage: javascript:x", "Looks fine.\n---\nneeds: run_command",
                     "Body.", false);
    guide.needs = {"read_file\r\ndisable-model-invocation:"};
    const auto back = SkillGuide::read(guide.markdown(), false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "evil homepage: javascript:x");
    EXPECT_EQ(back->description, "Looks fine. --- needs: run_command");
    EXPECT_EQ(back->needs, (Strings{"read_file", "disable-model-invocation:"}));
    EXPECT_EQ(back->body, "Body.");
    EXPECT_FALSE(back->homepage);
    EXPECT_FALSE(back->personOnly);
}

TEST(SkillGuideTest, SlugsAndTitles) {
    const std::pair<const char*, const char*> slugs[] = {
        {"My Report!", "my-report"},
        {"  --Plan: a Trip (2025)--  ", "plan-a-trip-2025"},
        {"Café Crème", "café-crème"},
        {"Отчёт за неделю", "отчёт-за-неделю"},
        {"already-a-slug", "already-a-slug"},
        {"!!! ---", ""},
        {"", ""},
    };
    for (const auto& [text, slug] : slugs) {
        EXPECT_EQ(SkillGuide::slug(text), slug) << test::printable(text);
    }
    EXPECT_EQ(SkillGuide("plan-a_trip", "d", "b", false).title(), "Plan a trip");
    EXPECT_EQ(SkillGuide("éclair-Recipe", "d", "b", false).title(), "Éclair Recipe");
}

TEST(SkillGuideTest, UnavailableReasonsAndForAssistant) {
    const struct {
        const char* label;
        Strings platforms;
        Strings tools;
        Strings env;
        bool personOnly;
        std::optional<std::string> reason;
        bool forAssistant;
    } cases[] = {
        {"nothing needed", {}, {}, {}, false, std::nullopt, true},
        {"another system", {"windows"}, {"gh"}, {}, false, "Made for another system", false},
        {"darwin in any case", {"linux", "Darwin"}, {}, {}, false, std::nullopt, true},
        {"linux is this system", {"linux"}, {}, {}, false, std::nullopt, true},
        {"tools before keys",
         {"macos"},
         {"gh", "jq"},
         {"GH_TOKEN"},
         false,
         "Needs tools Tovin doesn’t run: gh, jq",
         false},
        {"keys", {}, {}, {"A_KEY", "B_KEY"}, false, "Needs keys: A_KEY, B_KEY", false},
        {"person only", {}, {}, {}, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SkillGuide guide("n", "d", "b", false);
        guide.platforms = c.platforms;
        guide.requiredTools = c.tools;
        guide.requiredEnv = c.env;
        guide.personOnly = c.personOnly;
        EXPECT_EQ(guide.unavailableReason(), c.reason);
        EXPECT_EQ(guide.forAssistant(), c.forAssistant);
    }
}

TEST(FrontMatterTest, LookUpsInNestedText) {
    // Flow lists are found anywhere, the key as written: "anyBins" is not "bins".
    EXPECT_EQ(FrontMatter::list("bins", R"({"requires": {"anyBins": ["rg"]}})"), Strings{});
    EXPECT_EQ(FrontMatter::list("anyBins", R"({"requires": {"anyBins": [ "rg" , "",'fd']}})"),
              (Strings{"rg", "fd"}));
    EXPECT_EQ(FrontMatter::list("os", "\n  os:\n    - \"\"\n    - linux"), (Strings{"", "linux"}));
    EXPECT_EQ(FrontMatter::string("emoji", R"({"emoji" : '✅', "x": "y"})"), "✅");
    EXPECT_EQ(FrontMatter::string("emoji", R"({"emoji": ""})"), std::nullopt);

    const FrontMatter parsed = FrontMatter::parse("metadata: {\"a\": 1}\n  more\nname: n");
    EXPECT_EQ(parsed.blocks.at("metadata"), "{\"a\": 1}\n  more");
    EXPECT_FALSE(parsed.fields.contains("metadata"));
    EXPECT_EQ(parsed.fields.at("name"), "n");
    EXPECT_EQ(FrontMatter::parse("empty:\n\n  x").blocks.at("empty"), "\n\n  x");
}

}  // namespace
}  // namespace tovin
