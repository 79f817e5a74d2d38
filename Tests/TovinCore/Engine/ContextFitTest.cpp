#include "TovinCore/Engine/ContextFit.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {
namespace {

using Messages = std::vector<AgentMessage>;

std::int64_t characterSize(std::string_view text) {
    return static_cast<std::int64_t>(text::characterCount(text));
}

const std::string& toolContent(const AgentMessage& message) {
    return message.as<AgentMessage::Tool>()->content;
}

AgentMessage callOf(const std::string& id, std::string arguments = "{}") {
    return AgentMessage::assistant(std::nullopt, {ToolCall{id, "look", std::move(arguments)}});
}

TEST(ContextFitTest, BudgetsMarkerAndSizes) {
    EXPECT_EQ(text::characterCount(ContextFit::shorteningMarker), 98u);
    EXPECT_EQ(ContextFit::characters(-5), 0);
    EXPECT_EQ(ContextFit::characters(1000), 3000);

    // Characters, not bytes; identifiers and reasoning do not count.
    const Messages messages = {
        AgentMessage::system("e\u0301t\u00E9"),  // 3 characters
        AgentMessage::user("hi"),
        AgentMessage::assistant("ok", {ToolCall{"id-not-counted", "open", "{\"a\":1}"}}, "thought"),
        AgentMessage::tool("id-not-counted", "four"),
    };
    EXPECT_EQ(ContextFit::size(messages), 3 + 2 + 2 + 4 + 7 + 4);
    EXPECT_EQ(ContextFit::text(messages[2]), "ok {\"a\":1}");
    EXPECT_EQ(ContextFit::text(AgentMessage::assistant(std::nullopt, {})), " ");
}

TEST(ContextFitTest, CutsOnlyToolOutputsLongerThanTheLimit) {
    const std::string exact(1298, 'a');
    const std::string over(1299, 'a');
    const Messages messages = {AgentMessage::tool("1", exact), AgentMessage::tool("2", over),
                               AgentMessage::user(over)};
    const Messages cut = ContextFit::cut(messages, 10, 0);
    EXPECT_EQ(toolContent(cut[0]), exact);
    // Nothing worth keeping in the rest: the head runs straight into the marker.
    EXPECT_EQ(toolContent(cut[1]),
              std::string(600, 'a') + std::string(ContextFit::shorteningMarker));
    EXPECT_EQ(cut[1].as<AgentMessage::Tool>()->id, "2");
    EXPECT_EQ(cut[2], messages[2]);

    // The head is counted in characters, and the facts of the rest follow it.
    const std::string head = [] {
        std::string s;
        for (int i = 0; i < 600; ++i) {
            s += "\u00E9";
        }
        return s;
    }();
    const std::string rest = std::string(700, 'x') + " see https://a.example/page.";
    const Messages withFacts = ContextFit::cut({AgentMessage::tool("3", head + rest)}, 1, 0);
    EXPECT_EQ(toolContent(withFacts[0]), head + "\nLinks seen: https://a.example/page" +
                                             std::string(ContextFit::shorteningMarker));
    // An empty or reversed range changes nothing.
    EXPECT_EQ(ContextFit::cut(messages, 1, 1), messages);
    EXPECT_EQ(ContextFit::cut(messages, 0, 2), messages);
}

TEST(ContextFitTest, KeepsTheFactsOfAText) {
    const struct {
        const char* text;
        const char* facts;
    } cases[] = {
        {"nothing here", ""},
        {"The person said: book it\nother\nThe person said: book it",
         "The person said: book it\nThe person said: book it"},
        {"see https://a.example/x. and https://a.example/x again",
         "Links seen: https://a.example/x"},
        {"go to (https://b.example/y) \u203A next", "Links seen: https://b.example/y"},
        {"saved ~/Downloads/report final.pdf, and ~/Workspace/a.csv; ~/Desktop/b.txt",
         "Files seen: ~/Downloads/report final.pdf, ~/Workspace/a.csv"},
        {"costs \u20AC 12,50 or $3.99; rated 4.5/5 with 120 reviews and 7%",
         "Values seen: \u20AC 12,50, $3.99, 4.5/5, 120 reviews, 7%"},
        {"The person said: hi\nhttps://c.example 10 EUR",
         "The person said: hi\nLinks seen: https://c.example\nValues seen: 10 EUR"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContextFit::kept(c.text), c.facts) << c.text;
    }
}

TEST(ContextFitTest, ReportsAtMostSoManyFactsAndSixHundredCharacters) {
    std::string links;
    for (int i = 0; i < 15; ++i) {
        links += "https://x.example/" + std::to_string(i) + " ";
    }
    const std::string facts = ContextFit::kept(links);
    EXPECT_NE(facts.find("/11"), std::string::npos);
    EXPECT_EQ(facts.find("/12"), std::string::npos);

    std::string said;
    for (int i = 0; i < 40; ++i) {
        said += "The person said: a long enough line " + std::to_string(i) + "\n";
    }
    const std::string capped = ContextFit::kept(said);
    EXPECT_EQ(text::characterCount(capped), 601u);
    EXPECT_TRUE(capped.ends_with("\u2026"));
}

TEST(ContextFitTest, FactsOfAMegabyteCsvLineEndWithoutScanningItAll) {
    // One line of digits and commas makes the value pattern backtrack from every start; the
    // search is bounded and keeps what it found before giving up.
    std::string csv = "Total 12 EUR, see https://d.example/data ";
    while (csv.size() < 1'000'000) {
        csv += "1234,5678,";
    }
    const std::string facts = ContextFit::kept(csv);
    EXPECT_NE(facts.find("Links seen: https://d.example/data"), std::string::npos);
    EXPECT_NE(facts.find("Values seen: 12 EUR"), std::string::npos);

    const Messages messages = {AgentMessage::user("make a chart"),
                               callOf("c1"),
                               AgentMessage::tool("c1", csv),
                               AgentMessage::user("a"),
                               AgentMessage::user("b"),
                               AgentMessage::user("c"),
                               AgentMessage::user("d"),
                               AgentMessage::user("e"),
                               AgentMessage::user("f")};
    const auto fitted = ContextFit::shorten(messages, 6000, std::nullopt);
    EXPECT_LT(characterSize(toolContent(fitted.messages[2])), 1400);
    EXPECT_EQ(fitted.cutBefore, 3);
}

// A request, then steps of one call and its output of the given length (outputs at indices 3,
// 5, 7…), then six short closing messages.
Messages conversation(const std::vector<std::size_t>& outputs) {
    Messages messages = {AgentMessage::system("rules"), AgentMessage::user("request")};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string id = "c" + std::to_string(i);
        messages.push_back(callOf(id));
        messages.push_back(
            AgentMessage::tool(id, std::string(outputs[i], static_cast<char>('a' + i))));
    }
    for (int i = 0; i < 6; ++i) {
        messages.push_back(AgentMessage::user("tail " + std::to_string(i)));
    }
    return messages;
}

