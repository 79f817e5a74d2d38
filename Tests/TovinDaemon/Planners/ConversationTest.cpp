#include "TovinDaemon/Planners/ToolPlanner/Conversation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TovinCore/Agent/ScreenSnapshot.h"
#include "TovinCore/Connectors/ConnectorTool.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Skills/SkillGuide.h"
#include "TovinCore/Task/TaskEvent.h"
#include "TovinDaemon/Planners/ToolPlanner/Draft.h"
#include "TovinOska/Prompts/ToolPrompts.h"
#include "TovinPlatform/Concurrency/ManualClock.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

using Conversation = ToolPlanner::Conversation;

Conversation::Place convPlace() {
    return {[] { return Date::fromUnix(1'750'000'000); }, "Europe/Rome", "en_US"};
}

ScreenSnapshot convScreen() {
    ScreenSnapshot screen;
    screen.title = std::string(ToolPrompts::closedTitle);
    return screen;
}

const std::string kConvListing =
    "No web page is open yet; your web tools open one when needed.\nFiles: none yet.";

std::vector<AgentMessage> convPrepare(Conversation& conversation,
                                      const std::vector<StepRecord>& history = {},
                                      const std::vector<std::string>& said = {},
                                      const std::optional<std::string>& hint = std::nullopt) {
    return conversation.prepare("SYSTEM", "Find a hotel", history, convScreen(), hint, said, {}, {},
                                nullptr, {});
}

StepRecord convStep(StepOutcome outcome, bool changed) {
    return StepRecord{ComputerAction(ComputerAction::Wait{1}), "Waiting", outcome, changed};
}

ToolCall convCall(int n, std::string name = "click") {
    return ToolCall{"call" + std::to_string(n), std::move(name), "{}"};
}

const std::string& convContent(const AgentMessage& message) {
    if (const auto* tool = message.as<AgentMessage::Tool>()) {
        return tool->content;
    }
    if (const auto* user = message.as<AgentMessage::User>()) {
        return user->text;
    }
    static const std::string none = "(not a tool or user message)";
    return none;
}

TEST(ConversationTest, FirstTurnIsTheSystemTextAndTheTask) {
    Conversation conversation(false, convPlace());
    EXPECT_TRUE(conversation.isNew());
    SkillGuide guide("trip", "d", "1. Go", false);
    const auto messages = conversation.prepare("SYSTEM", "Find a hotel", {}, convScreen(), "hint",
                                               {"ignored"}, {}, {}, &guide, {});
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], AgentMessage::system("SYSTEM"));
    const std::string& task = convContent(messages[1]);
    EXPECT_TRUE(task.starts_with("Task: Find a hotel\n")) << task;
    EXPECT_TRUE(task.ends_with("\n\n" + ToolPrompts::skillUpFront(guide)));
    EXPECT_FALSE(conversation.isNew());
}

TEST(ConversationTest, CallsAreHandedOutOneAtATime) {
    Conversation conversation(false, convPlace());
    convPrepare(conversation);
    conversation.called("Let me", {convCall(1), convCall(2), convCall(3)}, false, std::nullopt);
    auto messages = conversation.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[2],
              AgentMessage::assistant("Let me", {convCall(1), convCall(2), convCall(3)}));
    EXPECT_EQ(messages[3], AgentMessage::tool("call2", std::string(Conversation::oneAtATime)));
    EXPECT_EQ(messages[4], AgentMessage::tool("call3", std::string(Conversation::oneAtATime)));
    EXPECT_EQ(conversation.dequeue(), convCall(1));
    EXPECT_EQ(conversation.dequeue(), std::nullopt);
    EXPECT_EQ(conversation.pending(), convCall(1));

    // The step carried the call out: its outcome answers the pending call.
    messages = convPrepare(conversation, {convStep(StepOutcome::performed, false)}, {}, "Look");
    EXPECT_EQ(messages.back(),
              AgentMessage::tool(
                  "call1", "Done, but nothing changed on screen.\nNote: Look\n" + kConvListing));
    EXPECT_EQ(conversation.pending(), std::nullopt);

    // A read changes nothing by design, and is not told that it didn't.
    conversation.called(std::nullopt, {convCall(4, "look")}, false, std::nullopt);
    ASSERT_EQ(conversation.dequeue(), convCall(4, "look"));
    const StepRecord look{
        ComputerAction::connector(ConnectorCall{"mac-apps", "look_at_app", "{}", true}),
        "Using Desktop Apps", StepOutcome::performed, false};
    messages = convPrepare(conversation, {convStep(StepOutcome::performed, false), look});
    EXPECT_TRUE(convContent(messages.back()).starts_with("Done.\n"))
        << convContent(messages.back());

    Conversation all(false, convPlace());
    convPrepare(all);
    all.called(std::nullopt, {convCall(1), convCall(2), convCall(3)}, true, std::nullopt);
    EXPECT_EQ(all.count(), 3u);
    EXPECT_EQ(all.dequeue(), convCall(1));
    EXPECT_EQ(all.dequeue(), convCall(2));
    EXPECT_EQ(all.dequeue(), convCall(3));
}

