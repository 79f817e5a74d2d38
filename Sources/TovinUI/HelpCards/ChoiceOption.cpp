#include "TovinUI/HelpCards/ChoiceOption.h"

#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {

ChoiceOption ChoiceOption::parsing(std::string_view text) {
    constexpr std::string_view separator = " \u2014 ";
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        return {text::trimWhitespace(text), std::nullopt};
    }
    ChoiceOption option{text::trimWhitespace(text.substr(0, at)), std::nullopt};
    std::string detail = text::trimWhitespace(text.substr(at + separator.size()));
    if (!detail.empty()) {
        option.detail = std::move(detail);
    }
    return option;
}

}  // namespace tovin
