#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <memory>

#include <string>
#include <vector>

#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinUI/Markdown/CodeBlockView.h"
#include "TovinUI/Markdown/LinkText.h"
#include "TovinUI/Markdown/MarkdownCache.h"
#include "TovinUI/Markdown/MarkdownView.h"
#include "TovinUI/QtTestApp.h"

namespace tovin {
namespace {

class MarkdownViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::qtTestApp();
        testing::useFixedAppearance();
        MarkdownCache::clear();
    }
    void TearDown() override { MarkdownCache::clear(); }
};

LinkText* linkTextAt(const MarkdownView& view, std::size_t index) {
    return dynamic_cast<LinkText*>(view.blockWidget(index));
}

// The view of a streaming text block's last paragraph.
LinkText* lastParagraphAt(const MarkdownView& view, std::size_t index) {
    const std::vector<LinkText*> paragraphs = view.paragraphViews(index);
    return paragraphs.empty() ? nullptr : paragraphs.back();
}

TEST_F(MarkdownViewTest, AnEmptyTextHasNoBlocks) {
    MarkdownView view;
    view.setText("");
    EXPECT_EQ(view.blockCount(), 0u);
}

TEST_F(MarkdownViewTest, StreamingRemakesOnlyTheLastBlock) {
    std::string reply;
    for (int i = 0; i < 9; ++i) {
        reply += i % 3 == 0
                     ? "# Part " + std::to_string(i) + "\n"
                     : "Paragraph " + std::to_string(i) + " with *marks*.\n| A |\n|---|\n| 1 |\n";
    }
    reply += "```py\nprint(1)\n```\n";
    MarkdownView view;
    view.setText(reply + "The last paragraph", true, 0);
    const std::size_t count = view.blockCount();
    ASSERT_GE(count, 10u);
    std::vector<QWidget*> earlier;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        earlier.push_back(view.blockWidget(i));
    }
    std::string last = "The last paragraph";
    for (int update = 0; update < 100; ++update) {
        last += " w" + std::to_string(update);
        view.setText(reply + last, true, update % 24);
        ASSERT_EQ(view.blockCount(), count);
        for (std::size_t i = 0; i + 1 < count; ++i) {
            ASSERT_EQ(view.blockWidget(i), earlier[i]) << "block " << i << " at update " << update;
        }
    }
    EXPECT_EQ(InlineMarkdown::plainText(lastParagraphAt(view, count - 1)->runs()), last);
}

// A streaming text block of many paragraphs is brought up to date in place: the paragraphs it had
// keep their views, only the last is drawn again, and what it shows is the text's at every step
// (the blank lines at the start of the paragraph after them, as one view of the whole would put
// them). Once the reply stops streaming, the block is one view of the whole text again.
TEST_F(MarkdownViewTest, AStreamingParagraphBlockGrowsInPlace) {
    std::string text = "First paragraph with *marks*";
    MarkdownView view;
    view.setText(text, true, 0);
    std::vector<LinkText*> earlier;
    for (int update = 0; update < 60; ++update) {
        text += update % 10 == 9 ? "\n\n\nNext" : " w" + std::to_string(update);
        view.setText(text, true, update % 24);
        ASSERT_EQ(view.blockCount(), 1u);
        const std::vector<LinkText*> paragraphs = view.paragraphViews(0);
        ASSERT_GE(paragraphs.size(), earlier.size());
        for (std::size_t i = 0; i + 1 < earlier.size(); ++i) {
            ASSERT_EQ(paragraphs[i], earlier[i]) << "paragraph " << i << " at update " << update;
        }
        std::string shown;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            shown += (i == 0 ? "" : "\n") + InlineMarkdown::plainText(paragraphs[i]->runs());
        }
        std::string plain = text;
        std::erase(plain, '*');
        ASSERT_EQ(shown, plain) << "at update " << update;
        earlier = paragraphs;
    }
    EXPECT_EQ(earlier.size(), 7u);
    // The fade reaches back over a short last paragraph into the one before it.
    view.setText(text + "\n\nab", true, 0);
    const std::vector<LinkText*> paragraphs = view.paragraphViews(0);
    const auto faded = [](const LinkText* view) {
        return std::count_if(view->runs().begin(), view->runs().end(),
                             [](const InlineRun& run) { return run.fade.has_value(); });
    };
    // Lead 0 fades 23 characters: "\nab", a line feed between, "\n\nNext", another, and 12.
    EXPECT_EQ(faded(paragraphs.back()), 3);
    EXPECT_EQ(faded(paragraphs[paragraphs.size() - 2]), 6);
    EXPECT_EQ(faded(paragraphs[paragraphs.size() - 3]), 12);
    EXPECT_EQ(faded(paragraphs[paragraphs.size() - 4]), 0);

    view.setText(text, false);
    ASSERT_NE(linkTextAt(view, 0), nullptr);
    EXPECT_TRUE(view.paragraphViews(0).empty());
}

