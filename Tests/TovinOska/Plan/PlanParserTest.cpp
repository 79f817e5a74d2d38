#include "TovinOska/Plan/PlanParser.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <variant>

#include "Support/Printable.h"
#include "TovinOska/Plan/PlanTestSupport.h"

namespace tovin {
namespace {

using test::ReplyOutcome;

// ---- Whole replies -----------------------------------------------------------------------------

struct ReplyCase {
    std::string name;
    std::string reply;
    ReplyOutcome expected;
    bool onAPage = true;  // planned on the shop's page, else on a screen without an address
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << test::printable(c.reply, 60);
}

class PlanParserReplyTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(PlanParserReplyTest, Reads) {
    const ScreenSnapshot snapshot = GetParam().onAPage ? test::shopSnapshot() : ScreenSnapshot{};
    EXPECT_EQ(test::replyOutcome(GetParam().reply, snapshot), GetParam().expected);
}

const ReplyCase kReplyCases[] = {
    {"ProseAroundTheObject",
     R"(Sure! {"status":"Opening the shop","open":"https://shop.example.com/"} Hope this helps.)",
     PlannedStep::act(ComputerAction::open(*Url::parse("https://shop.example.com/")),
                      "Opening the shop")},
    {"FirstObjectThatParses", R"({not json} then {"done":"first"} and {"done":"second"})",
     PlannedStep::finish("first", {})},
    {"BracesAndEscapesInsideStrings", R"({"done":"said \"hi\" { and }"})",
     PlannedStep::finish(R"(said "hi" { and })", {})},
    {"EscapesInsideStringsAfterABrokenCandidate", R"({x} {"done":"a \" } b \\"})",
     PlannedStep::finish(R"(a " } b \)", {})},
    {"CutDoneMendedByTheClosingBrace", R"({"done":"All three invoices are saved")",
     PlannedStep::finish("All three invoices are saved", {})},
    {"CutInsideAStringGetsItsQuote", "{\"done\":\"All three invoices are sa  \n",
     PlannedStep::finish("All three invoices are sa", {})},
    // The outer object never closes, so its complete inner action is read on its own: flat, with
    // the default status, and without any repair.
    {"UnclosedOuterObjectReadsTheInnerAction", R"({"status":"Signing in now","action":{"click":2})",
     PlannedStep::act(ComputerAction::click(test::shopTarget(2)), "Clicking Sign in")},
    {"TrailingComma", R"({"done":"ok", })", PlannedStep::finish("ok", {})},
    {"StrayQuoteAfterATrailingComma", R"({"done":"ok","})", PlannedStep::finish("ok", {})},
    {"KeyMissingItsClosingQuote", R"({"status:"Signing in","click:2})",
     PlannedStep::act(ComputerAction::click(test::shopTarget(2)), "Signing in")},
    {"LoginAskedInWordsIsSalvaged", "I need help:login before I can go on",
     PlannedStep::askForHelp(HelpRequest::login("shop.example.com"), "Waiting for you to sign in")},
    {"LoginWithoutAnAddressIsForTheSite", R"(I must ask "help":"login" first)",
     PlannedStep::askForHelp(HelpRequest::login("the site"), "Waiting for you to sign in"), false},
    {"LoginForANamedSiteKeepsItsStatusFixed",
     R"({"help":"login","site":"bank.example","status":"Please log in"})",
     PlannedStep::askForHelp(HelpRequest::login("bank.example"), "Waiting for you to sign in")},
    {"FinishLiftedOutOfAction", R"({"status":"x","action":{"done":"Finished","click":0}})",
     PlannedStep::finish("Finished", {})},
    {"TopLevelWinsWhenLifting", R"({"fail":"outer","action":{"fail":"inner"}})",
     PlannedStep::giveUp("outer")},
    {"DoneOverFail", R"({"fail":"no","done":"yes","help":"login","click":0})",
     PlannedStep::finish("yes", {})},
    {"FailOverHelp", R"({"fail":"Can't reach the bank","help":"login"})",
     PlannedStep::giveUp("Can't reach the bank")},
    {"HelpOverAction", R"({"help":"choice","click":0})",
     PlannedStep::askForHelp(HelpRequest::choice("Which one?", {}), "Waiting for you")},
    {"ChoiceWithQuestionOptionsAndStatus",
     R"({"help":"size","question":"Which size?","options":["S","M"],"status":"Asking about size"})",
     PlannedStep::askForHelp(HelpRequest::choice("Which size?", {"S", "M"}), "Asking about size")},
    {"ChoiceOptionsThatAreNotAllTextCountAsMissing", R"({"help":"pick","options":["S",2]})",
     PlannedStep::askForHelp(HelpRequest::choice("Which one?", {}), "Waiting for you")},
    {"WrongTypesCountAsMissing", R"({"done":true,"status":5,"click":0})",
     PlannedStep::act(ComputerAction::click(test::shopTarget(0)), "Clicking Home")},
    {"LongStatusIsCut",
     R"({"status":"Opening the first of the two invoices in the list now","click":0})",
     PlannedStep::act(ComputerAction::click(test::shopTarget(0)),
                      "Opening the first of the two invoices")},
    {"NoteAndDoneStepAloneLeaveNoAction", R"({"action":{"note":"x","done_step":1}})",
     PlanParseError::unknownShape()},
    {"NoteBesideAnAction", R"({"action":{"note":"total 12","key":"Return"}})",
     PlannedStep::act(ComputerAction::key("Return"), "Pressing a key")},
    {"UnknownShape", R"({"status":"thinking"})", PlanParseError::unknownShape()},
    {"NoJSON", "I am not sure what to do.", PlanParseError::noJSON()},
    {"ActionErrorsPassThrough", R"({"action":{"open":"shop.example.com"}})",
     PlanParseError::badURL("shop.example.com")},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlanParserReplyTest, ::testing::ValuesIn(kReplyCases),
                         [](const auto& info) { return info.param.name; });