TEST(ContextFitTest, ShortensOldestToolOutputsFirstAndHandsBackTheCutPoint) {
    const Messages messages = conversation({20000, 1500, 1500});
    const std::int64_t whole = ContextFit::size(messages);

    // Fits already: nothing changes, no cut point.
    auto untouched = ContextFit::shorten(messages, whole, std::nullopt);
    EXPECT_EQ(untouched.messages, messages);
    EXPECT_EQ(untouched.cutBefore, std::nullopt);

    // Cutting the output at index 3 brings the size to 65 % of the budget: the rest stays whole.
    const std::int64_t afterFirstCut = whole - 20000 + 698;
    const std::int64_t budget = afterFirstCut * 100 / 65 + 1;
    auto fitted = ContextFit::shorten(messages, budget, std::nullopt);
    EXPECT_EQ(fitted.cutBefore, 4);
    EXPECT_EQ(characterSize(toolContent(fitted.messages[3])), 698);
    EXPECT_EQ(toolContent(fitted.messages[5]), toolContent(messages[5]));

    // The next turn cuts the same outputs first; a cut point that fits comes back as it was, even
    // past the messages that may be cut.
    auto next = ContextFit::shorten(messages, afterFirstCut, 40);
    EXPECT_EQ(next.cutBefore, 40);
    EXPECT_EQ(characterSize(toolContent(next.messages[3])), 698);
    EXPECT_EQ(characterSize(toolContent(next.messages[7])), 698);
    EXPECT_EQ(next.messages.back(), messages.back());
}