// A streaming text that is far ahead of what shows (a long draft shown at once, or a reveal that
// jumps) is drawn a slice at a time, a turn of the event loop after another, and at its end with
// its fade; one a few words ahead is drawn at once.
TEST_F(MarkdownViewTest, AStreamFarAheadIsDrawnAPartATurnUntilItCatchesUp) {
    std::string text;
    for (int i = 0; text.size() < 60'000; ++i) {
        text += "Paragraph " + std::to_string(i) + " of a long draft, written plainly.\n\n";
    }
    text += "The end";
    const auto drawn = [](const MarkdownView& view) {
        std::string shown;
        for (const LinkText* paragraph : view.paragraphViews(0)) {
            shown += (shown.empty() ? "" : "\n") + InlineMarkdown::plainText(paragraph->runs());
        }
        return shown;
    };
    MarkdownView view;
    view.setText(text, true, 0);
    const std::string first = drawn(view);
    EXPECT_FALSE(first.empty());
    EXPECT_LT(first.size(), text.size() / 2) << "one turn draws a few slices, not the whole";
    EXPECT_TRUE(text.starts_with(first));
    for (int turn = 0; turn < 10'000 && drawn(view) != text; ++turn) {
        QApplication::processEvents();
    }
    EXPECT_EQ(drawn(view), text);
    const LinkText* last = view.paragraphViews(0).back();
    EXPECT_TRUE(std::any_of(last->runs().begin(), last->runs().end(), [](const InlineRun& run) {
        return run.fade.has_value();
    })) << "the end is faded once the stream has caught up";

    view.setText(text + " and more", true, 0);
    EXPECT_EQ(drawn(view), text + " and more");
}

TEST_F(MarkdownViewTest, ALinkBecomesClickableOnceTheFadeIsOver) {
    const std::string text = "Intro\n\nRead [the guide](https://guide.example) first.";
    MarkdownView view;

    view.setText(text, true, 23);
    LinkText* fading = lastParagraphAt(view, 0);
    ASSERT_NE(fading, nullptr);
    EXPECT_FALSE(fading->options().ownFont);
    EXPECT_FALSE(fading->options().clickableLinks);
    EXPECT_EQ(MarkdownCache::sizes().inlines, 1u) << "a fading paragraph's parse is not kept";

    view.setText(text, true, 24);
    LinkText* finished = lastParagraphAt(view, 0);
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(finished->options().ownFont);
    EXPECT_EQ(MarkdownCache::sizes().inlines, 2u);
}

TEST_F(MarkdownViewTest, FinishedTextNeverFades) {
    MarkdownView view;
    view.setText("Some text [link](https://a.example)", false, 0);
    LinkText* text = linkTextAt(view, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->options().ownFont);
    for (const InlineRun& run : text->runs()) {
        EXPECT_FALSE(run.fade) << run.text;
    }
}

TEST_F(MarkdownViewTest, TheLastBlockFadesAtLeadZero) {
    MarkdownView view;
    view.setText("Done.\n\n## Heading", true, 0);
    // Only the last block fades: the heading, all seven of its characters.
    for (const InlineRun& run : lastParagraphAt(view, 0)->runs()) {
        EXPECT_FALSE(run.fade);
    }
    int faded = 0;
    for (const InlineRun& run : linkTextAt(view, 1)->runs()) {
        faded += run.fade ? 1 : 0;
    }
    EXPECT_EQ(faded, 7);

    // A code block at the end draws no fade.
    view.setText("Done.\n```sh\nls\n```", true, 0);
    EXPECT_NE(dynamic_cast<CodeBlockView*>(view.blockWidget(1)), nullptr);
}

// Runs turns of the event loop until `view` shows `size` bytes, at most `turns` of them.
void turnUntilShown(const MarkdownView& view, std::size_t size, int turns = 100'000) {
    for (int turn = 0; turn < turns && view.shownSize() < size; ++turn) {
        QApplication::processEvents();
    }
}

