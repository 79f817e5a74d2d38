#include "TovinCore/Task/Approval.h"
#include "TovinCore/Task/ApprovalAnswer.h"
#include "TovinCore/Task/HelpRequest.h"
#include "TovinCore/Task/TaskStep.h"

#include <gtest/gtest.h>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Kind = Approval::Kind;

Approval approval(std::vector<std::string> details) {
    return Approval{Uuid::random(), Kind::send, "Send the report to Ana", std::move(details)};
}

TEST(ApprovalTest, DestinationComesFromTheFirstToLineWithSomethingAfterIt) {
    struct Case {
        std::vector<std::string> details;
        std::optional<std::string> destination;
    };
    const std::vector<Case> cases{
        {{"Subject: Q3 numbers", " \tTO:   ana@example.com  "}, "ana@example.com"},
        {{"to:", "To:\u3000", "to: second@example.com"}, "second@example.com"},
        {{"Reply-To: someone@example.com"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(approval(c.details).destination(), c.destination);
    }
}

TEST(ApprovalTest, KindsLabelsAndStandingApprovals) {
    ASSERT_EQ(Approval::allKinds.size(), 8u);
    EXPECT_EQ(Approval::settingsLabel(Kind::submitPersonalData),
              "Submitting your personal details");
    EXPECT_EQ(Approval::settingsLabel(Kind::change), "Changing files in a project");
    for (Kind kind : Approval::allKinds) {
        EXPECT_EQ(Approval::allowsAlways(kind), kind == Kind::internet || kind == Kind::useChrome);
    }
    EXPECT_EQ(encodeJson(Kind::delete_), "delete");
    EXPECT_EQ(decodeJson<Kind>(Json("delete")), Kind::delete_);
}

TEST(ApprovalTest, DecisionLines) {
    struct Case {
        Kind kind;
        bool approved;
        std::string_view line;
    };
    const std::vector<Case> cases{
        {Kind::submitPersonalData, true, "Approved \u00B7 sent"},
        {Kind::send, false, "Declined \u00B7 not sent"},
        {Kind::buy, true, "Approved \u00B7 bought"},
        {Kind::delete_, false, "Declined \u00B7 not deleted"},
        {Kind::post, true, "Approved \u00B7 posted"},
        {Kind::change, false, "Declined \u00B7 not allowed"},
        {Kind::useChrome, true, "Approved \u00B7 allowed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TaskStep::Decision(c.approved, c.kind, "s", std::nullopt).line(), c.line);
    }
    const TaskStep::Decision fromApproval(approval({"Subject: hi"}), true);
    EXPECT_EQ(fromApproval.kind, Kind::send);
    EXPECT_EQ(fromApproval.summary, "Send the report to Ana");
    EXPECT_FALSE(fromApproval.destination.has_value());
}

TEST(ApprovalTest, AnswersAndTheirEquality) {
    EXPECT_FALSE(ApprovalAnswer::approvedByVoice(false).isApproved());
    EXPECT_TRUE(ApprovalAnswer::approvedByVoice(true).isApproved());
    EXPECT_TRUE(ApprovalAnswer::approvedByClick().isApproved());
    EXPECT_FALSE(ApprovalAnswer::declined().isApproved());
    EXPECT_FALSE(ApprovalAnswer::stopped().isApproved());
    EXPECT_NE(ApprovalAnswer::approvedByVoice(true), ApprovalAnswer::approvedByVoice(false));
    EXPECT_NE(ApprovalAnswer::approvedByVoice(true), ApprovalAnswer::approvedByClick());
    EXPECT_EQ(ApprovalAnswer::approvedByVoice(true), ApprovalAnswer::approvedByVoice(true));
}

TEST(ApprovalTest, HelpRequestsRoundTripInTheirTaggedForm) {
    const Approval a = approval({"to: ana@example.com"});
    const std::vector<HelpRequest> requests{
        HelpRequest::login("example.com"),
        HelpRequest::login("Voltia Energia", "http://127.0.0.1:8766", "http://127.0.0.1:8765"),
        HelpRequest::choice("Which one?", {"A", "B"}),
        HelpRequest::approval(a),
        HelpRequest::connect("Gmail", "to read your mail"),
    };
    for (const auto& request : requests) {
        EXPECT_EQ(decodeJson<HelpRequest>(encodeJson(request)), request);
    }
    const Json approvalJson = encodeJson(HelpRequest::approval(a));
    EXPECT_EQ(approvalJson["approval"]["_0"]["summary"], "Send the report to Ana");
    EXPECT_EQ(approvalJson["approval"]["_0"]["details"], Json::array({"to: ana@example.com"}));

    // The approval's own fields where "_0" is due do not read.
    EXPECT_THROW(decodeJson<HelpRequest>(Json{{"approval", encodeJson(a)}}), DecodingError);
    try {
        decodeJsonText<HelpRequest>(R"({"login":{"site":"a"},"connect":{"app":"b","reason":"c"}})");
        ADD_FAILURE();
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

TEST(ApprovalTest, ASignInCardNamesTheOriginThePasswordGoesTo) {
    struct Case {
        HelpRequest::Login login;
        std::string title;
        std::optional<std::string> warning = std::nullopt;
    };
    const Case cases[] = {
        // The page's origin names the card, never the model's words for the site.
        {{"Voltia Energia", "http://127.0.0.1:8765"}, "Sign in to 127.0.0.1:8765"},
        // A look-alike on another port of the same host is named by its port, and warned about
        // when the person already signed in on the real one.
        {{"Voltia Energia", "http://127.0.0.1:8766", "http://127.0.0.1:8765"},
         "Sign in to 127.0.0.1:8766",
         "This is not where you signed in before: 127.0.0.1:8765."},
        {{"", "https://bank.example"}, "Sign in to bank.example"},
        {{" BANK.example ", "https://bank.example:443"}, "Sign in to bank.example"},
        {{"Bank", "https://bank.example:8443", "https://portal.example.com"},
         "Sign in to bank.example:8443",
         "This is not where you signed in before: portal.example.com."},
        // Plain http off this computer says so; on this computer it is the page's own.
        {{"", "http://bank.example"}, "Sign in to bank.example (not secure)"},
        {{"Bank", "http://bank.example:8080"}, "Sign in to bank.example:8080 (not secure)"},
        {{"", "http://localhost:3000"}, "Sign in to localhost:3000"},
        {{"", "http://[::1]:8080"}, "Sign in to [::1]:8080"},
        {{"", "http://127.3.0.9"}, "Sign in to 127.3.0.9"},
        // Only an address of this computer is: a name that begins like one, or another
        // computer's address, is not.
        {{"", "http://127.0.0.1.nip.example:8765"},
         "Sign in to 127.0.0.1.nip.example:8765 (not secure)"},
        {{"", "http://203.0.113.7"}, "Sign in to 203.0.113.7 (not secure)"},
        {{"PayPal", ""}, "Sign in to PayPal"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.login.title(), c.title);
        EXPECT_EQ(c.login.warning(), c.warning) << c.title;
    }
    // A journal written before origins were kept reads with none.
    EXPECT_EQ(decodeJsonText<HelpRequest>(R"({"login":{"site":"a","host":"a.example"}})"),
              HelpRequest::login("a"));
}

Json stepJson() {
    return Json::parse(R"({"id":"8D4E5E33-3E47-4B1A-9D2D-51C1A3F0E3A1","text":"Opened the page",
                           "status":"done","date":10.5})");
}

TEST(ApprovalTest, StepsReadWithoutSenderAsTheAssistantsAndNeedADate) {
    const TaskStep step = decodeJson<TaskStep>(stepJson());
    EXPECT_EQ(step.sender, TaskStep::Sender::assistant);
    EXPECT_EQ(encodeJson(step)["sender"], "assistant");
    Json noDate = stepJson();
    noDate.erase("date");
    EXPECT_THROW(decodeJson<TaskStep>(noDate), DecodingError);

    TaskStep full = step;
    full.sender = TaskStep::Sender::person;
    full.question = "Which file?";
    full.icon = "terminal";
    full.detail = "out";
    full.decision = TaskStep::Decision(true, Kind::internet, "Let pip download", "pypi.org");
    EXPECT_EQ(decodeJson<TaskStep>(encodeJson(full)), full);
}

TEST(ApprovalTest, OutputLinesOfCommandLines) {
    TaskStep step = decodeJson<TaskStep>(stepJson());
    step.icon = "terminal";
    step.detail = "first\nsecond\n\n   \n\u2026";
    EXPECT_EQ(step.outputLines(), 2);
    step.detail = "\n \t\n";
    EXPECT_EQ(step.outputLines(), std::nullopt);
    step.icon = "globe";
    step.detail = "first\nsecond";
    EXPECT_EQ(step.outputLines(), std::nullopt);
}

}  // namespace
}  // namespace tovin
