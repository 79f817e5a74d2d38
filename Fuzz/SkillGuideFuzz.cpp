// Property: a guide that reads writes a SKILL.md text that reads again, at a cost linear in its
// length.
// A SKILL.md text: its front matter, its nested lists and the guide it holds. A guide that reads
// writes a SKILL.md text that reads again.

#include "FuzzSupport.h"
#include "TovinCore/Skills/FrontMatter.h"
#include "TovinCore/Skills/SkillGuide.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    fuzz::Input input(data, size);
    const bool builtIn = (input.byte() & 1) != 0;
    const std::string_view markdown = input.rest();
    const FrontMatter front = FrontMatter::parse(markdown);
    for (const auto& [key, nested] : front.blocks) {
        (void)FrontMatter::list("bins", nested);
        (void)FrontMatter::string("emoji", nested);
    }
    if (const std::optional<SkillGuide> guide = SkillGuide::read(markdown, builtIn)) {
        const std::optional<SkillGuide> again = SkillGuide::read(guide->markdown(), builtIn);
        TOVIN_FUZZ_CHECK(again.has_value());
        (void)guide->title();
        (void)guide->unavailableReason();
        (void)SkillGuide::slug(guide->name);
    }
    fuzz::checkLinearTime(
        markdown, [builtIn](const std::string& text) { (void)SkillGuide::read(text, builtIn); });
    return 0;
}