// A text longer than a person reads shows its beginning, cut at a line end (or between
// characters), drawn a slice at a time, and "Show all" shows the rest the same way, each slice in
// a turn of the event loop, until the blocks are the whole text's.
TEST_F(MarkdownViewTest, ALongTextShowsItsBeginningAndShowAllTheRest) {
    EXPECT_EQ(MarkdownView::shownPart("short"), "short");
    EXPECT_EQ(MarkdownView::shownPart("aaaaaa\nbbbb\ncc", 12), "aaaaaa\nbbbb");
    EXPECT_EQ(MarkdownView::shownPart("a\nbbbbbbbbbbbbbbb", 12), "a\nbbbbbbbbbb");
    EXPECT_EQ(MarkdownView::shownPart("aaaaaaaaaa\u00e9\u00e9", 11), "aaaaaaaaaa");

    // Long paragraphs of long lines: few blocks to draw, many line ends to cut at.
    std::string text = "# Report\n";
    for (int i = 0; text.size() < 3 * MarkdownView::shownBytes; ++i) {
        text += "Paragraph " + std::to_string(i) + " of the report, with *marks*.";
        for (int line = 0; line < 40; ++line) {
            text += "\nThe figures of the quarter, shop by shop and month by month, and why.";
        }
        text += "\n\n";
    }
    text += "```\nthe end\n```";
    MarkdownView view;
    view.setText("short", false);
    EXPECT_EQ(view.showAllButton(), nullptr) << "no button for a text that shows whole";
    view.setText(text, false);
    ASSERT_NE(view.showAllButton(), nullptr);
    ASSERT_FALSE(view.showAllButton()->isHidden());
    EXPECT_GT(view.shownSize(), 0u) << "the first slice shows at once";
    turnUntilShown(view, MarkdownView::shownPart(text).size());
    EXPECT_EQ(text.substr(0, view.shownSize()), MarkdownView::shownPart(text));
    EXPECT_EQ(view.blockCount(), MarkdownBlocks::split(MarkdownView::shownPart(text)).size());
    // The same text set again while it shows is not drawn over.
    QWidget* first = view.blockWidget(0);
    view.setText(text, false);
    EXPECT_EQ(view.blockWidget(0), first);
    EXPECT_EQ(view.shownSize(), MarkdownView::shownPart(text).size());

    view.showAll();
    EXPECT_LT(view.shownSize(), text.size()) << "the rest comes a slice a turn";
    turnUntilShown(view, text.size());
    EXPECT_EQ(view.shownSize(), text.size());
    EXPECT_TRUE(view.showAllButton()->isHidden());
    const std::vector<MarkdownBlock> whole = MarkdownBlocks::split(text);
    ASSERT_EQ(view.blockCount(), whole.size());
    EXPECT_NE(dynamic_cast<CodeBlockView*>(view.blockWidget(whole.size() - 1)), nullptr);
    // The same text again stays whole; another shows its beginning.
    view.setText(text, false);
    EXPECT_EQ(view.shownSize(), text.size());
    view.setText(text + " and more", false);
    EXPECT_FALSE(view.showAllButton()->isHidden());

    // A line longer than a part, with no line end to cut at, still shows whole.
    const std::string line(MarkdownView::shownBytes + 3 * MarkdownView::partBytes, 'x');
    view.setText(line, false);
    view.showAll();
    turnUntilShown(view, line.size());
    EXPECT_EQ(view.shownSize(), line.size());
    EXPECT_EQ(view.blockCount(), 1u);

    // A text that shows whole but is longer than a part is drawn in slices too, and ends with the
    // blocks of the whole text and no button; the blocks of the text before go as it comes.
    std::string middling;
    for (int i = 0; middling.size() < 3 * MarkdownView::partBytes; ++i) {
        middling += "Line " + std::to_string(i) + " of a middling reply.\n\n";
    }
    view.setText(middling, false);
    turnUntilShown(view, middling.size());
    EXPECT_EQ(view.blockCount(), MarkdownBlocks::split(middling).size());
    EXPECT_TRUE(view.showAllButton()->isHidden());
}

// A text given by its beginning alone asks for its whole only when "Show all" is pressed, and
// the slices go on from what shows; its text blocks are drawn a paragraph a view.
TEST_F(MarkdownViewTest, ABeginningAsksForItsWholeOnlyOnShowAll) {
    std::string whole;
    for (int i = 0; whole.size() < 2 * MarkdownView::shownBytes; ++i) {
        whole += "Paragraph " + std::to_string(i) + " of the report, with *marks*.";
        for (int line = 0; line < 40; ++line) {
            whole += "\nThe figures of the quarter, shop by shop and month by month, and why.";
        }
        whole += "\n\n";
    }
    const std::string beginning(MarkdownView::shownPart(whole));
    int asked = 0;
    const auto giving = [&asked](const std::string& text) -> MarkdownView::WholeText {
        return [&asked, kept = std::make_shared<const std::string>(text)] {
            ++asked;
            return kept;
        };
    };
    MarkdownView view;
    view.setBeginning(beginning, giving(whole));
    turnUntilShown(view, beginning.size());
    EXPECT_EQ(view.shownSize(), beginning.size());
    ASSERT_NE(view.showAllButton(), nullptr);
    EXPECT_FALSE(view.showAllButton()->isHidden());
    EXPECT_EQ(asked, 0);
    EXPECT_GT(view.paragraphViews(0).size(), 1u) << "a slice draws only its last paragraph again";
    // The same beginning again is not drawn over.
    QWidget* first = view.blockWidget(0);
    view.setBeginning(beginning, giving(whole));
    EXPECT_EQ(view.blockWidget(0), first);

    view.showAll();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view.blockWidget(0), first) << "the slices go on from what shows";
    turnUntilShown(view, whole.size());
    EXPECT_EQ(view.shownSize(), whole.size());
    EXPECT_TRUE(view.showAllButton()->isHidden());
    EXPECT_EQ(view.blockCount(), MarkdownBlocks::split(whole).size());

    // A whole that no longer begins with what shows is drawn from its start; one that is gone
    // leaves the beginning as it is.
    const std::string other = "# Another report\n" + whole;
    view.setBeginning(beginning, giving(other));
    turnUntilShown(view, beginning.size());
    view.showAll();
    turnUntilShown(view, other.size());
    EXPECT_EQ(view.shownSize(), other.size());
    EXPECT_EQ(view.blockCount(), MarkdownBlocks::split(other).size());
    view.setBeginning(beginning, [] { return std::shared_ptr<const std::string>(); });
    turnUntilShown(view, beginning.size());
    view.showAll();
    EXPECT_EQ(view.shownSize(), beginning.size());
    EXPECT_TRUE(view.showAllButton()->isHidden());
}

