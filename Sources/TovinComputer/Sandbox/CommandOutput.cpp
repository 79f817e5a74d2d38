#include "TovinComputer/Sandbox/CommandOutput.h"

#include <algorithm>

#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

void CommandOutput::append(std::string_view bytes) {
    const std::size_t room = keep_ - std::min(keep_, bytes_.size());
    if (bytes.size() > room) {
        dropped_ = true;
        bytes = bytes.substr(0, room);
    }
    bytes_.append(bytes);
}

std::string CommandOutput::text(std::size_t limit) const {
    std::string decoded = text::repairUtf8(bytes_);
    const std::size_t cut = text::characterBoundary(decoded, limit);
    if (cut < decoded.size()) {
        decoded.resize(cut);
        decoded += cutNote;
    } else if (dropped_) {
        decoded += cutNote;
    }
    return decoded;
}

}  // namespace tovin