TEST(ConversationTest, LocalAnswersOnlyCarryTheHint) {
    Conversation conversation(false, convPlace());
    convPrepare(conversation);
    conversation.cutOff("Here", {convCall(1), convCall(2)});
    const auto messages = convPrepare(conversation, {}, {"new"}, "Be brief.");
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[3], AgentMessage::tool("call1", std::string(Conversation::cutOffResult)));
    EXPECT_EQ(messages[4], AgentMessage::tool(
                               "call2", std::string(Conversation::cutOffResult) + "\n\nBe brief."));

    // A reminder is not a tool result: the hint has nowhere to go, and the flag is still cleared.
    conversation.remind("Answer now.");
    const auto unchanged = convPrepare(conversation, {}, {"new"}, "Ignored");
    EXPECT_EQ(unchanged.back(), AgentMessage::user("Answer now."));
    // The next regular turn reports what was said, once.
    EXPECT_EQ(
        convContent(convPrepare(conversation, {}, {"new"}).back()),
        std::string(Conversation::personAnswered) + "\nThe person said: new\n" + kConvListing);
    // Asked again before the model answered (its engine failed): the same request goes again,
    // with no "Not run." over the result it already has.
    const auto again = convPrepare(conversation, {}, {"new"});
    EXPECT_EQ(again, conversation.messages());
    EXPECT_EQ(convContent(again.back()), std::string(Conversation::personAnswered) +
                                             "\nThe person said: new\n" + kConvListing);

    // After the model's answer, a turn that ran nothing says so.
    conversation.called("Thinking", {}, false, std::nullopt);
    EXPECT_EQ(convContent(convPrepare(conversation, {}, {"new"}).back()),
              std::string(Conversation::notRun) + "\n" + kConvListing);
}

TEST(ConversationTest, HandledCallsAndTheWrapUpNote) {
    Conversation conversation(false, convPlace());
    convPrepare(conversation);
    conversation.called(std::nullopt, {convCall(1)}, false, std::nullopt);
    conversation.dequeue();
    conversation.handled(convCall(9, "web_search"), "elsewhere");
    EXPECT_EQ(conversation.pending(), convCall(1));
    for (int i = 0; i < 29; ++i) {
        conversation.guardCheck(convCall(i));
    }
    conversation.handled(convCall(1), "first");
    EXPECT_EQ(conversation.messages().back(), AgentMessage::tool("call1", "first"));
    EXPECT_EQ(conversation.pending(), std::nullopt);
    conversation.guardCheck(convCall(30));
    conversation.handled(convCall(2), "thirtieth");
    conversation.handled(convCall(3), "later");
    const auto messages = conversation.messages();
    EXPECT_EQ(convContent(messages[messages.size() - 2]),
              "thirtieth\n\n" + std::string(ToolPrompts::wrapUp));
    EXPECT_EQ(convContent(messages.back()), "later");
    // Handled answers are local: the next prepare adds nothing.
    EXPECT_EQ(convPrepare(conversation).size(), messages.size());
}