TEST_F(MarkdownViewTest, TableRowsHaveOneCellPerHeaderCell) {
    const std::vector<std::vector<std::string>> grid =
        MarkdownView::tableGrid({"A", "B", "C"}, {{"1"}, {"1", "2", "3", "4"}});
    EXPECT_EQ(grid, (std::vector<std::vector<std::string>>{
                        {"A", "B", "C"}, {"1", "", ""}, {"1", "2", "3"}}));
}

TEST_F(MarkdownViewTest, DividersFollowTheHeaderAndSeparateRows) {
    const auto dividers = [](const std::vector<std::vector<std::string>>& rows) {
        std::unique_ptr<QWidget> table(MarkdownView::table({"A", "B"}, rows));
        return table->findChildren<QWidget*>(QStringLiteral("tableDivider")).size();
    };
    EXPECT_EQ(dividers({{"1", "2"}}), 1);
    EXPECT_EQ(dividers({{"1"}, {"2"}, {"3"}}), 3);
}

class LinkTextViewTest : public MarkdownViewTest {};

TEST_F(LinkTextViewTest, MeasuresItself480WideWithoutAWidth) {
    LinkText view(LinkText::Options{true, true});
    view.setRuns(InlineMarkdown::parse(
        "A paragraph long enough to wrap at any sensible width, with [a link](https://a.example) "
        "in the middle of it and more words after the link so that it runs on."));
    EXPECT_EQ(view.sizeHint().width(), 480);
    EXPECT_EQ(view.sizeHint().height(), view.heightForWidth(480));
    EXPECT_GT(view.heightForWidth(200), view.heightForWidth(480));
}

TEST_F(LinkTextViewTest, AnEqualUpdateKeepsTheSelection) {
    const InlineText runs = InlineMarkdown::parse("Pick **this** text [here](https://a.example).");
    LinkText view(LinkText::Options{true, true});
    view.setRuns(runs);
    QTextCursor cursor(view.document());
    cursor.setPosition(2);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    const int revision = view.document()->revision();

    view.setRuns(runs);
    EXPECT_EQ(view.document()->revision(), revision);
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("ck this"));

    view.setRuns(InlineMarkdown::parse("Something else"));
    EXPECT_FALSE(view.textCursor().hasSelection());
}

TEST_F(LinkTextViewTest, AClickOnALinkGoesThroughTheOneOpener) {
    std::vector<std::string> refused;
    ExternalOpen::setRefusalHook(
        [&](std::string_view asked, std::string_view) { refused.emplace_back(asked); });
    LinkText view(LinkText::Options{true, true});
    view.setRuns(InlineMarkdown::parse("[run me](file:///usr/bin/xterm)"));
    view.resize(400, view.heightForWidth(400));
    view.show();
    QTextCursor inside(view.document());
    inside.setPosition(2);
    const QPoint at = view.cursorRect(inside).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, view.viewport()->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view.viewport()->mapToGlobal(at),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &press);
    QApplication::sendEvent(view.viewport(), &release);
    ExternalOpen::setRefusalHook(nullptr);
    EXPECT_EQ(refused, (std::vector<std::string>{"file:///usr/bin/xterm"}));
}

TEST_F(LinkTextViewTest, MarkdownTextKeepsItsParse) {
    std::unique_ptr<LinkText> cell(markdownText("**A** cell"));
    EXPECT_EQ(MarkdownCache::sizes().inlines, 1u);
    EXPECT_FALSE(cell->options().ownFont);
    EXPECT_EQ(cell->document()->toPlainText(), QStringLiteral("A cell"));
}

}  // namespace
}  // namespace tovin
