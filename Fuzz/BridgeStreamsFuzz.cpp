// Property: the bridge's frames and lines are cut the same however their bytes are split, and what
// is framed or written as lines reads back whole.
// The bridge's two streams: frames from the browser and lines from the app, cut the same way
// wherever their bytes are split, and messages framed or written as lines come back whole.

#include <vector>

#include "Apps/TovinBridge/BridgeStreams.h"
#include "FuzzSupport.h"

namespace {

using namespace tovin;

struct BridgeFrames {
    std::vector<std::string> frames;
    bool open = true;
    bool operator==(const BridgeFrames&) const = default;
};

BridgeFrames bridgeSplitFrames(std::string_view bytes, std::size_t step) {
    bridge::FrameSplitter splitter;
    BridgeFrames out;
    for (std::size_t at = 0; at < bytes.size() && out.open; at += step) {
        out.open = splitter.feed(bytes.substr(at, step),
                                 [&](std::string_view frame) { out.frames.emplace_back(frame); });
    }
    return out;
}

std::vector<std::string> bridgeSplitLines(std::string_view bytes, std::size_t step) {
    bridge::LineSplitter splitter;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        splitter.feed(bytes.substr(at, step),
                      [&](std::string_view line) { lines.emplace_back(line); });
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::size_t step = input.byte() % 32 + 1;
    const std::string_view bytes = input.rest();

    TOVIN_FUZZ_CHECK(bridgeSplitFrames(bytes, step) == bridgeSplitFrames(bytes, bytes.size() + 1));
    TOVIN_FUZZ_CHECK(bridgeSplitLines(bytes, step) == bridgeSplitLines(bytes, bytes.size() + 1));

    // The same bytes read as messages (split at NUL bytes), framed and joined as lines.
    std::vector<std::string> messages;
    std::string framed;
    std::string joined;
    for (fuzz::Input rest(data, size); !rest.empty();) {
        const std::string_view message = rest.text();
        messages.emplace_back(message);
        const auto length = static_cast<std::uint32_t>(message.size());
        framed.append(reinterpret_cast<const char*>(&length), sizeof length);
        framed.append(message);
        joined.append(message);
        joined += '\n';
    }
    const BridgeFrames read = bridgeSplitFrames(framed, step);
    TOVIN_FUZZ_CHECK(read.open && read.frames == messages);
    std::vector<std::string> expectedLines;
    for (const std::string& message : messages) {
        std::size_t start = 0;
        for (std::size_t end = message.find('\n', start);; end = message.find('\n', start)) {
            const std::string_view line = std::string_view(message).substr(
                start, end == std::string::npos ? std::string::npos : end - start);
            if (!line.empty()) {
                expectedLines.emplace_back(line);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
    }
    TOVIN_FUZZ_CHECK(bridgeSplitLines(joined, step) == expectedLines);
    return 0;
}
