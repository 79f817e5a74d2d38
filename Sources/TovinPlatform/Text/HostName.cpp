#include "TovinPlatform/Text/HostName.h"

#include <unicode/bytestream.h>
#include <unicode/stringpiece.h>
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "TovinPlatform/Text/CaseMapping.h"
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

int hostHexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Every "%XX" turned into its byte, once; a "%" without two hex digits after it stays.
std::string hostPercentDecoded(std::string_view host) {
    std::string out;
    out.reserve(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        const int high = i + 2 < host.size() && host[i] == '%' ? hostHexValue(host[i + 1]) : -1;
        const int low = high >= 0 ? hostHexValue(host[i + 2]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += host[i];
        }
    }
    return out;
}

// A "%" written as "%25", so that decoding the form again gives back the same name.
std::string hostPercentKept(std::string text) {
    if (text.find('%') == std::string::npos) {
        return text;
    }
    std::string out;
    for (const char c : text) {
        out += c == '%' ? std::string("%25") : std::string(1, c);
    }
    return out;
}

// The name IDNA accepts, or nothing.
std::optional<std::string> hostToAscii(const std::string& name) {
    const UIDNA* idna = hostIdna();
    if (idna == nullptr || name.empty() ||
        name.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
        return std::nullopt;
    }
    std::string ascii(name.size() * 4 + 16, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna, name.data(), static_cast<std::int32_t>(name.size()), ascii.data(),
        static_cast<std::int32_t>(ascii.size()), &info, &status);
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) {
        return std::nullopt;
    }
    ascii.resize(static_cast<std::size_t>(length));
    return ascii;
}

}  // namespace

// Every step reads its own output back unchanged: the name is lower-cased before IDNA judges it,
// so a refused name is judged the same way the next time; a refused name keeps all but a single
// trailing dot, so "b.." stays "b.."; IDNA's answers are its own fixed points; and a "%" left
// over is escaped, so the next reading decodes it back to itself.
std::string canonicalHost(std::string_view host) {
    const std::string decoded = lowercased(repairUtf8(hostPercentDecoded(host)));
    if (std::optional<std::string> ascii = hostToAscii(withoutTrailingDot(decoded))) {
        // Mapping may end in a dot of its own (an ideographic full stop, for one).
        return hostPercentKept(lowercased(withoutTrailingDot(std::move(*ascii))));
    }
    const bool oneTrailingDot = decoded.ends_with('.') && !decoded.ends_with("..");
    return hostPercentKept(oneTrailingDot ? withoutTrailingDot(decoded) : decoded);
}

}  // namespace tovin::text