TEST(ConversationTest, OlderResultsAreShortenedUnlessKept) {
    for (const bool keeps : {false, true}) {
        Conversation conversation(keeps, convPlace());
        convPrepare(conversation);
        conversation.called(std::nullopt, {convCall(1), convCall(2)}, true, std::nullopt);
        conversation.dequeue();
        conversation.handled(convCall(1), std::string(600, 'a'));
        conversation.dequeue();
        conversation.handled(convCall(2), std::string(601, 'b'));
        convPrepare(conversation);
        conversation.answered("Reading them.");
        convPrepare(conversation);  // a regular turn compacts
        const auto messages = conversation.messages();
        EXPECT_EQ(convContent(messages[3]), std::string(600, 'a'));
        EXPECT_EQ(
            convContent(messages[4]),
            keeps ? std::string(601, 'b') : std::string(300, 'b') + "\n(older screen omitted)");
    }
}

TEST(ConversationTest, LongConversationsLoseTheirMiddle) {
    const auto build = [](std::size_t total) {
        auto conversation = std::make_unique<Conversation>(false, convPlace());
        convPrepare(*conversation);
        int n = 0;
        while (conversation->count() < total) {
            conversation->called(std::nullopt, {convCall(++n)}, false, std::nullopt);
            if (conversation->count() < total) {
                conversation->handled(convCall(n), "r" + std::to_string(n));
            }
        }
        return conversation;
    };
    const auto forty = build(40);
    forty->shorten({}, 40, 24);
    EXPECT_EQ(forty->count(), 40u);

    const auto fortyOne = build(41);
    const auto before = fortyOne->messages();
    fortyOne->shorten({}, 40, 24);
    const auto after = fortyOne->messages();
    // Index 17 of 41 is a tool result; the kept tail starts at the assistant message at 18.
    ASSERT_EQ(after.size(), 3u + (41u - 18u));
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(after[2], AgentMessage::user(ToolPrompts::earlier({}, {}, {})));
    EXPECT_EQ(after[3], before[18]);
    EXPECT_TRUE(Conversation::isAssistant(after[3]));
    EXPECT_EQ(after.back(), before.back());
}

TEST(ConversationTest, ChecksBeforeAFinishFireOnce) {
    Conversation conversation(false, convPlace());
    convPrepare(conversation);
    conversation.handled(convCall(1), "Saved ~/Shared/Task/Page.HTML");
    EXPECT_TRUE(conversation.savedPage());
    EXPECT_FALSE(conversation.hasLookedUp());
    conversation.handled(convCall(2), ToolPrompts::webResults("q", {}));
    EXPECT_TRUE(conversation.hasLookedUp());

    // A file named only by its name counts as seen; the first unseen one is reported once.
    EXPECT_EQ(conversation.unseenFile("See ~/Shared/Other/Page.HTML."), std::nullopt);
    EXPECT_EQ(conversation.unseenFile("See (~/Shared/Task/Page.HTML) and ~/Shared/b.pdf."),
              "~/Shared/b.pdf");
    EXPECT_EQ(conversation.unseenFile("And ~/Shared/c.pdf"), std::nullopt);

    EXPECT_EQ(conversation.refuseUnproven(), std::nullopt);
    const std::vector<PlanItem> plan{{"Find", true, "Hotel Roma"}, {"Book", true, " "}};
    conversation.keep(plan);
    EXPECT_EQ(conversation.refuseUnproven(), plan);
    EXPECT_EQ(conversation.refuseUnproven(), std::nullopt);
}