TEST(ContextFitTest, NeverTouchesTheLastSixMessages) {
    const Messages six = {AgentMessage::user("request"),
                          callOf("c1"),
                          AgentMessage::tool("c1", std::string(5000, 'x')),
                          AgentMessage::user("a"),
                          AgentMessage::user("b"),
                          AgentMessage::user("c")};
    auto fitted = ContextFit::shorten(six, 10, std::nullopt);
    EXPECT_EQ(fitted.messages, six);
    EXPECT_EQ(fitted.cutBefore, std::nullopt);
}

TEST(ContextFitTest, DropsOldStepsAndKeepsTheirFactsInTheRequest) {
    Messages messages = conversation({3000, 3000, 3000});
    messages[3] = AgentMessage::tool("c0", "price $20 at https://shop.example/item");
    // Far too small: every step that may go goes, and the request notes it.
    auto fitted = ContextFit::shorten(messages, 100, std::nullopt);
    EXPECT_EQ(fitted.cutBefore, std::nullopt);
    ASSERT_EQ(fitted.messages.size(), 8u);
    EXPECT_EQ(fitted.messages[0], messages[0]);
    EXPECT_EQ(fitted.messages[1].as<AgentMessage::User>()->text,
              "request\n\nEarlier steps were left out to fit. Links seen: "
              "https://shop.example/item\nValues seen: $20");
    EXPECT_EQ(std::vector<AgentMessage>(fitted.messages.begin() + 2, fitted.messages.end()),
              std::vector<AgentMessage>(messages.end() - 6, messages.end()));
}

TEST(ContextFitTest, DropStepsStopsAtTheTailAndRemovesOrphanOutputs) {
    // No user message: nothing to anchor on, nothing changes (orphans included).
    const Messages anchorless = {AgentMessage::tool("x", "orphan"), callOf("c1")};
    EXPECT_EQ(ContextFit::dropSteps(anchorless, 0), anchorless);

    // A group that would reach into the last six stays; an output before any call goes, and so
    // does one whose call was dropped.
    const Messages messages = {
        AgentMessage::tool("early", "before any call"),
        AgentMessage::user("request"),
        callOf("c1", "{\"q\":\"one\"}"),
        AgentMessage::tool("c1", "first"),
        AgentMessage::user("again"),
        callOf("c2"),
        AgentMessage::tool("c2", "second"),
        AgentMessage::tool("c1", "late answer to a dropped call"),
        AgentMessage::user("t1"),
        AgentMessage::user("t2"),
        AgentMessage::user("t3"),
        AgentMessage::user("t4"),
    };
    const Messages dropped = ContextFit::dropSteps(messages, 0);
    const Messages expected = {
        AgentMessage::user("request\n\nEarlier steps were left out to fit."),
        AgentMessage::user("again"),
        callOf("c2"),
        AgentMessage::tool("c2", "second"),
        AgentMessage::user("t1"),
        AgentMessage::user("t2"),
        AgentMessage::user("t3"),
        AgentMessage::user("t4"),
    };
    EXPECT_EQ(dropped, expected);
}

}  // namespace
}  // namespace tovin