// ---- The small readers -------------------------------------------------------------------------

TEST(PlanParserStatusTest, KeepsSevenWordsWithoutOutcomeMarks) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "Working"},
        {"(ok)", "Working"},
        {"   ", "Working"},
        {"Clicked Save (ok) (no change)", "Clicked Save"},
        {"one two three four five six seven eight", "one two three four five six seven"},
        {"  spaced\tout\nwords  ", "spaced out words"},
        {"Done (maybe)", "Done (maybe)"},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(PlanParser::shortStatus(status), expected) << status.value_or("(none)");
    }
}

TEST(PlanParserIntegerTest, ReadsWholeNumbersInTheirUsualDisguises) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2", 2},
        {R"("2")", 2},
        {R"("[2]")", 2},
        {R"(" [ 2 ] ")", 2},
        {"[2]", 2},
        {R"(["2"])", 2},
        {"[[2]]", 2},
        {R"("+3")", 3},
        {R"("-4")", -4},
        {"2.0", 2},
        {"2.5", {}},
        {R"("2a")", {}},
        {R"("")", {}},
        {R"("[]")", {}},
        {"[2,3]", {}},
        {"[]", {}},
        {"true", {}},
        {"null", {}},
        {"{}", {}},
        {R"("+-1")", {}},
        {"18446744073709551615", {}},
    };
    for (const auto& [json, expected] : cases) {
        const Json value = Json::parse(json);
        EXPECT_EQ(PlanParser::integer(&value), expected) << json;
    }
    EXPECT_EQ(PlanParser::integer(nullptr), std::nullopt);
}

