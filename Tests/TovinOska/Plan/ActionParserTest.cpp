#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "Support/Printable.h"
#include "TovinOska/Plan/PlanParser.h"
#include "TovinOska/Plan/PlanTestSupport.h"

namespace tovin {
namespace {

using test::ActionOutcome;
using test::shopTarget;

ComputerAction fileAction(FileOperation operation) {
    return ComputerAction::file(std::move(operation));
}

struct ActionCase {
    std::string name;
    std::string action;
    ActionOutcome expected;
    bool smallScreen = false;  // three elements only
};

void PrintTo(const ActionCase& c, std::ostream* os) {
    *os << test::printable(c.action, 60);
}

class ActionParserTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ActionParserTest, Reads) {
    ScreenSnapshot snapshot = test::shopSnapshot();
    if (GetParam().smallScreen) {
        snapshot.elements.resize(3);
    }
    EXPECT_EQ(test::actionOutcome(GetParam().action, snapshot), GetParam().expected);
}

const ActionCase kActionCases[] = {
    // Elements by number.
    {"ClickPastTheLastElement", R"({"click":3})", PlanParseError::badElement(3), true},
    {"ClickNumberAsText", R"({"click":"2"})", ComputerAction::click(shopTarget(2)), true},
    {"ClickNumberInAnArray", R"({"click":[2]})", ComputerAction::click(shopTarget(2)), true},
    {"ClickNegativeNumber", R"({"click":-1})", PlanParseError::badElement(-1)},
    {"ElementOffScreenFoundByNumber", R"({"click":9})", ComputerAction::click(shopTarget(9))},
    // Elements by label.
    {"LabelPrefersAControlOfThatLabel", R"({"click":"SIGN IN"})",
     ComputerAction::click(shopTarget(2))},
    {"LabelPrefersAControlContainingIt", R"({"click":"sign"})",
     ComputerAction::click(shopTarget(2))},
    {"LabelOfAnyRoleEqual", R"({"click":"invoices"})", ComputerAction::click(shopTarget(4))},
    {"LabelOfAnyRoleContaining", R"({"click":"receip"})", ComputerAction::click(shopTarget(6))},
    {"LabelNearAnotherOne", R"({"click":"Download","near":"receipts"})",
     ComputerAction::click(shopTarget(7))},
    {"LabelNearNothingSearchesTheWholeScreen", R"({"click":"Download","near":"Orders"})",
     ComputerAction::click(shopTarget(5))},
    {"LabelOffScreenIsNeverFound", R"({"click":"Hidden"})", PlanParseError::badLabel("Hidden")},
    {"BadLabelFailsBesideAUsableKey", R"({"click":"Checkout","type":"hello"})",
     PlanParseError::badLabel("Checkout")},
    {"ClickBeatsType", R"({"type":"hello","click":0})", ComputerAction::click(shopTarget(0))},
    // Typing and choosing.
    {"TypeWhereTheFocusIs", R"({"type":"hello\n"})", ComputerAction::type("hello\n")},
    {"TypeIntoAFieldByLabel", R"({"type":"12","into":"amount"})",
     ComputerAction::type("12", shopTarget(11))},
    {"SelectTrimsTheOption", R"({"select":"country","option":" France\t"})",
     ComputerAction::select(shopTarget(8), "France")},
    {"SelectWithoutOption", R"({"select":8})", PlanParseError::unknownShape()},
    {"SelectWithBlankOption", R"({"select":8,"option":"   "})", PlanParseError::unknownShape()},
    {"DownloadIntoShared", R"({"download":5})",
     ComputerAction::download(shopTarget(5), "~/Shared")},
    {"DownloadIntoFolder", R"({"download":5,"folder":"~/Shared/Bills"})",
     ComputerAction::download(shopTarget(5), "~/Shared/Bills")},
    {"DownloadToWinsOverFolder", R"({"download":5,"folder":"~/Shared/A","to":"~/Shared/B"})",
     ComputerAction::download(shopTarget(5), "~/Shared/B")},
    // Form fill: keys in text order, values as plain text.
    {"FillInKeyTextOrder", R"({"fill":{"2":"Ann","10":299}})",
     ComputerAction::fill({FieldValue{shopTarget(10), "299"}, FieldValue{shopTarget(2), "Ann"}})},
    {"FillByLabel", R"({"fill":{"email":"a@b.example"}})",
     ComputerAction::fill({FieldValue{shopTarget(3), "a@b.example"}})},
    {"FillKeyNamingNothing", R"({"fill":{"":"x"}})", PlanParseError::unknownShape()},
    {"FillEmpty", R"({"fill":{}})", ComputerAction::fill({})},
    // Keys and pages.
    {"Key", R"({"key":"cmd+L"})", ComputerAction::key("cmd+L")},
    {"OpenAnAddress", R"({"open":"HTTPS://Shop.Example.com/a?b=1"})",
     ComputerAction::open(*Url::parse("HTTPS://Shop.Example.com/a?b=1"))},
    {"OpenWithoutScheme", R"({"open":"shop.example.com"})",
     PlanParseError::badURL("shop.example.com")},
    {"OpenOtherScheme", R"({"open":"file:///etc/hosts"})",
     PlanParseError::badURL("file:///etc/hosts")},
    // Files.
    {"Write", R"({"write":"~/Shared/note.txt","text":"hi"})",
     fileAction(FileOperation::write("~/Shared/note.txt", "hi"))},
    {"WriteWithoutTextFallsThroughToDelete", R"({"write":"~/Shared/a.txt","delete":"~/Shared/b"})",
     fileAction(FileOperation::delete_("~/Shared/b"))},
    {"MoveKeepsTheExtension", R"({"move":"~/Shared/a.pdf","to":"~/Shared/Done/b"})",
     fileAction(FileOperation::move("~/Shared/a.pdf", "~/Shared/Done/b.pdf"))},
    {"MoveIntoAFolder", R"({"move":"~/Shared/a.pdf","to":"~/Shared/Done/"})",
     fileAction(FileOperation::move("~/Shared/a.pdf", "~/Shared/Done/"))},
    {"MakeSheetCellsAsText", R"({"make":"~/Shared/t.xlsx","rows":[["Item",299,2.5,null],"solo"]})",
     fileAction(FileOperation::makeSheet("~/Shared/t.xlsx", {{"Item", "299", "2.5", ""}, {"solo"}},
                                         false))},
    {"MakeSheetAppending", R"({"make":"~/Shared/t.csv","rows":[[1]],"append":true})",
     fileAction(FileOperation::makeSheet("~/Shared/t.csv", {{"1"}}, true))},
    {"MakeDocument", R"({"make":"~/Shared/r.docx","text":"# Report"})",
     fileAction(FileOperation::makeDocument("~/Shared/r.docx", "# Report"))},
    {"MakeWithNeither", R"({"make":"~/Shared/r.docx"})", PlanParseError::unknownShape()},
    {"ConvertKeepsTheFormatsCase", R"({"convert":"~/Shared/a.docx","to":".PDF"})",
     fileAction(FileOperation::convert("~/Shared/a.docx", "PDF"))},
    {"ConvertToPdfByDefault", R"({"convert":"~/Shared/a.docx"})",
     fileAction(FileOperation::convert("~/Shared/a.docx", "pdf"))},
    {"RenameBesideTheFile", R"({"rename":"~/Shared/Bills/march.pdf","to":"paid"})",
     fileAction(FileOperation::rename("~/Shared/Bills/march.pdf", "~/Shared/Bills/paid.pdf"))},
    {"RenameToAWholePath", R"({"rename":"~/Shared/Bills/march.pdf","to":"~/Shared/Old/paid"})",
     fileAction(FileOperation::rename("~/Shared/Bills/march.pdf", "~/Shared/Old/paid.pdf"))},
    // A path without a folder is renamed where it is, never moved to the root.
    {"RenameWithoutAFolder", R"({"rename":"march.pdf","to":"paid"})",
     fileAction(FileOperation::rename("march.pdf", "paid.pdf"))},
    {"RenameWithoutTo", R"({"rename":"~/Shared/a.pdf"})", PlanParseError::unknownShape()},
    {"ReadAnAddress", R"({"read":"https://shop.example.com"})",
     PlanParseError::readPage("https://shop.example.com")},
    {"Read", R"({"read":"~/Shared/a.pdf"})", fileAction(FileOperation::read("~/Shared/a.pdf"))},
    {"ReadOnFrom", R"({"read":"~/Shared/a.pdf","from":2000.9})",
     fileAction(FileOperation::readPart("~/Shared/a.pdf", 2000))},
    {"ReadFromAsTextDoesNotCount", R"({"read":"~/Shared/a.pdf","from":"2000"})",
     fileAction(FileOperation::read("~/Shared/a.pdf"))},
    {"ReadLookingForBlank", R"({"read":"~/Shared/a.pdf","looking_for":"  "})",
     fileAction(FileOperation::read("~/Shared/a.pdf"))},
    {"ReadLookingFor", R"({"read":"~/Shared/a.pdf","from":-5,"looking_for":" total "})",
     fileAction(FileOperation::readPart("~/Shared/a.pdf", 0, " total "))},
    {"List", R"({"list":"~/Shared"})", fileAction(FileOperation::list("~/Shared"))},
    {"CopyKeepsTheExtension", R"({"copy":"~/Shared/a.pdf","to":"~/Shared/b"})",
     fileAction(FileOperation::copy("~/Shared/a.pdf", "~/Shared/b.pdf"))},
    {"MakeFolder", R"({"make_folder":"~/Shared/New"})",
     fileAction(FileOperation::makeFolder("~/Shared/New"))},
    {"MoveMany", R"({"move_many":[{"path":"a.pdf","to":"b"},{"from":"c","to":"d"}]})",
     fileAction(FileOperation::moveMany({{"a.pdf", "b"}, {"c", "d"}}))},
    {"MoveManyEntryWithoutTo", R"({"move_many":[{"path":"a","to":"b"},{"path":"c"}]})",
     PlanParseError::unknownShape()},
    {"MoveManyEmpty", R"({"move_many":[]})", PlanParseError::unknownShape()},
    {"ExtractReadsThePageNumbers",
     R"({"extract":"~/Shared/a.pdf","pages":[1,"2",[3],"x",4.5],"to":"~/Shared/b.pdf"})",
     fileAction(FileOperation::extractPages("~/Shared/a.pdf", {1, 2, 3}, "~/Shared/b.pdf"))},
    {"Find", R"({"find":"~/Shared","text":"invoice"})",
     fileAction(FileOperation::find("~/Shared", "invoice"))},
    {"Merge", R"({"merge":["a.pdf","b.pdf"],"to":"c.pdf"})",
     fileAction(FileOperation::mergePDFs({"a.pdf", "b.pdf"}, "c.pdf"))},
    // Scrolling.
    {"ScrollUpByAtMostFiveSteps", R"({"scroll":"UP","amount":9})",
     ComputerAction::scroll(0, -3000)},
    {"ScrollAnyOtherWayIsDown", R"({"scroll":"left"})", ComputerAction::scroll(0, 600)},
    {"ScrollByAtLeastOneStep", R"({"scroll":"down","amount":"0"})", ComputerAction::scroll(0, 600)},
    {"NothingKnown", R"({"navigate":"https://shop.example.com"})", PlanParseError::unknownShape()},
};

INSTANTIATE_TEST_SUITE_P(Cases, ActionParserTest, ::testing::ValuesIn(kActionCases),
                         [](const auto& info) { return info.param.name; });

// A results page of a computer that hands out handles: the lines of words have none, and each
// holds the controls of its item.
ScreenSnapshot resultsSnapshot() {
    ScreenSnapshot snapshot;
    snapshot.title = "Trains";
    auto line = [&](std::string role, std::string label, std::vector<std::string> holds) {
        snapshot.elements.emplace_back(std::move(role), std::move(label), 0, 0);
        snapshot.elements.back().holds = std::move(holds);
    };
    auto control = [&](std::string role, std::string label, std::string ref) {
        snapshot.elements.emplace_back(std::move(role), std::move(label), 0, 0, std::move(ref));
    };
    line("paragraph", "Choose X100 for the fastest trip", {});
    line("list item", "08:10 Express, 1 h 40 min", {"p:2"});
    control("link", "Choose X100", "p:2");
    line("list item", "11:40 Express, 1 h 45 min", {"p:4", "p:5"});
    control("link", "Choose X104", "p:4");
    control("link", "Seat map", "p:5");
    line("label", "Start date", {"p:7"});
    control("entry", "Start date", "p:7");
    line("paragraph", "Wi-Fi on every train", {});
    return snapshot;
}

TEST(ActionParserHandlesTest, ALabelNamesAControlWithAHandleOrTheOneItsLineHolds) {
    const ScreenSnapshot snapshot = resultsSnapshot();
    const auto click = [&](std::size_t index) {
        return test::ActionOutcome(
            ComputerAction::click(PlanParser::target(static_cast<std::int64_t>(index), snapshot)));
    };
    struct Case {
        std::string action;
        test::ActionOutcome expected;
    };
    for (const Case& c : {
             // The link, not the earlier line that holds its words.
             Case{R"({"click":"Choose X100"})", click(2)},
             // The words of an item lead to its one control.
             Case{R"({"click":"08:10 Express"})", click(2)},
             // A line of words that holds no control of its own is no control to press.
             Case{R"({"click":"Wi-Fi"})", PlanParseError::notAControl("Wi-Fi on every train")},
             Case{R"({"click":8})", PlanParseError::notAControl("Wi-Fi on every train")},
             Case{R"({"download":"Wi-Fi"})", PlanParseError::notAControl("Wi-Fi on every train")},
             // By its number, an item's line leads to its one control as by its words.
             Case{R"({"click":1})", click(2)},
             Case{R"({"type":"15 January 2027","into":"Start date"})",
                  ComputerAction::type("15 January 2027", PlanParser::target(7, snapshot))},
             // An item with two controls: both named, none chosen.
             Case{R"({"click":"11:40 Express"})",
                  PlanParseError::ambiguousLabel(
                      "\"11:40 Express\" is on a line that holds several controls: [4] link "
                      "\"Choose X104\", [5] link \"Seat map\". Name the one you mean by its "
                      "number.")},
             Case{R"({"click":"Choose X999"})", PlanParseError::badLabel("Choose X999")},
         }) {
        EXPECT_EQ(test::actionOutcome(c.action, snapshot), c.expected) << c.action;
    }
}

// A date grid whose days' numbers are also element numbers of other days.
TEST(ActionParserDigitsTest, AStringOfDigitsIsTheControlWithThatWholeLabelFirst) {
    ScreenSnapshot snapshot;
    snapshot.title = "Book an appointment";
    for (int i = 0; i < 24; ++i) {
        snapshot.elements.emplace_back("push button", "Slot", 10 * i, 0, "p:" + std::to_string(i));
    }
    snapshot.elements[17].label = "12";
    snapshot.elements[22].label = "17";
    snapshot.elements[5].label = "170 points";
    const auto click = [&](std::int64_t index) {
        return test::ActionOutcome(ComputerAction::click(PlanParser::target(index, snapshot)));
    };
    struct Case {
        std::string action;
        test::ActionOutcome expected;
    };
    for (const Case& c : {
             Case{R"({"click":"17"})", click(22)},
             Case{R"({"click":"12"})", click(17)},
             // A JSON number and the listing's own form name an element by number.
             Case{R"({"click":17})", click(17)},
             Case{R"({"click":"[17]"})", click(17)},
             // Digits that are no control's whole label are still read as a number.
             Case{R"({"click":"5"})", click(5)},
         }) {
        EXPECT_EQ(test::actionOutcome(c.action, snapshot), c.expected) << c.action;
    }
}

TEST(ActionParserStatusTest, NamesWhatEachActionDoes) {
    ActionTarget unlabelled = shopTarget(2);
    unlabelled.label.reset();
    const auto labelled = [](std::string label) {
        ActionTarget target = shopTarget(5);
        target.label = std::move(label);
        return target;
    };
    const std::pair<ComputerAction, std::string> cases[] = {
        {ComputerAction::open(*Url::parse("https://shop.example.com/a%20b")),
         "Opening shop.example.com"},
        {ComputerAction::open(*Url::parse("about:blank")), "Opening the page"},
        // An address names nothing a person knows.
        {ComputerAction::open(*Url::parse("http://127.0.0.1:8765/shops/c.html")),
         "Opening the page"},
        {ComputerAction::open(*Url::parse("http://[::1]:8080/")), "Opening the page"},
        {ComputerAction::open(*Url::parse("http://localhost:3000/")), "Opening the page"},
        {ComputerAction::click(shopTarget(2)), "Clicking Sign in"},
        {ComputerAction::click(unlabelled), "Clicking"},
        {ComputerAction::type("secret"), "Typing"},
        {ComputerAction::download(shopTarget(5), "~/Shared"), "Downloading the file"},
        {ComputerAction::download(unlabelled, "~/Shared"), "Downloading the file"},
        {ComputerAction::download(labelled("Download the September 2026 bill (PDF)"), "~/Shared"),
         "Downloading the September 2026 bill (PDF)"},
        {ComputerAction::download(labelled("download: invoice.pdf"), "~/Shared"),
         "Downloading invoice.pdf"},
        {ComputerAction::download(labelled("Downloads page"), "~/Shared"),
         "Downloading Downloads page"},
        {ComputerAction::download(labelled("September bill"), "~/Shared"),
         "Downloading September bill"},
        {ComputerAction::fill({}), "Filling in the form"},
        {ComputerAction::key("Return"), "Pressing a key"},
        {ComputerAction::select(shopTarget(8), "France"), "Choosing France"},
        {ComputerAction::scroll(0, 600), "Scrolling"},
        {fileAction(FileOperation::write("~/Shared/n.txt", "x")), "Writing a note"},
        {fileAction(FileOperation::rename("~/Shared/a.pdf", "~/Shared/paid.pdf")),
         "Renaming to paid.pdf"},
        {fileAction(FileOperation::move("a", "b")), "Moving a file"},
        {fileAction(FileOperation::delete_("a")), "Deleting a file"},
        {fileAction(FileOperation::read("~/Shared/Bills/a.pdf")), "Reading a.pdf"},
        {fileAction(FileOperation::readPart("~/Shared/b.pdf", 10)), "Reading b.pdf"},
        {fileAction(FileOperation::makeDocument("~/Shared/r.docx", "")), "Making r.docx"},
        {fileAction(FileOperation::makeSheet("~/Shared/t.xlsx", {}, false)), "Making t.xlsx"},
        {fileAction(FileOperation::convert("~/Shared/a.docx", "pdf")), "Saving a.docx as PDF"},
        {fileAction(FileOperation::list("~/Shared/Bills/")), "Listing Bills"},
        {fileAction(FileOperation::copy("a", "b")), "Copying a file"},
        {fileAction(FileOperation::makeFolder("~/Shared/New")), "Making the folder New"},
        {fileAction(FileOperation::mergePDFs({"a"}, "~/Shared/all.pdf")),
         "Joining PDFs into all.pdf"},
        {fileAction(FileOperation::moveMany({})), "Moving files"},
        {fileAction(FileOperation::extractPages("~/Shared/a.pdf", {1}, "b")),
         "Taking pages from a.pdf"},
        {fileAction(FileOperation::find("~/Shared/Bills", "x")), "Searching Bills"},
        {ComputerAction::wait(2), "Waiting"},
        {ComputerAction::connector(ConnectorCall{"google calendar", "list", "{}"}),
         "Using Google Calendar"},
        // The desktop apps by their name, whatever the stored id says.
        {ComputerAction::connector(ConnectorCall{"mac-apps", "click_in_app", "{}"}),
         "Using Desktop Apps"},
        {ComputerAction::command(CommandRun{}), "Running a command"},
        {ComputerAction::browse(BrowseGoal{"find", Url::parse("https://news.example.org/x")}),
         "Browsing news.example.org"},
        {ComputerAction::browse(BrowseGoal{"find"}), "Browsing the web"},
    };
    for (const auto& [action, expected] : cases) {
        EXPECT_EQ(PlanParser::defaultStatus(action), expected) << action.description();
    }
}

TEST(ActionParserTextTest, CellsAndExtensions) {
    const std::pair<const char*, const char*> cells[] = {
        {"299", "299"},    {"299.0", "299"}, {"2.5", "2.5"},  {"-3", "-3"},
        {"1e20", "1e+20"}, {"null", ""},     {R"("x")", "x"}, {"true", "true"},
    };
    for (const auto& [json, expected] : cells) {
        EXPECT_EQ(PlanParser::cellText(Json::parse(json)), expected) << json;
    }
    const std::tuple<const char*, const char*, const char*> extensions[] = {
        {"~/Shared/march.pdf", "paid", "paid.pdf"},
        {"~/Shared/march.pdf", "paid.PDF", "paid.PDF"},
        {"~/Shared/march.pdf", "~/Shared/Old/", "~/Shared/Old/"},
        {"~/Shared/notes", "todo", "todo"},
        {"~/Shared/.env", "env", "env"},
        {"~/Shared/archive.tar.gz", "old", "old.gz"},
    };
    for (const auto& [source, destination, expected] : extensions) {
        EXPECT_EQ(PlanParser::keepingExtension(source, destination), expected) << source;
    }
}

}  // namespace
}  // namespace tovin
