#include "TovinCore/Actions/ComputerAction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

Url url(std::string_view text) {
    return *Url::parse(text);
}

ActionTarget button(std::optional<std::string> ref = "e7") {
    return ActionTarget{.role = "button", .label = "Send", .x = 12.5, .y = 40, .ref = ref};
}

struct WireCase {
    std::string name;
    ComputerAction action;
    std::string json;
};

// Every case of both vocabularies, each with the exact JSON it must write.
std::vector<WireCase> wireCases() {
    using Op = FileOperation;
    const auto file = [](FileOperation op) { return ComputerAction::file(std::move(op)); };
    return {
        {"open", ComputerAction::open(url("https://example.com/a?b=1")),
         R"({"open":{"url":"https://example.com/a?b=1"}})"},
        {"click", ComputerAction::click(button()),
         R"({"click":{"_0":{"role":"button","label":"Send","x":12.5,"y":40,"ref":"e7"}}})"},
        {"type", ComputerAction::type("hello\n", ActionTarget{.label = "To"}),
         R"({"type":{"text":"hello\n","into":{"label":"To"}}})"},
        {"typeWithoutTarget", ComputerAction::type("hi"), R"({"type":{"text":"hi"}})"},
        {"download", ComputerAction::download(ActionTarget{.ref = "r1"}, "~/Shared/Docs"),
         R"({"download":{"_0":{"ref":"r1"},"folder":"~/Shared/Docs"}})"},
        {"fill",
         ComputerAction::fill(
             {FieldValue{ActionTarget{.label = "City"}, "Rome"}, FieldValue{ActionTarget{}, ""}}),
         R"({"fill":{"_0":[{"target":{"label":"City"},"text":"Rome"},{"target":{},"text":""}]}})"},
        {"key", ComputerAction::key("Escape"), R"({"key":{"_0":"Escape"}})"},
        {"select", ComputerAction::select(ActionTarget{.role = "combobox"}, "Large"),
         R"({"select":{"_0":{"role":"combobox"},"option":"Large"}})"},
        {"scroll", ComputerAction::scroll(0, 600), R"({"scroll":{"dx":0,"dy":600}})"},
        {"wait", ComputerAction::wait(1.5), R"({"wait":{"seconds":1.5}})"},
        {"connector",
         ComputerAction::connector(ConnectorCall{"Mail", "send", "{\"to\":\"a\"}\n", false}),
         R"({"connector":{"_0":{"connector":"Mail","tool":"send","arguments":"{\"to\":\"a\"}\n","readOnly":false}}})"},
        {"command", ComputerAction::command(CommandRun{"ls -la", true}),
         R"({"command":{"_0":{"command":"ls -la","network":true}}})"},
        {"browse",
         ComputerAction::browse(BrowseGoal{"find a train", url("https://trains.example")}),
         R"({"browse":{"_0":{"goal":"find a train","start":"https://trains.example"}}})"},
        {"browseWithoutStart", ComputerAction::browse(BrowseGoal{"news", std::nullopt}),
         R"({"browse":{"_0":{"goal":"news"}}})"},
        {"fileWrite", file(Op::write("~/Shared/Task/a.md", "# A")),
         R"({"file":{"_0":{"write":{"path":"~/Shared/Task/a.md","text":"# A"}}}})"},
        {"fileRename", file(Op::rename("~/Shared/A/x.txt", "y.txt")),
         R"({"file":{"_0":{"rename":{"from":"~/Shared/A/x.txt","to":"y.txt"}}}})"},
        {"fileMove", file(Op::move("~/Downloads/x.pdf", "~/Shared/A/x.pdf")),
         R"({"file":{"_0":{"move":{"from":"~/Downloads/x.pdf","to":"~/Shared/A/x.pdf"}}}})"},
        {"fileDelete", file(Op::delete_("~/Shared/A/old.txt")),
         R"({"file":{"_0":{"delete":{"path":"~/Shared/A/old.txt"}}}})"},
        {"fileRead", file(Op::read("~/Shared/A/r.pdf")),
         R"({"file":{"_0":{"read":{"path":"~/Shared/A/r.pdf"}}}})"},
        {"fileReadPart", file(Op::readPart("~/Shared/A/r.pdf", 9000, "totals")),
         R"({"file":{"_0":{"readPart":{"path":"~/Shared/A/r.pdf","from":9000,"lookingFor":"totals"}}}})"},
        {"fileReadPartWithoutWords", file(Op::readPart("~/Shared/A/r.pdf", 0)),
         R"({"file":{"_0":{"readPart":{"path":"~/Shared/A/r.pdf","from":0}}}})"},
        {"fileMakeDocument", file(Op::makeDocument("~/Shared/Task/r.docx", "# R")),
         R"({"file":{"_0":{"makeDocument":{"path":"~/Shared/Task/r.docx","markdown":"# R"}}}})"},
        {"fileMakeSheet",
         file(Op::makeSheet("~/Shared/Task/t.csv", {{"a", "b"}, {"1", "2"}}, true)),
         R"({"file":{"_0":{"makeSheet":{"path":"~/Shared/Task/t.csv","rows":[["a","b"],["1","2"]],"append":true}}}})"},
        {"fileMakeSheetWithoutRows", file(Op::makeSheet("~/Shared/Task/t.xlsx", {}, false)),
         R"({"file":{"_0":{"makeSheet":{"path":"~/Shared/Task/t.xlsx","rows":[],"append":false}}}})"},
        {"fileConvert", file(Op::convert("~/Shared/A/r.docx", "pdf")),
         R"({"file":{"_0":{"convert":{"path":"~/Shared/A/r.docx","to":"pdf"}}}})"},
        {"fileList", file(Op::list("~/Shared/A")),
         R"({"file":{"_0":{"list":{"folder":"~/Shared/A"}}}})"},
        {"fileCopy", file(Op::copy("~/Shared/A/a", "~/Shared/B/a")),
         R"({"file":{"_0":{"copy":{"from":"~/Shared/A/a","to":"~/Shared/B/a"}}}})"},
        {"fileMakeFolder", file(Op::makeFolder("~/Shared/A/New")),
         R"({"file":{"_0":{"makeFolder":{"path":"~/Shared/A/New"}}}})"},
        {"fileMergePDFs",
         file(Op::mergePDFs({"~/Shared/A/1.pdf", "~/Shared/A/2.pdf"}, "~/Shared/A/all.pdf")),
         R"({"file":{"_0":{"mergePDFs":{"paths":["~/Shared/A/1.pdf","~/Shared/A/2.pdf"],"to":"~/Shared/A/all.pdf"}}}})"},
        {"fileMoveMany",
         file(
             Op::moveMany({FileMove("~/Shared/A/a", "b"), FileMove("~/Shared/A/c", "~/Shared/B")})),
         R"({"file":{"_0":{"moveMany":{"_0":[{"from":"~/Shared/A/a","to":"b"},{"from":"~/Shared/A/c","to":"~/Shared/B"}]}}}})"},
        {"fileMoveManyEmpty", file(Op::moveMany({})), R"({"file":{"_0":{"moveMany":{"_0":[]}}}})"},
        {"fileExtractPages",
         file(Op::extractPages("~/Shared/A/r.pdf", {1, 3, 3}, "~/Shared/A/p.pdf")),
         R"({"file":{"_0":{"extractPages":{"path":"~/Shared/A/r.pdf","pages":[1,3,3],"to":"~/Shared/A/p.pdf"}}}})"},
        {"fileFind", file(Op::find("~/Shared/A", "invoice 2024")),
         R"({"file":{"_0":{"find":{"folder":"~/Shared/A","text":"invoice 2024"}}}})"},
    };
}

class ComputerActionWire : public testing::TestWithParam<WireCase> {};

TEST_P(ComputerActionWire, WritesItsFormAndReadsBackEqual) {
    const auto& c = GetParam();
    const Json written = encodeJson(c.action);
    EXPECT_EQ(written, parseJson(c.json));
    // Byte for byte in field order: whole reals without ".0", keys as the record lists them.
    EXPECT_EQ(encodeJsonText(c.action, {}, {.fieldOrder = true}), c.json);
    const auto read = decodeJson<ComputerAction>(written);
    EXPECT_EQ(read, c.action);
    EXPECT_EQ(std::hash<ComputerAction>{}(read), std::hash<ComputerAction>{}(c.action));
}

INSTANTIATE_TEST_SUITE_P(EveryCase, ComputerActionWire, testing::ValuesIn(wireCases()),
                         [](const auto& info) { return info.param.name; });

TEST(ComputerActionCases, TableCoversEveryCaseOfBothVocabularies) {
    std::set<std::size_t> actionCases;
    std::set<std::size_t> fileCases;
    for (const auto& c : wireCases()) {
        actionCases.insert(c.action.value().index());
        if (const auto* file = c.action.as<ComputerAction::File>()) {
            fileCases.insert(file->operation.value().index());
        }
    }
    EXPECT_EQ(actionCases.size(), ComputerAction::caseNames.size());
    EXPECT_EQ(fileCases.size(), FileOperation::caseNames.size());
}

TEST(ComputerActionCases, DistinctCasesHashApart) {
    std::unordered_set<ComputerAction> actions;
    for (const auto& c : wireCases()) {
        actions.insert(c.action);
    }
    EXPECT_EQ(actions.size(), wireCases().size());
}

// Readings that differ from the written form but must still give a value.
TEST(ComputerActionRead, AcceptsNullOptionalsAndUnknownKeys) {
    struct Case {
        std::string json;
        ComputerAction expected;
    };
    const std::vector<Case> cases = {
        {R"({"type":{"text":"x","into":null}})", ComputerAction::type("x")},
        {R"({"click":{"_0":{}}})", ComputerAction::click(ActionTarget{})},
        {R"({"open":{"url":"https://a.example"},"extra":1})",
         ComputerAction::open(url("https://a.example"))},
        {R"({"fill":{"_0":[]}})", ComputerAction::fill({})},
        {R"({"click":{"_0":{"role":null,"label":"OK","x":3,"ref":null,"colour":"red"}}})",
         ComputerAction::click(ActionTarget{.label = "OK", .x = 3})},
        {R"({"browse":{"_0":{"goal":"g","start":null}}})",
         ComputerAction::browse(BrowseGoal{"g", std::nullopt})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decodeJsonText<ComputerAction>(c.json), c.expected);
    }
    EXPECT_EQ(encodeJson(ComputerAction::click(ActionTarget{})),
              parseJson(R"({"click":{"_0":{}}})"));
}

TEST(ComputerActionRead, RejectsBrokenForms) {
    struct Case {
        std::string json;
        DecodingError::Kind kind;
    };
    using K = DecodingError::Kind;
    const std::vector<Case> cases = {
        {R"({"command":{"_0":{"command":"ls"}}})", K::keyNotFound},
        {R"({"type":{"text":null}})", K::valueNotFound},
        {R"({"scroll":{"dx":"0","dy":1}})", K::typeMismatch},
        {R"({"open":{"url":"not a url"}})", K::dataCorrupted},
        {R"({"key":{}})", K::keyNotFound},
        {R"({"wait":[]})", K::typeMismatch},
        {R"({"file":{"_0":{"makeSheet":{"path":"p","rows":[]}}}})", K::keyNotFound},
        {R"({"file":{"_0":{"readPart":{"path":"p","from":1.5}}}})", K::dataCorrupted},
        {R"({"file":{"_0":{"moveMany":{"_0":[{"from":"a"}]}}}})", K::keyNotFound},
        {R"({"file":{"_0":{"mergePDFs":{"paths":["a",1],"to":"b"}}}})", K::typeMismatch},
        {R"({"connector":{"_0":{"connector":"c","tool":"t","arguments":"{}"}}})", K::keyNotFound},
        {R"({"browse":{"_0":{"start":"https://a.example"}}})", K::keyNotFound},
        {R"({"fill":{"_0":[{"target":{}}]}})", K::keyNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            decodeJsonText<ComputerAction>(c.json);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << error.what();
        }
    }
}

TEST(ComputerActionRead, NeedsExactlyOneCaseKey) {
    for (const std::string json :
         {R"({})", R"({"open":{"url":"https://a.example"},"click":{"_0":{}}})", R"({"hover":{}})",
          R"({"file":{"_0":{}}})",
          R"({"file":{"_0":{"read":{"path":"a"},"write":{"path":"a","text":""}}}})"}) {
        SCOPED_TRACE(json);
        try {
            decodeJsonText<ComputerAction>(json);
            ADD_FAILURE() << "read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.message(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(ComputerActionWrite, RefusesNumbersJsonCannotHold) {
    EXPECT_THROW(encodeJsonText(ComputerAction::wait(std::numeric_limits<double>::infinity())),
                 EncodingError);
    EXPECT_THROW(encodeJsonText(ComputerAction::click(ActionTarget{.x = std::nan("")})),
                 EncodingError);
}

TEST(ComputerActionWithoutRefs, ClearsOnlyReferences) {
    const auto stripped = button(std::nullopt);
    const std::vector<std::pair<ComputerAction, ComputerAction>> cases = {
        {ComputerAction::click(button()), ComputerAction::click(stripped)},
        {ComputerAction::click(ActionTarget{.ref = "only"}), ComputerAction::click(ActionTarget{})},
        {ComputerAction::type("x", button()), ComputerAction::type("x", stripped)},
        {ComputerAction::download(button(), "~/Shared/D"),
         ComputerAction::download(stripped, "~/Shared/D")},
        {ComputerAction::fill({{button("a"), "1"}, {button("b"), "2"}}),
         ComputerAction::fill({{stripped, "1"}, {stripped, "2"}})},
        {ComputerAction::select(button(), "Large"), ComputerAction::select(stripped, "Large")},
    };
    for (const auto& [action, expected] : cases) {
        SCOPED_TRACE(action.description());
        EXPECT_EQ(action.withoutRefs(), expected);
    }
    for (const auto& unchanged :
         {ComputerAction::type("x"), ComputerAction::open(url("https://a.example")),
          ComputerAction::command(CommandRun{"ls", false}), ComputerAction::key("Tab"),
          ComputerAction::scroll(0, -200)}) {
        EXPECT_EQ(unchanged.withoutRefs(), unchanged);
    }
}

TEST(ComputerActionEquality, ReferencesCountUntilCleared) {
    const auto first = ComputerAction::click(button("e1"));
    const auto second = ComputerAction::click(button("e2"));
    EXPECT_NE(first, second);
    EXPECT_EQ(first.withoutRefs(), second.withoutRefs());
    EXPECT_EQ(std::hash<ComputerAction>{}(first.withoutRefs()),
              std::hash<ComputerAction>{}(second.withoutRefs()));
    // Scrolls of 0 and -0 points are the same scroll.
    EXPECT_EQ(std::hash<ComputerAction>{}(ComputerAction::scroll(0.0, 1)),
              std::hash<ComputerAction>{}(ComputerAction::scroll(-0.0, 1)));
}

TEST(ComputerActionIsFileRead, OnlyReadingFileOperations) {
    using Op = FileOperation;
    EXPECT_TRUE(ComputerAction::file(Op::read("a")).isFileRead());
    EXPECT_TRUE(ComputerAction::file(Op::readPart("a", 10)).isFileRead());
    EXPECT_FALSE(ComputerAction::file(Op::write("a", "b")).isFileRead());
    EXPECT_FALSE(ComputerAction::file(Op::find("a", "b")).isFileRead());
    EXPECT_FALSE(ComputerAction::browse(BrowseGoal{"read a.pdf", std::nullopt}).isFileRead());
}

TEST(ActionContextTest, ComparesEveryFieldAndReadsItsForm) {
    const ActionContext context{url("https://mail.example"), {{"Password", false, true}}, false};
    ActionContext composing = context;
    composing.inComposer = true;
    EXPECT_NE(context, composing);

    EXPECT_EQ(decodeJson<ActionContext>(encodeJson(context)), context);
    EXPECT_EQ(decodeJsonText<ActionContext>(R"({"formFields":[],"inComposer":true})"),
              (ActionContext{std::nullopt, {}, true}));
    EXPECT_THROW(decodeJsonText<ActionContext>(
                     R"({"formFields":[{"label":"a","isFilled":true}],"inComposer":false})"),
                 DecodingError);
}

}  // namespace
}  // namespace tovin
