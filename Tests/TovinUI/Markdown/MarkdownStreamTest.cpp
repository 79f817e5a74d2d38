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
