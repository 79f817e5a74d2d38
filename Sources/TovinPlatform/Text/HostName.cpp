#include "TovinPlatform/Text/HostName.h"

#include <unicode/bytestream.h>
#include <unicode/stringpiece.h>
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/PercentEncoding.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

struct IdnaCloser {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's IDNA object is immutable once opened and documented as safe to share between threads.
const UIDNA* hostIdna() {
    static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* opened = uidna_openUTS46(
            UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
        return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? opened : nullptr);
    }();
    return idna.get();
}

std::string withoutTrailingDot(std::string text) {
    if (text.size() > 1 && text.back() == '.') {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string canonicalHost(std::string_view host) {
    std::string decoded = repairUtf8(percentDecode(host).value_or(std::string(host)));
    decoded = withoutTrailingDot(std::move(decoded));
    const UIDNA* idna = hostIdna();
    if (idna == nullptr || decoded.empty() ||
        decoded.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
        return lowercased(decoded);
    }
    std::string ascii(decoded.size() * 4 + 16, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna, decoded.data(), static_cast<std::int32_t>(decoded.size()), ascii.data(),
        static_cast<std::int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) {
        return lowercased(decoded);
    }
    ascii.resize(static_cast<std::size_t>(length));
    // Mapping may end in a dot of its own (an ideographic full stop, for one).
    return lowercased(withoutTrailingDot(std::move(ascii)));
}

}  // namespace tovin::text