TEST(PlanParserNoteTest, ReadsTheNoteAsWritten) {
    EXPECT_EQ(PlanParser::note(R"({"note":"  keep the spaces ","click":0})"), "  keep the spaces ");
    EXPECT_EQ(PlanParser::note(R"({"action":{"click":0,"note":"inside"}})"), "inside");
    EXPECT_EQ(PlanParser::note(R"({"note":" \t "})"), std::nullopt);
    EXPECT_EQ(PlanParser::note(R"({"note":7,"action":{"note":"inside"}})"), "inside");
    EXPECT_EQ(PlanParser::note(R"(prose {"note":"cut short)"), "cut short");
    EXPECT_EQ(PlanParser::note("help:login"), std::nullopt);  // no salvage here
}

TEST(PlanParserDoneStepTest, ReadsTheStepAtEitherLevel) {
    EXPECT_EQ(PlanParser::doneStep(R"({"done_step":"2"})"), 2);
    EXPECT_EQ(PlanParser::doneStep(R"({"action":{"click":0,"done_step":[2]}})"), 2);
    EXPECT_EQ(PlanParser::doneStep(R"({"done_step":"x","action":{"done_step":3}})"), 3);
    EXPECT_EQ(PlanParser::doneStep(R"({"done_step":2.5})"), std::nullopt);
    EXPECT_EQ(PlanParser::doneStep("no object"), std::nullopt);
}

TEST(PlanParserRepairTest, MendsTheCommonBreakages) {
    EXPECT_EQ(PlanParser::repaired(R"({"a":1,})"), R"({"a":1})");
    EXPECT_EQ(PlanParser::repaired(R"({"a":1, " })"), R"({"a":1})");
    EXPECT_EQ(PlanParser::repaired(R"({"done_step:2,"note:"x"})"), R"({"done_step":2,"note":"x"})");
    // Only when a value follows the colon.
    EXPECT_EQ(PlanParser::repaired(R"({"note:x"})"), R"({"note:x"})");
    EXPECT_EQ(PlanParser::closingBraces("  {\"a\":{\"b\":[1\n"), "{\"a\":{\"b\":[1}}");
    EXPECT_EQ(PlanParser::closingBraces(R"({"a":"b)"), R"({"a":"b"})");
    EXPECT_EQ(PlanParser::closingBraces(" {} "), " {} ");
}

TEST(PlanParserUnknownActionTest, NamesTheFirstKeyNoActionHolds) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"action":{"navigate":"https://x.example"}})", "navigate"},
        {R"({"action":{"zoom":2,"click":1,"alpha":0}})", "alpha"},
        {R"({"action":{"click":1,"near":"Receipts"}})", std::nullopt},
        // Every key an action may hold is known: a rename lacking "to" is not an unknown action.
        {R"({"action":{"rename":"~/Shared/a.pdf"}})", std::nullopt},
        {R"({"action":{"extract":"a.pdf","pages":[1],"looking_for":"x","from":2}})", std::nullopt},
        {R"({"click":1,"navigate":2})", std::nullopt},
        {"nothing", std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        EXPECT_EQ(PlanParser::unknownAction(reply), expected) << reply;
    }
}

TEST(PlanParserObjectTest, FindsAnObjectBehindBracesThatNeverClose) {
    std::string text(4096, '{');
    text += R"({"done":"deep"})";
    const auto object = PlanParser::firstJSONObject(text);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->dump(), R"({"done":"deep"})");
    EXPECT_EQ(PlanParser::firstJSONObject(std::string(4096, '{')), std::nullopt);
    // A brace carrying a combining mark is another character, not a brace.
    EXPECT_EQ(PlanParser::firstJSONObject("{\u0301\"a\":1}"), std::nullopt);
}

// Outside text built to be expensive: broken objects nested in one another, where each candidate's
// parse reads on to the break (the search gives up within a bound instead of taking the square of
// the length), and an action nested 100,000 deep, which is not read at all.
TEST(PlanParserObjectTest, CostlyRepliesEndAsNoJSON) {
    std::string broken;
    for (int i = 0; i < 100'000; ++i) {
        broken += R"({"a":)";
    }
    broken += "x" + std::string(100'000, '}');
    EXPECT_EQ(PlanParser::firstJSONObject(broken), std::nullopt);
    const std::string deep =
        R"({"action":{"done":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}}";
    for (const std::string& reply : {broken, deep}) {
        EXPECT_EQ(test::replyOutcome(reply, test::shopSnapshot()),
                  test::ReplyOutcome(PlanParseError::noJSON()));
    }
    // Many small broken candidates cost little: the object after them is still found.
    std::string prose;
    for (int i = 0; i < 2'000; ++i) {
        prose += "{not json} ";
    }
    EXPECT_EQ(PlanParser::firstJSONObject(prose + R"({"done":"found"})"),
              Json({{"done", "found"}}));
}

}  // namespace
}  // namespace tovin
