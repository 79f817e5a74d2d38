// The plain rules of the result list and its previews, without drawing anything.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TovinCore/Routines/RoutineScheduler.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Desktop/DesktopApps.h"
#include "TovinUI/Results/InlinePreview.h"
#include "TovinUI/Results/MarkdownPreview.h"
#include "TovinUI/Results/OpenInMenu.h"
#include "TovinUI/Results/PreviewFiles.h"
#include "TovinUI/Results/ResultRow.h"
#include "TovinUI/Results/ResultView.h"

namespace tovin {
namespace {

using Kind = TaskResult::Kind;

TaskResult resultAt(Kind kind, std::optional<std::string> location, std::string title = "Item") {
    TaskResult result;
    result.id = Uuid::random();
    result.kind = kind;
    result.title = std::move(title);
    if (location) {
        result.location = Url::parse(*location);
    }
    return result;
}

std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

TEST(ResultRules, SummaryIsOneHeadlineUpTo90CharactersWithoutLineBreak) {
    // "e" with a combining acute accent is one character of two code points.
    const std::string accented = "e\u0301";
    struct Case {
        std::string summary;
        bool isShort;
    };
    for (const Case& c : std::vector<Case>{
             {repeated("a", 90), true},
             {repeated("a", 91), false},
             {repeated(accented, 90), true},
             {repeated(accented, 91), false},
             {"Done.\nSee the file.", false},
             {"**Done**: wrote `report.pdf`", true},
         }) {
        EXPECT_EQ(ResultView::isShortSummary(c.summary), c.isShort) << c.summary;
    }
}

TEST(ResultRules, ReloadOnlyForTheExactPage) {
    const auto page = Url::parse("https://example.com/report");
    EXPECT_TRUE(ResultView::offersReload(resultAt(Kind::link, "https://example.com/report"), page));
    EXPECT_TRUE(ResultView::offersReload(resultAt(Kind::file, "https://example.com/report"), page));
    EXPECT_FALSE(
        ResultView::offersReload(resultAt(Kind::link, "https://example.com/report/"), page));
    EXPECT_FALSE(ResultView::offersReload(resultAt(Kind::note, std::nullopt), std::nullopt));
    EXPECT_FALSE(
        ResultView::offersReload(resultAt(Kind::link, "https://example.com/report"), std::nullopt));
}

TEST(ResultRules, InlinePreviewOnlyForPictureOrPdfFiles) {
    struct Case {
        Kind kind;
        std::string location;
        bool shows;
    };
    for (const Case& c : std::vector<Case>{
             {Kind::file, "file:///tmp/a/photo.PNG", true},
             {Kind::file, "file:///tmp/a/photo.Jpeg", true},
             {Kind::file, "file:///tmp/a/report.pdf", true},
             {Kind::file, "file:///tmp/a/drawing.svg", false},
             {Kind::file, "file:///tmp/a/notes.txt", false},
             {Kind::file, "https://example.com/photo.png", false},
             {Kind::folder, "file:///tmp/a/photos.png", false},
             {Kind::link, "file:///tmp/a/photo.png", false},
         }) {
        EXPECT_EQ(ResultView::showsInlinePreview(resultAt(c.kind, c.location)), c.shows)
            << c.location;
        if (c.kind == Kind::file) {
            EXPECT_EQ(InlinePreview::shows(*Url::parse(c.location)), c.shows) << c.location;
        }
    }
    EXPECT_FALSE(ResultView::showsInlinePreview(resultAt(Kind::file, std::nullopt)));
}

TEST(ResultRules, FirstRunIsTomorrowAtTheSameTime) {
    const RoutineScheduler rome("Europe/Rome");
    // 23:30 in Rome (summer time, UTC+2).
    const Date lateEvening = *Date::parseIso8601("2030-06-04T21:30:00Z");
    EXPECT_EQ(ResultView::firstRun(lateEvening, rome), *Date::parseIso8601("2030-06-05T21:30:00Z"));
    // Across the change to winter time the local time stays 23:30: 25 hours later.
    const Date beforeChange = *Date::parseIso8601("2030-10-26T21:30:00Z");
    EXPECT_EQ(ResultView::firstRun(beforeChange, rome),
              *Date::parseIso8601("2030-10-27T22:30:00Z"));
    // A date the calendar cannot count leaves now.
    const Date unknowable(std::numeric_limits<double>::infinity());
    EXPECT_EQ(ResultView::firstRun(unknowable, rome), unknowable);
}

TEST(ResultRules, RowBehaviourByKindAndLocation) {
    using B = ResultRow::Behaviour;
    const std::vector<std::string> full{"Open", "Preview", "Show in Folder"};
    const std::vector<std::string> openOnly{"Open"};
    struct Case {
        Kind kind;
        std::optional<std::string> location;
        B expected;
    };
    const std::string onDisk = "file:///tmp/work/report.csv";
    const std::string preview = "Preview in Tovin (Space for a quick look)";
    for (const Case& c : std::vector<Case>{
             {Kind::file, onDisk,
              B{true, B::Click::enlarge, preview, B::Trailing::openIn, full, true, true}},
             {Kind::folder, "file:///tmp/work/",
              B{true, B::Click::open, "Open", B::Trailing::showInFolder, full, true, true}},
             {Kind::draft, onDisk,
              B{false, B::Click::open, "Open", B::Trailing::showInFolder, full, true, true}},
             {Kind::link, onDisk,
              B{false, B::Click::open, "Open", B::Trailing::showInFolder, full, true, true}},
             {Kind::note, onDisk,
              B{false, B::Click::open, "Open", B::Trailing::showInFolder, full, true, true}},
             // A file at a web address behaves like a link, but still drags out.
             {Kind::file, "https://example.com/report.csv",
              B{false, B::Click::open, "Open", B::Trailing::none, openOnly, false, true}},
             {Kind::link, "https://example.com/",
              B{false, B::Click::open, "Open", B::Trailing::none, openOnly, false, true}},
             {Kind::note, std::nullopt,
              B{false, B::Click::open, "Open", B::Trailing::none, openOnly, false, false}},
         }) {
        EXPECT_EQ(ResultRow::behaviour(resultAt(c.kind, c.location)), c.expected)
            << static_cast<int>(c.kind) << " " << c.location.value_or("none");
    }
    EXPECT_EQ(ResultRow::symbol(Kind::note), "note.text");
    EXPECT_EQ(ResultRow::symbol(Kind::draft), "envelope.open.fill");
}

TEST(ResultRules, AccessibilityHintMentionsSpaceOnlyOnDisk) {
    EXPECT_EQ(ResultRow::accessibilityHint(
                  resultAt(Kind::file, "file:///tmp/work/report.pdf", "report.pdf")),
              "Opens report.pdf. Space previews it.");
    EXPECT_EQ(ResultRow::accessibilityHint(resultAt(Kind::link, "https://example.com/", "Example")),
              "Opens Example");
}

TEST(ResultRules, MarkdownFilesByExtension) {
    for (const char* name : {"report.MD", "notes.markdown", "plan.MARKDOWN", "README.md"}) {
        EXPECT_TRUE(previewfiles::isMarkdownFile(Url::fromFilePath(std::string("/tmp/") + name)))
            << name;
    }
    for (const char* name : {"data.csv", "md", "notes.mdx", "photo.png"}) {
        EXPECT_FALSE(previewfiles::isMarkdownFile(Url::fromFilePath(std::string("/tmp/") + name)))
            << name;
    }
}

TEST(ResultRules, MarkdownLineForms) {
    using L = MarkdownPreview::Line;
    struct Case {
        std::string line;
        L expected;
    };
    for (const Case& c : std::vector<Case>{
             {"    ## Title", {L::Kind::title, "Title"}},
             {"### Part", {L::Kind::headline, "Part"}},
             {"# Top", {L::Kind::heading, "Top"}},
             {"#### Deep", {L::Kind::plain, "#### Deep"}},
             {"#word", {L::Kind::plain, "#word"}},
             {"    ", {L::Kind::gap, ""}},
             {"\t\u00a0", {L::Kind::gap, ""}},
             {"-", {L::Kind::plain, "-"}},
             {"* star", {L::Kind::bullet, "star"}},
             {"- dash", {L::Kind::bullet, "dash"}},
             {"  plain **bold**  ", {L::Kind::plain, "  plain **bold**  "}},
             // A carriage return is no blank: the line of a CRLF file is never a gap.
             {"\r", {L::Kind::plain, "\r"}},
         }) {
        EXPECT_EQ(MarkdownPreview::line(c.line), c.expected) << c.line;
    }
}

TEST(ResultRules, MarkdownLinesKeepCarriageReturns) {
    EXPECT_EQ(MarkdownPreview::lines("# A\r\n\r\nb"),
              (std::vector<std::string>{"# A\r", "\r", "b"}));
    EXPECT_EQ(MarkdownPreview::lines(""), (std::vector<std::string>{""}));
}

TEST(ResultRules, AppNamesLoseEveryDotApp) {
    EXPECT_EQ(DesktopApps::displayName("TextEdit.app"), "TextEdit");
    EXPECT_EQ(DesktopApps::displayName("My.app Helper.app"), "My Helper");
    EXPECT_EQ(DesktopApps::displayName("Fixture Editor"), "Fixture Editor");
}

TEST(ResultRules, OpenInPrefersAnAppThatFitsTheKindThenThePreviewThenTheFolder) {
    using App = DesktopApps::App;
    using Click = OpenInMenu::Click::Kind;
    // The picture tool that also registers PDFs, as ImageMagick's entry does.
    const App pictures{"display-im6.q16.desktop",
                       "ImageMagick (color depth=q16)",
                       {"Graphics", "2DGraphics", "RasterGraphics"},
                       false};
    const App viewer{"org.gnome.Evince.desktop", "Document Viewer", {"Office", "Viewer"}, false};
    const App editor{"vim.desktop", "Vim", {"Utility", "TextEditor"}, true};
    struct Case {
        const char* name;
        const char* type;
        std::vector<App> apps;
        bool preview;
        Click kind;
        const char* label;
    };
    const Case cases[] = {
        {"a PDF with only a picture tool",
         "application/pdf",
         {pictures},
         true,
         Click::preview,
         "Open in Preview"},
        {"the same without a preview",
         "application/pdf",
         {pictures},
         false,
         Click::showInFolder,
         "Show in Folder"},
        {"a PDF with a viewer",
         "application/pdf",
         {viewer, pictures},
         true,
         Click::app,
         "Open in Document Viewer"},
        {"a picture in the picture tool",
         "image/png",
         {pictures},
         true,
         Click::app,
         "Open in ImageMagick (color depth=q16)"},
        {"text with only a terminal editor",
         "text/plain",
         {editor},
         true,
         Click::preview,
         "Open in Preview"},
        {"a kind with no fitting rule",
         "application/x-tovin-unknown",
         {viewer},
         false,
         Click::app,
         "Open in Document Viewer"},
        {"no app at all", "application/octet-stream", {}, true, Click::preview, "Open in Preview"},
        {"no app and no preview", "application/octet-stream", {}, false, Click::open, "Open"},
    };
    for (const Case& each : cases) {
        const OpenInMenu::Click click = OpenInMenu::click(each.type, each.apps, each.preview);
        EXPECT_EQ(click.kind, each.kind) << each.name;
        EXPECT_EQ(click.label.toStdString(), each.label) << each.name;
        if (each.kind == Click::app) {
            EXPECT_EQ(click.appId, each.apps.front().id) << each.name;
        }
    }
}

}  // namespace
}  // namespace tovin
