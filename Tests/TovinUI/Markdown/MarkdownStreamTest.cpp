#include "TovinUI/Markdown/MarkdownStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovin {
namespace {

// A reply of every kind of block, with the cases where a later line changes what came before:
// a table that turns out to be text, a fence left open, a heading after text.
const std::string kMarkdownStreamReply =
    "Intro line\n\nstill the intro\n# Title\nBody with **marks**\n"
    "| A | B |\n| 1 | 2 |\nnot a table after all\n"
    "| H |\n| --- |\n| c |\n"
    "```sh\nls -l\n  indented\n```\nafter the fence\n"
    "```\nleft open\n";

// Fed a character at a time, the blocks are always those of the whole text so far, and nothing
// below the index an update gives back has moved.
TEST(MarkdownStreamTest, GrowingTextSplitsAsTheWhole) {
    MarkdownStream stream;
    std::vector<MarkdownBlock> before;
    for (std::size_t length = 0; length <= kMarkdownStreamReply.size(); ++length) {
        const std::string text = kMarkdownStreamReply.substr(0, length);
        const std::size_t changed = stream.update(text);
        const std::vector<MarkdownBlock> now = stream.blocks();
        ASSERT_EQ(now, MarkdownBlocks::split(text)) << "after " << length << " characters";
        for (std::size_t i = 0; i < changed; ++i) {
            ASSERT_LT(i, before.size());
            ASSERT_EQ(now[i], before[i]) << "block " << i << " after " << length;
        }
        before = now;
    }
    // By the end, the blocks that whole lines closed were not touched again.
    EXPECT_EQ(stream.update(kMarkdownStreamReply + "more"), stream.size() - 1);
}

// The shapes an unfinished line grows in place (a paragraph's line, a heading, a fence's language
// and code, a table's cell, a table line read as text, the separator row as it is typed), runs of
// line breaks and spaces at the end, and characters cut between two pieces, whose rest makes them
// spaces or line breaks: fed a byte and three bytes at a time, the blocks are the whole's, but for
// a character cut at its end, which waits for its rest.
TEST(MarkdownStreamTest, LinesGrownInPlaceSplitAsTheWhole) {
    const std::string em = "\u2003";         // a space of three bytes
    const std::string separator = "\u2028";  // a line break of three bytes
    const std::vector<std::string> texts{
        "Intro\n\n\n\n\n\nafter the run\n\n\n",
        "Intro\r\r\r\r and \r\n\r\nmore " + separator + separator + " x" + separator,
        "A long line that grows  " + em + " with spaces " + em + em + " inside and at its end " +
            em + em,
        "## A heading that grows  " + em + " long  " + em + "\n##" + em + "x\n# " + em +
            "\n#### \n",
        "```python  " + em + " \nprint('a long line of code')  \n```\nafter" + em,
        "| a | b |\n|---|:-:|\n| a long cell  " + em + " | another " + em + "|  " + em +
            "\n| x || y |  \n|" + em + "|\n",
        "| H | I |" + em + "\n| row " + separator + " read as text |" + em + " \n",
        "| H |\n|-" + em + "-|  :|" + em + "\n| c |\n| H |\n| -x- |\n",
        "| T |\n|---|\n| r |\nafter the table  \n\n" + separator + "more" + separator,
        "\u00e9\u3000\u3000x\u3000|\u3000#\u3000\u3000",
        "# \u3000\u3000\n| \u3000 |\u3000|\n",
    };
    for (const std::string& text : texts) {
        for (const std::size_t step : {1, 3}) {
            MarkdownStream stream;
            for (std::size_t length = 0;; length = std::min(length + step, text.size())) {
                const std::string_view grown = std::string_view(text).substr(0, length);
                stream.update(grown);
                ASSERT_EQ(stream.blocks(),
                          MarkdownBlocks::split(MarkdownStream::wholeCharacters(grown)))
                    << "after " << length << " bytes of " << text << " (" << step << " a time)";
                if (length == text.size()) {
                    break;
                }
            }
        }
    }
}

// A character cut at the end of a piece shows once its rest comes, and a run of spaces or line
// breaks it ends is shown again when it turns out to be text.
TEST(MarkdownStreamTest, ACutCharacterWaitsForItsRest) {
    MarkdownStream stream;
    stream.update("Total\u2028\u2028\xE2\x80");
    EXPECT_EQ(stream.blocks(), MarkdownBlocks::split("Total"));
    stream.update("Total\u2028\u2028\u2028");
    EXPECT_EQ(stream.blocks(), MarkdownBlocks::split("Total"));
    stream.update("Total\u2028\u2028\u2028\xC3");
    EXPECT_EQ(stream.blocks(), MarkdownBlocks::split("Total"));
    stream.update("Total\u2028\u2028\u2028\u00e9");
    EXPECT_EQ(stream.blocks(), MarkdownBlocks::split("Total\u2028\u2028\u2028\u00e9"));
}

// A text that is not the last one grown is split afresh.
TEST(MarkdownStreamTest, ARewrittenTextStartsOver) {
    MarkdownStream stream;
    stream.update("# One\nbody\n| x |\n");
    const std::vector<std::string> next{"# Two\nbody\n", "# One\n", "",
                                        "# One\nbody\n| x |\n|-|\n"};
    for (const std::string& text : next) {
        stream.update(text);
        EXPECT_EQ(stream.blocks(), MarkdownBlocks::split(text)) << text;
    }
}

}  // namespace
}  // namespace tovin
