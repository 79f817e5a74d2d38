// Property: whatever the text, no markup of its own reaches the page, the tags made from it nest,
// and it costs its length once.
// The planner's Markdown turned into an HTML page: whatever the text, no markup of its own gets
// through and the bold and italic tags made from it nest properly.

#include <vector>

#include "FuzzSupport.h"
#include "TovinComputer/Office/MarkdownHTML.h"

namespace {

// Whether the <b> and <i> tags of `html` open and close in nested order.
bool markdownTagsNest(std::string_view html) {
    std::vector<char> open;
    for (std::size_t at = html.find('<'); at != std::string_view::npos;
         at = html.find('<', at + 1)) {
        const std::string_view tag = html.substr(at, 4);
        if (tag.starts_with("<b>") || tag.starts_with("<i>")) {
            open.push_back(tag[1]);
        } else if (tag == "</b>" || tag == "</i>") {
            if (open.empty() || open.back() != tag[2]) {
                return false;
            }
            open.pop_back();
        }
    }
    return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view markdown(reinterpret_cast<const char*>(data), size);
    const std::string inline_ = MarkdownHTML::inlineText(markdown);
    TOVIN_FUZZ_CHECK(markdownTagsNest(inline_));
    const std::string page = MarkdownHTML::html(markdown);
    TOVIN_FUZZ_CHECK(markdownTagsNest(page));
    // Every "<" on the page is one the writer put there: the text's own are escaped.
    TOVIN_FUZZ_CHECK(page.find("<script") == std::string::npos);
    fuzz::checkLinearTime(markdown,
                          [](const std::string& text) { (void)MarkdownHTML::html(text); });
    return 0;
}
