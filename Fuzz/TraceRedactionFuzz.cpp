// Property: a masked value never stays whole in what the trace writes, in any encoding, redacted
// fields stay JSON, and redacting and masking cost the text's length once.
// Trace redaction: texts as the trace masks them (JSON inside a text redacted as JSON, named
// values, key shapes, user information in addresses) and JSON fields walked by name; and a
// sign-in's value masked by value (the input's first line) in the rest, however it is encoded.

#include "FuzzSupport.h"
#include "TovinCore/Agent/TaskSecrets.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Trace::redact(text);
    Json fields = Trace::json(text);
    Trace::redactFields(fields);
    // Every event is one line of JSON, whatever it held.
    TOVIN_FUZZ_CHECK(tryParseJson(dumpJson(fields)).has_value());

    const std::size_t end = text.find('\n');
    if (end != std::string_view::npos) {
        const std::string value(text.substr(0, end));
        const std::string masked = maskSecretValues(text.substr(end + 1), {value});
        // A value long enough to be masked anywhere is never left whole (unless it holds the
        // mask's own character, which the mask could spell again).
        if (value.size() >= TaskSecrets::shortestAnywhere &&
            value.find("\u2022") == std::string::npos) {
            TOVIN_FUZZ_CHECK(masked.find(value) == std::string::npos);
            // Nor in base64 or hexadecimal, within the text.
            std::string hex;
            for (const char byte : value) {
                hex += "0123456789abcdef"[static_cast<unsigned char>(byte) >> 4];
                hex += "0123456789abcdef"[static_cast<unsigned char>(byte) & 15];
            }
            for (const std::string& spelled : {text::base64Encode(value), hex}) {
                const std::string around = std::string(text.substr(end + 1)) + spelled + ".";
                TOVIN_FUZZ_CHECK(maskSecretValues(around, {value}).find(spelled) ==
                                 std::string::npos);
            }
        }
        // The masker reads any text once, whatever it holds.
        const SecretMasker masker({value});
        fuzz::checkLinearTime(text.substr(end + 1),
                              [&](const std::string& piece) { (void)masker.mask(piece); });
        TaskSecrets::of(Uuid::zero())->add(value);
        Json walked = Trace::json(text.substr(end + 1));
        TaskSecrets::redact(walked);
        TOVIN_FUZZ_CHECK(tryParseJson(dumpJson(walked)).has_value());
        TaskSecrets::forgetRun();
    }
    fuzz::checkLinearTime(text, [](const std::string& piece) {
        Json walked = Trace::json(piece);
        Trace::redactFields(walked);
        (void)Trace::redact(piece);
    });
    return 0;
}
