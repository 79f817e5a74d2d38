#include "TovinCore/Skills/SkillGuide.h"

#include <algorithm>
#include <array>

#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Skills/FrontMatter.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

// One pass into a new text: replacing in place moves the rest of the text at every match.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        out.append(text.substr(start, at - start));
        out.append(to);
        start = at + from.size();
    }
    out.append(text.substr(start));
    return out;
}

// One front-matter line must stay one line, whatever a person or a third-party file put in it.
std::string onOneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const auto decoded = text::decodeUtf8(text, offset);
        if (decoded.valid && text::isLineBreak(decoded.codePoint)) {
            out.push_back(' ');
            if (text.substr(offset, 2) == "\r\n") {
                offset += 1;
            }
        } else {
            out.append(text.substr(offset, decoded.length));
        }
        offset += decoded.length;
    }
    return out;
}

std::vector<std::string> splitNeeds(std::string_view text) {
    std::vector<std::string> needs;
    std::string current;
    for (char c : text) {
        if (c == ' ' || c == ',') {
            if (!current.empty()) {
                needs.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) {
        needs.push_back(std::move(current));
    }
    return needs;
}

const std::string* fieldOf(const FrontMatter& frontMatter, const std::string& key) {
    const auto found = frontMatter.fields.find(key);
    return found == frontMatter.fields.end() ? nullptr : &found->second;
}

}  // namespace

std::optional<SkillGuide> SkillGuide::read(std::string_view markdown, bool builtIn) {
    const std::string text = replacingAll(markdown, "\r\n", "\n");
    if (!text.starts_with("---\n")) {
        return std::nullopt;
    }
    const auto closing = text.find("\n---", 3);
    if (closing == std::string::npos || closing == 3) {
        return std::nullopt;
    }
    const FrontMatter frontMatter =
        FrontMatter::parse(std::string_view(text).substr(4, closing - 4));
    const std::string* name = fieldOf(frontMatter, "name");
    const std::string* description = fieldOf(frontMatter, "description");
    if (name == nullptr || name->empty() || description == nullptr || description->empty()) {
        return std::nullopt;
    }

    std::string_view rest = std::string_view(text).substr(closing + 4);
    while (rest.starts_with('-')) {
        rest.remove_prefix(1);
    }
    std::string body = text::prefix(text::trimWhitespaceAndNewlines(rest), maxBodyCharacters);

    SkillGuide guide(*name, *description, std::move(body), builtIn);
    const auto metadata = frontMatter.blocks.find("metadata");
    const std::string_view nested =
        metadata == frontMatter.blocks.end() ? std::string_view() : metadata->second;
    guide.requiredTools = FrontMatter::list("bins", nested);
    for (auto& tool : FrontMatter::list("anyBins", nested)) {
        guide.requiredTools.push_back(std::move(tool));
    }
    guide.requiredEnv = FrontMatter::list("env", nested);
    guide.platforms = FrontMatter::list("os", nested);
    if (const auto* needs = fieldOf(frontMatter, "needs")) {
        guide.needs = splitNeeds(*needs);
    }
    if (const auto* invocation = fieldOf(frontMatter, "disable-model-invocation")) {
        guide.personOnly = text::lowercased(*invocation) == "true";
    }
    if (const auto* homepage = fieldOf(frontMatter, "homepage")) {
        // Shown as a link the person may open: a file or script address from a third-party file
        // must not get that far.
        if (auto url = Url::parse(*homepage);
            url && (url->scheme() == "http" || url->scheme() == "https")) {
            guide.homepage = std::move(*url);
        }
    }
    if (const auto* emoji = fieldOf(frontMatter, "emoji")) {
        guide.emoji = *emoji;
    } else {
        guide.emoji = FrontMatter::string("emoji", nested);
    }
    return guide;
}

std::string SkillGuide::markdown() const {
    std::string out = "---\nname: " + onOneLine(name) + "\n";
    std::string quoted = description;
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    out += "description: \"" + onOneLine(quoted) + "\"\n";
    if (!needs.empty()) {
        out += "needs: " + onOneLine(text::joined(needs, " ")) + "\n";
    }
    out += "---\n\n" + body + "\n";
    return out;
}

std::string SkillGuide::slug(std::string_view text) {
    return text::joined(text::lettersAndNumbersRuns(text::lowercased(text)), "-");
}

std::string SkillGuide::title() const {
    // The built-in skill for the desktop apps keeps the name its first release stored.
    if (builtIn && name == "use-a-mac-app") {
        return "Use a desktop app";
    }
    std::string spaced = name;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return text::uppercased(text::prefix(spaced, 1)) + text::dropFirst(spaced, 1);
}

bool SkillGuide::isThisPlatform(std::string_view platform) {
    static constexpr std::array<std::string_view, 4> names{"darwin", "macos", "mac", "linux"};
    const std::string lower = text::lowercased(platform);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

std::optional<std::string> SkillGuide::unavailableReason() const {
    if (!platforms.empty() && std::none_of(platforms.begin(), platforms.end(), isThisPlatform)) {
        return loc("Made for another system");
    }
    if (!requiredTools.empty()) {
        return loc("Needs tools Tovin doesn’t run: ") + text::joined(requiredTools, ", ");
    }
    if (!requiredEnv.empty()) {
        return loc("Needs keys: ") + text::joined(requiredEnv, ", ");
    }
    return std::nullopt;
}

bool SkillGuide::forAssistant() const {
    return !unavailableReason() && !personOnly;
}

}  // namespace tovin
