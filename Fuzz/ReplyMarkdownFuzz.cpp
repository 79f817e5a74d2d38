// Property: a reply split as it grows has the blocks of the whole at every piece, inline marks keep
// every character in order, colouring never changes code, and streaming costs the reply's length
// once.
// A reply's Markdown as the conversation shows it: split into blocks (whole and, as while it
// streams in, cut short), each paragraph, heading and table cell read for its inline marks (and
// faded, as a streaming end is), and each code block coloured. None of them has an error to give,
// so nothing is caught.

#include <string>

#include "FuzzSupport.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinUI/Markdown/CodeHighlight.h"
#include "TovinUI/Markdown/InlineMarkdown.h"
#include "TovinUI/Markdown/MarkdownBlocks.h"
#include "TovinUI/Markdown/MarkdownFade.h"
#include "TovinUI/Markdown/MarkdownStream.h"

namespace {

using namespace tovin;

bool replySameMarks(const InlineRun& a, const InlineRun& b) {
    return a.emphasis == b.emphasis && a.strong == b.strong && a.code == b.code &&
           a.strike == b.strike && a.link == b.link && a.fade == b.fade;
}

// Whether `part` is `whole` with some characters left out, none added or moved.
bool replyIsSubsequence(std::string_view part, std::string_view whole) {
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos) {
            return false;
        }
        ++at;
    }
    return true;
}

// The fade's counter at this run, below, at and past its end.
std::int64_t replyLead = 0;

void replyCheckInline(std::string_view text) {
    const InlineText runs = InlineMarkdown::parse(text);
    for (std::size_t i = 1; i < runs.size(); ++i) {
        TOVIN_FUZZ_CHECK(!replySameMarks(runs[i - 1], runs[i]));
    }
    const std::string plain = InlineMarkdown::plainText(runs);
    // Marks, escapes and brackets go; the characters between them stay as written, in order.
    TOVIN_FUZZ_CHECK(replyIsSubsequence(plain, text));
    if (!text::isValidUtf8(text)) {
        TOVIN_FUZZ_CHECK(runs.size() == 1 && runs.front().text == text &&
                         replySameMarks(runs.front(), InlineRun{}));
    }
    (void)InlineMarkdown::hasLinks(runs);
    // Fading only recolours characters.
    TOVIN_FUZZ_CHECK(InlineMarkdown::plainText(MarkdownFade::fading(runs, replyLead)) == plain);
}

void replyCheckCode(const std::string& code, std::string_view language) {
    std::string drawn;
    for (const CodeHighlight::Token& token : CodeHighlight::colored(code, language)) {
        drawn += token.text;
    }
    // Colouring never changes what the code says.
    TOVIN_FUZZ_CHECK(drawn == code);
}

void replyCheckBlocks(std::string_view markdown) {
    for (const MarkdownBlock& block : MarkdownBlocks::split(markdown)) {
        switch (block.kind) {
            case MarkdownBlock::Kind::text:
            case MarkdownBlock::Kind::heading:
                replyCheckInline(block.text);
                break;
            case MarkdownBlock::Kind::table:
                TOVIN_FUZZ_CHECK(!block.header.empty());
                for (const std::string& cell : block.header) {
                    replyCheckInline(cell);
                }
                for (const auto& row : block.rows) {
                    TOVIN_FUZZ_CHECK(!row.empty());
                    for (const std::string& cell : row) {
                        replyCheckInline(cell);
                    }
                }
                break;
            case MarkdownBlock::Kind::code:
                replyCheckCode(block.text, block.language);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovin::fuzz::Input input(data, size);
    const std::size_t cut = input.byte();
    replyLead = static_cast<std::int8_t>(input.byte());
    const std::string_view markdown = input.rest();
    replyCheckBlocks(markdown);
    // A streaming reply is split again on every piece: any prefix reads too.
    if (cut < markdown.size()) {
        replyCheckBlocks(markdown.substr(0, markdown.size() - cut));
    }
    // Split as it grows, in pieces of any size, it gives the blocks of the whole at every piece
    // (a character cut at a piece's end waits for its rest); and a text that is no longer the one
    // grown starts over.
    MarkdownStream stream;
    const std::size_t step = cut % 7 + 1;
    for (std::size_t length = 0;; length = std::min(length + step, markdown.size())) {
        const std::string_view grown = markdown.substr(0, length);
        stream.update(grown);
        TOVIN_FUZZ_CHECK(stream.blocks() ==
                         MarkdownBlocks::split(MarkdownStream::wholeCharacters(grown)));
        if (length == markdown.size()) {
            break;
        }
    }
    const std::string_view rewritten = markdown.substr(std::min(markdown.size(), cut));
    stream.update(rewritten);
    TOVIN_FUZZ_CHECK(stream.blocks() ==
                     MarkdownBlocks::split(MarkdownStream::wholeCharacters(rewritten)));
    if (markdown.find_first_not_of('\n') == std::string_view::npos) {
        TOVIN_FUZZ_CHECK(MarkdownBlocks::split(markdown).empty());
    }
    TOVIN_FUZZ_CHECK(!MarkdownBlocks::cells(markdown).empty());
    // Streamed a few characters a piece, a reply costs its length once.
    fuzz::checkLinearTime(markdown, [step](const std::string& text) {
        MarkdownStream grown;
        for (std::size_t length = 0; length < text.size();) {
            length = std::min(length + step, text.size());
            grown.update(std::string_view(text).substr(0, length));
        }
    });
    return 0;
}
