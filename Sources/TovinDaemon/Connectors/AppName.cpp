#include "TovinDaemon/Connectors/AppName.h"

#include <vector>

#include "TovinCore/Connectors/ConnectorName.h"

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"

namespace tovin {

std::string appName(std::string_view connector) {
    if (std::optional<std::string> fixed = ConnectorName::fixed(connector)) {
        return *fixed;
    }
    std::string named;
    bool wordStart = true;
    const std::vector<std::size_t> bounds = text::characterBoundaries(connector);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const std::string character(connector.substr(bounds[i], bounds[i + 1] - bounds[i]));
        const bool blank = character == " " || character == "\t" || character == "\n";
        named += blank ? character
                       : (wordStart ? text::uppercased(character) : text::lowercased(character));
        wordStart = blank;
    }
    return named;
}

}  // namespace tovin
