#include "TovinUI/Markdown/MarkdownBlocks.h"

#include <utility>

#include "TovinPlatform/Text/Whitespace.h"
#include "TovinUI/Markdown/MarkdownStream.h"

namespace tovin {

MarkdownBlock MarkdownBlock::paragraph(std::string text) {
    MarkdownBlock block;
    block.kind = Kind::text;
    block.text = std::move(text);
    return block;
}

MarkdownBlock MarkdownBlock::heading(std::string text) {
    MarkdownBlock block;
    block.kind = Kind::heading;
    block.text = std::move(text);
    return block;
}

MarkdownBlock MarkdownBlock::table(std::vector<std::string> header,
                                   std::vector<std::vector<std::string>> rows) {
    MarkdownBlock block;
    block.kind = Kind::table;
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}

MarkdownBlock MarkdownBlock::code(std::string language, std::string text) {
    MarkdownBlock block;
    block.kind = Kind::code;
    block.language = std::move(language);
    block.text = std::move(text);
    return block;
}

namespace MarkdownBlocks {

std::vector<MarkdownBlock> split(std::string_view text) {
    MarkdownStream::Gathering gathering;
    std::vector<MarkdownBlock> blocks;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        MarkdownStream::line(
            gathering,
            text.substr(start,
                        end == std::string_view::npos ? std::string_view::npos : end - start),
            blocks);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    MarkdownStream::end(gathering, blocks);
    return blocks;
}

std::vector<std::string> cells(std::string_view line) {
    if (line.starts_with('|')) {
        line.remove_prefix(1);
    }
    if (line.ends_with('|')) {
        line.remove_suffix(1);
    }
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = line.find('|', start);
        cells.push_back(text::trimWhitespace(line.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) {
            return cells;
        }
        start = bar + 1;
    }
}

}  // namespace MarkdownBlocks

}  // namespace tovin
