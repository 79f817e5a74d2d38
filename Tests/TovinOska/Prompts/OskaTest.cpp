#include "TovinOska/Prompts/Oska.h"

#include <gtest/gtest.h>

#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinOska/Prompts/Prompts.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {
namespace {

ScreenSnapshot oskaScreen(int elementCount, int formFields = 0) {
    ScreenSnapshot snapshot;
    snapshot.title = "Inbox";
    for (int i = 0; i < elementCount; ++i) {
        snapshot.elements.emplace_back("button", "Button " + std::to_string(i), 10, 10);
    }
    for (int i = 0; i < formFields; ++i) {
        snapshot.context.formFields.push_back(FormField{"Field", false, false});
    }
    return snapshot;
}

StepRecord oskaStep(std::string status, StepOutcome outcome = StepOutcome::performed,
                    bool changed = true) {
    return StepRecord{ComputerAction::key("Return"), std::move(status), outcome, changed};
}

MemoryItem oskaMemory(std::string text) {
    MemoryItem item;
    item.text = std::move(text);
    return item;
}

std::vector<std::string> userParts(const PackedPrompt& packed) {
    return text::split(packed.messages.at(1).content, "\n\n");
}

TEST(OskaTest, BareStepPacksTaskScreenAndClosingLine) {
    const Oska oska{3000, 6};
    OskaInput input;
    input.request = "Find the cheapest flight";
    input.snapshot = oskaScreen(2);
    input.snapshot.context.url = Url::parse("https://example.com/a%20b");
    const PackedPrompt packed = oska.pack(input);
    ASSERT_EQ(packed.messages.size(), 2u);
    EXPECT_EQ(packed.messages[0].role, ChatTurn::Role::system);
    EXPECT_EQ(packed.messages[0].content, Oska::systemPrompt());
    EXPECT_EQ(packed.messages[1].content,
              "Task: Find the cheapest flight\n\n<screen untrusted>\nScreen: Inbox\nAddress: "
              "https://example.com/a%20b\n[0] button \"Button 0\"\n[1] button \"Button "
              "1\"\n</screen>\n\nReply with one JSON object.");
    EXPECT_EQ(packed.tier, ModelTier::small);
    EXPECT_TRUE(packed.trimmed.empty());
    EXPECT_EQ(packed.estimatedTokens,
              Oska::tokens(packed.messages[0].content) + Oska::tokens(packed.messages[1].content));
}

TEST(OskaTest, PackEdgeCases) {
    struct Case {
        std::string name;
        int budget;
        OskaInput input;
        std::vector<std::string> trimmed;
        ModelTier tier;
        std::function<void(const std::vector<std::string>&)> check;
    };
    const auto find = [](const std::vector<std::string>& parts, std::string_view start) {
        for (const auto& part : parts) {
            if (part.starts_with(start)) {
                return part;
            }
        }
        return std::string("(missing)");
    };
    std::vector<Case> cases;
    {
        OskaInput in{.request = "Pay my usual bills"};
        in.memories = {oskaMemory("Bank is <Fineco>"), oskaMemory("Pays on the 1st")};
        in.snapshot = oskaScreen(1);
        cases.push_back(
            {"usual packs memories", 3000, in, {}, ModelTier::small, [&](const auto& parts) {
                 EXPECT_EQ(parts.size(), 4u);
                 EXPECT_EQ(parts[1], Prompts::memoryBlock({"Bank is <Fineco>", "Pays on the 1st"}));
             }});
        in.request = "Pay the bills";
        cases.push_back(
            {"no memory word, no block", 3000, in, {}, ModelTier::small, [](const auto& parts) {
                 EXPECT_EQ(parts.size(), 3u);
             }});
        in.request = "Pay my bills";
        in.memories = {oskaMemory(std::string(500, 'x')), oskaMemory("short")};
        cases.push_back({"first memory over a fifth",
                         500,
                         in,
                         {"memory"},
                         ModelTier::large,
                         [](const auto& parts) { EXPECT_EQ(parts.size(), 3u); }});
    }
    {
        OskaInput in{.request = "Compare prices"};
        for (int i = 1; i <= 13; ++i) {
            in.notes.push_back("note " + std::to_string(i));
        }
        in.constraints = {"Never buy"};
        in.plan = {{"Open shop", true}, {"Read price", false}};
        in.snapshot = oskaScreen(1);
        cases.push_back(
            {"13 notes, rules and plan", 3000, in, {}, ModelTier::small, [&](const auto& parts) {
                 ASSERT_EQ(parts.size(), 6u);
                 EXPECT_EQ(parts[1], "Rules from the person (always follow):\n- Never buy");
                 EXPECT_EQ(parts[2],
                           "Plan (add \"done_step\": <number> to your reply when a "
                           "step is finished):\n[x] 1. Open shop\n[ ] 2. Read price");
                 const std::string notes = parts[3];
                 EXPECT_TRUE(notes.starts_with("Notes you took so far:\n- note 2\n"));
                 EXPECT_TRUE(notes.ends_with("\n- note 13"));
                 EXPECT_EQ(text::split(notes, "\n").size(), 13u);
             }});
    }
    {
        OskaInput in{.request = "Tidy files"};
        for (int i = 1; i <= 8; ++i) {
            in.history.push_back(oskaStep("step " + std::to_string(i)));
        }
        in.history[0].outcome = StepOutcome::failed;
        in.snapshot = oskaScreen(1);
        cases.push_back(
            {"8 steps, 6 recent", 3000, in, {}, ModelTier::small, [&](const auto& parts) {
                 EXPECT_EQ(find(parts, "Steps so far:"),
                           "Steps so far:\nEarlier: step 2\n- step 3 (ok)\n- step 4 "
                           "(ok)\n- step 5 (ok)\n- step 6 (ok)\n- step 7 (ok)\n- step 8 "
                           "(ok)");
             }});
        in.history[1].outcome = StepOutcome::declined;
        in.history[7] = oskaStep("step 8", StepOutcome::performed, false);
        cases.push_back(
            {"no older step performed", 3000, in, {}, ModelTier::large, [&](const auto& parts) {
                 const std::string steps = find(parts, "Steps so far:");
                 EXPECT_TRUE(steps.starts_with("Steps so far:\nEarlier: 2 steps\n"));
                 EXPECT_TRUE(steps.ends_with("- step 8 (no change)"));
             }});
    }
    {
        OskaInput in{.request = "Find it"};
        in.snapshot = oskaScreen(200);
        cases.push_back({"200 elements on a small budget",
                         300,
                         in,
                         {"screen"},
                         ModelTier::large,
                         [&](const auto& parts) {
                             const auto lines = text::split(find(parts, "<screen"), "\n");
                             // The 200-token floor: 24 for the fences and title, then 6 tokens a
                             // line.
                             ASSERT_EQ(lines.size(), 33u);
                             EXPECT_EQ(lines[30], "[28] button \"Button 28\"");
                             EXPECT_EQ(lines[31],
                                       "\u2026 171 more elements not shown. Scroll to see more.");
                         }});
        in.hint = "Your last reply was not JSON.";
        in.snapshot = oskaScreen(1);
        in.snapshot.elements[0].label = "a<b>\nc";
        in.snapshot.elements[0].isNew = true;
        cases.push_back({"hint and a label with markup",
                         3000,
                         in,
                         {},
                         ModelTier::large,
                         [&](const auto& parts) {
                             EXPECT_EQ(parts[1], "Note: Your last reply was not JSON.");
                             EXPECT_NE(
                                 find(parts, "<screen").find("[0]* button \"a\u2039b\u203A c\""),
                                 std::string::npos);
                         }});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PackedPrompt packed = Oska{c.budget, 6}.pack(c.input);
        EXPECT_EQ(packed.trimmed, c.trimmed);
        EXPECT_EQ(packed.tier, c.tier);
        const auto parts = userParts(packed);
        EXPECT_EQ(parts.back(), "Reply with one JSON object.");
        c.check(parts);
    }
}

TEST(OskaTest, ScreenBudgetNeverFallsBelowTheFloor) {
    OskaInput in{.request = std::string(20000, 'r')};
    in.snapshot = oskaScreen(100);
    const PackedPrompt packed = Oska{500, 6}.pack(in);
    const auto [floorScreen, cut] = Oska::screen(in.snapshot, 200);
    EXPECT_TRUE(cut);
    EXPECT_NE(packed.messages[1].content.find(floorScreen), std::string::npos);
    EXPECT_EQ(packed.trimmed, std::vector<std::string>{"screen"});
}

// The page's title and address are masked like its other texts: a password the person gave
// never reaches the model through them, nor one a page put in a secret parameter.
TEST(OskaTest, ScreenMasksSecretsInTheTitleAndTheAddress) {
    TaskSecrets::of(Uuid::random())->add("voltia-2026");
    struct Case {
        const char* title;
        const char* address;
        const char* shownAddress;
    };
    for (const Case& c : {
             Case{"Welcome back", "https://voltia.example/home?user=ann&password=voltia-2026",
                  "https://voltia.example/home?user=ann&password=\u2022\u2022\u2022"},
             Case{"voltia-2026 \u2013 Account", "https://voltia.example/a#access_token=abc123&x=1",
                  "https://voltia.example/a#access_token=\u2022\u2022\u2022&x=1"},
             Case{"Account", "https://voltia.example/p?pwd=hunter22&q=lamps",
                  "https://voltia.example/p?pwd=\u2022\u2022\u2022&q=lamps"},
         }) {
        ScreenSnapshot snapshot = oskaScreen(1);
        snapshot.title = c.title;
        snapshot.context.url = Url::parse(c.address);
        ASSERT_TRUE(snapshot.context.url) << c.address;
        const std::string screen = Oska::screen(snapshot, 4000).first;
        EXPECT_EQ(screen.find("voltia-2026"), std::string::npos) << screen;
        EXPECT_NE(screen.find(std::string("Address: ") + c.shownAddress), std::string::npos)
            << screen;
    }
    TaskSecrets::forgetRun();
}

TEST(OskaTest, TierRules) {
    struct Case {
        int elements;
        int formFields;
        std::vector<StepRecord> history;
        ModelTier tier;
    };
    const std::vector<Case> cases{
        {60, 0, {oskaStep("a"), oskaStep("b")}, ModelTier::small},
        {61, 0, {}, ModelTier::large},
        {1, 2, {}, ModelTier::small},
        {1, 3, {}, ModelTier::large},
        {1,
         0,
         {oskaStep("a", StepOutcome::declined), oskaStep("b"), oskaStep("c")},
         ModelTier::small},
        {1, 0, {oskaStep("a", StepOutcome::declined), oskaStep("b")}, ModelTier::large},
        {1, 0, {oskaStep("a", StepOutcome::performed, false)}, ModelTier::large},
    };
    for (const Case& c : cases) {
        OskaInput in{.request = "x"};
        in.snapshot = oskaScreen(c.elements, c.formFields);
        in.history = c.history;
        EXPECT_EQ(Oska::tier(in, false), c.tier) << c.elements << " " << c.formFields;
    }
}

TEST(OskaTest, NeedsMemoryMatchesWholeWords) {
    EXPECT_TRUE(Oska::needsMemory("Book MY usual table"));
    EXPECT_TRUE(Oska::needsMemory("Rinnova l'abbonamento (mio)"));
    EXPECT_TRUE(Oska::needsMemory("ordina di nuovo il solito"));
    EXPECT_TRUE(Oska::needsMemory("check mes-factures"));
    EXPECT_FALSE(Oska::needsMemory("Find a myriad of messages"));
    EXPECT_FALSE(Oska::needsMemory("Find a mayor"));
}

TEST(OskaTest, PlanPromptAndReply) {
    const auto turns = Oska::planPrompt("Get invoices", {"Use Firefox", "No buying"});
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(
        turns[0].content,
        "You plan computer chores. Reply with one JSON object: {\"plan\":[\"step\",...]} with "
        "2 to 6 short steps. Only steps the task needs.");
    EXPECT_EQ(turns[1].content, "Task: Get invoices\nRules:\n- Use Firefox\n- No buying");
    EXPECT_EQ(Oska::planPrompt("Go", {})[1].content, "Task: Go");

    EXPECT_EQ(Oska::parsePlan(R"(Sure: {"plan":["a","",3," b","c","d","e","f","g"]})"),
              (std::vector<std::string>{"a", " b", "c", "d", "e", "f"}));
    EXPECT_TRUE(Oska::parsePlan("no object").empty());
    EXPECT_TRUE(Oska::parsePlan(R"({"plan":"a"})").empty());
    EXPECT_TRUE(Oska::parsePlan(R"({"steps":["a"]})").empty());
}

TEST(OskaTest, ModelTierRawValues) {
    EXPECT_EQ(caseNamed<ModelTier>("large"), ModelTier::large);
    EXPECT_EQ(caseNamed<ModelTier>("huge"), std::nullopt);
}

}  // namespace
}  // namespace tovin
