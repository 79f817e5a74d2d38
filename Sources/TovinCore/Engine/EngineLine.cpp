#include "TovinCore/Engine/EngineLine.h"

#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"

namespace tovin::EngineLine {

std::string readingLine(std::int64_t promptTokens) {
    return formatText(loc(reading), {ContextUsage::short_(promptTokens)});
}

std::string readingShareLine(std::int64_t promptTokens, int percentRead) {
    return formatText(loc(readingShare), {ContextUsage::short_(promptTokens), percentRead});
}

std::string writingLine(std::int64_t tokensWritten) {
    return formatText(loc(writing), {ContextUsage::short_(tokensWritten)});
}

}  // namespace tovin::EngineLine
