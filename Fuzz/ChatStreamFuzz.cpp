// Property: where a stream's pieces are cut changes nothing it hands on or rebuilds, the rebuilt
// reply is JSON, and a stream costs its length once.
// A streamed chat reply: "data:" lines of JSON chunks fed in pieces that may end anywhere, the
// rebuilt whole reply, and the whole-reply reader on it and on the raw bytes.

#include "FuzzSupport.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinInfer/Engine/ChatStream.h"
#include "TovinInfer/Engine/CloudEngine.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

struct ChatFed {
    std::vector<std::string> pieces;
    std::string reply;
};

// The stream fed in pieces of `step` bytes (all at once for 0); nothing when it failed.
std::optional<ChatFed> chatFeed(std::string_view body, std::size_t step) {
    ChatStream stream;
    ChatFed fed;
    try {
        for (std::size_t at = 0; at < body.size();) {
            const std::size_t length = step == 0 ? body.size() : step;
            for (std::string& piece : stream.feed(body.substr(at, length))) {
                fed.pieces.push_back(std::move(piece));
            }
            at += length;
        }
        for (std::string& piece : stream.feed("\n")) {
            fed.pieces.push_back(std::move(piece));
        }
    } catch (const InferenceError&) {
        return std::nullopt;
    }
    fed.reply = stream.reply();
    return fed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovin::fuzz::Input input(data, size);
    const std::size_t step = input.byte() % 16 + 1;
    const std::string_view body = input.rest();

    const std::optional<ChatFed> whole = chatFeed(body, 0);
    const std::optional<ChatFed> cut = chatFeed(body, step);
    // Where the pieces end changes nothing.
    TOVIN_FUZZ_CHECK(whole.has_value() == cut.has_value());
    if (whole) {
        TOVIN_FUZZ_CHECK(whole->pieces == cut->pieces && whole->reply == cut->reply);
        TOVIN_FUZZ_CHECK(tryParseJson(whole->reply).has_value());
        try {
            (void)CloudEngine::reply(whole->reply);
        } catch (const InferenceError&) {
        }
    }
    try {
        (void)CloudEngine::reply(body);
    } catch (const InferenceError&) {
    } catch (const DecodingError&) {
    }
    fuzz::checkLinearTime(body, [step](const std::string& text) { (void)chatFeed(text, step); });
    return 0;
}