TEST(ConversationTest, OutcomeSentences) {
    EXPECT_EQ(Conversation::outcome(convStep(StepOutcome::performed, true)), "Done.");
    EXPECT_EQ(Conversation::outcome(convStep(StepOutcome::declined, true)),
              "The person said no. Don’t do that again.");
    EXPECT_EQ(Conversation::outcome(convStep(StepOutcome::blocked, false)),
              "Blocked by the person’s settings.");
    EXPECT_EQ(Conversation::outcome(convStep(StepOutcome::failed, false)), "That didn’t work.");
    EXPECT_EQ(Conversation::outcome(convStep(StepOutcome::stopped, false)), "Stopped.");
}

TEST(ConversationTest, SharedPaths) {
    EXPECT_EQ(ToolPlanner::sharedPaths("Saved (~/Shared/a b.pdf). Also `~/Shared/x/y.csv`, "
                                       "~/Shared/ and \"~/Shared/x/y.csv\"!"),
              (std::vector<std::string>{"~/Shared/a", "~/Shared/x/y.csv", "~/Shared/x/y.csv"}));
}

TEST(ConversationTest, ALongAnswerIsKeptAsItsBeginningAndEnd) {
    EXPECT_EQ(ToolPlanner::Conversation::keptAnswer("short"), "short");
    std::string answer = "Start. ";
    while (answer.size() < 10 * ToolPlanner::Conversation::keptAnswerBytes) {
        answer += "\u00e9t\u00e9 ";
    }
    answer += " The end.";
    const std::string kept = ToolPlanner::Conversation::keptAnswer(answer);
    EXPECT_LE(kept.size(), ToolPlanner::Conversation::keptAnswerBytes + 64);
    EXPECT_TRUE(kept.starts_with("Start. "));
    EXPECT_TRUE(kept.ends_with(" The end."));
    EXPECT_NE(kept.find(" characters left out \u2026]"), std::string::npos);
    EXPECT_TRUE(text::isValidUtf8(kept));
}

TEST(DraftTest, ShowsTheWholeTextAtMostEvery80Milliseconds) {
    const auto clock = std::make_shared<ManualClock>();
    ToolPlanner::Draft draft(clock);
    EXPECT_EQ(draft.add("  "), std::nullopt);
    EXPECT_EQ(draft.add("Hello"), "Hello");
    clock->advance(std::chrono::milliseconds(80));
    EXPECT_EQ(draft.add(" there"), std::nullopt);
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(draft.add("!\n"), "Hello there!");
    EXPECT_EQ(draft.handOver(), "Hello there!");
    EXPECT_EQ(draft.handOver(), std::nullopt);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(draft.add(" more"), std::nullopt);

    ToolPlanner::Draft json(clock);
    EXPECT_EQ(json.add(" {\"a\": 1"), std::nullopt);
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(json.add("} and words"), std::nullopt);
    EXPECT_EQ(json.handOver(), std::nullopt);

    // A long reply: its beginning shows once, and nothing after it; the hand-over says it goes on.
    ToolPlanner::Draft longer(clock);
    const std::string paragraph = std::string(1000, 'w') + "\n\n";
    std::string sent;
    std::vector<std::string> shown;
    while (sent.size() <= TaskEvent::Draft::shownBytes * 3) {
        sent += paragraph;
        clock->advance(std::chrono::milliseconds(100));
        if (auto now = longer.add(paragraph)) {
            shown.push_back(std::move(*now));
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().size(), TaskEvent::Draft::shownBytes);
    EXPECT_LT(shown[shown.size() - 2].size(), TaskEvent::Draft::shownBytes);
    EXPECT_TRUE(sent.starts_with(shown.back()));
    EXPECT_EQ(longer.handOver(), shown.back() + "\u2026");

    ToolPlanner::FirstPiece first;
    EXPECT_TRUE(first.claim());
    EXPECT_FALSE(first.claim());
    ToolPlanner::Moment moment;
    EXPECT_EQ(moment.value(), std::nullopt);
    moment.set(12);
    moment.set(40);
    EXPECT_EQ(moment.value(), 12);
}

}  // namespace
}  // namespace tovin
