// Trace redaction: texts as the trace masks them (JSON inside a text redacted as JSON, named
// values, key shapes, user information in addresses) and JSON fields walked by name.

#include "FuzzSupport.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Json/Codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovin;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Trace::redact(text);
    Json fields = Trace::json(text);
    Trace::redactFields(fields);
    // Every event is one line of JSON, whatever it held.
    TOVIN_FUZZ_CHECK(tryParseJson(dumpJson(fields)).has_value());
    return 0;
}
