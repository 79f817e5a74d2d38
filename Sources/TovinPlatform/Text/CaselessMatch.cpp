#include "TovinPlatform/Text/CaselessMatch.h"

#include <unicode/bytestream.h>
#include <unicode/caniter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

const icu::Normalizer2& caselessNfd() {
    static const icu::Normalizer2* nfd = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status) || instance == nullptr) {
            throw Error(std::string("Cannot load Unicode normalization data: ") +
                        u_errorName(status));
        }
        return instance;
    }();
    return *nfd;
}

const icu::Normalizer2& caselessNfc() {
    static const icu::Normalizer2* nfc = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status) || instance == nullptr) {
            throw Error(std::string("Cannot load Unicode normalization data: ") +
                        u_errorName(status));
        }
        return instance;
    }();
    return *nfc;
}

std::string caselessNormalized(const icu::Normalizer2& normalizer, std::string_view text) {
    if (isAscii(text)) {
        return std::string(text);
    }
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Text too long to normalize");
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer.normalizeUTF8(0,
                             icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())),
                             sink, nullptr, status);
    if (U_FAILURE(status)) {
        throw Error(std::string("Cannot normalize text: ") + u_errorName(status));
    }
    return out;
}

std::u32string caselessCodePoints(const icu::UnicodeString& text) {
    std::u32string out;
    for (std::int32_t at = 0; at < text.length();) {
        const UChar32 c = text.char32At(at);
        if (!isDefaultIgnorable(static_cast<char32_t>(c))) {
            out.push_back(static_cast<char32_t>(c));
        }
        at += U16_LENGTH(c);
    }
    return out;
}

// NFD(fold(NFD(text))) as ICU strings.
icu::UnicodeString caselessForm(const icu::UnicodeString& text) {
    const icu::Normalizer2& nfd = caselessNfd();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposedText = nfd.normalize(text, status);
    icu::UnicodeString foldedText = decomposedText;
    foldedText.foldCase(U_FOLD_CASE_DEFAULT);
    if (foldedText == decomposedText) {
        return U_SUCCESS(status) ? decomposedText : text;
    }
    icu::UnicodeString again = nfd.normalize(foldedText, status);
    return U_SUCCESS(status) ? again : text;
}

}  // namespace

bool isDefaultIgnorable(char32_t c) {
    return c >= 0xAD &&
           u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

std::u32string caselessCharacters(char32_t c) {
    if (c < 0x80) {
        return std::u32string(1, c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
    if (isDefaultIgnorable(c)) {
        return {};
    }
    icu::UnicodeString decomposition;
    const bool decomposes = caselessNfd().getDecomposition(static_cast<UChar32>(c), decomposition);
    if (!decomposes &&
        !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_CASEFOLDED)) {
        return std::u32string(1, c);
    }
    if (!decomposes) {
        decomposition = icu::UnicodeString(static_cast<UChar32>(c));
    }
    return caselessCodePoints(caselessForm(decomposition));
}

std::u32string caselessCharacters(std::string_view text) {
    if (isAscii(text)) {
        std::u32string out;
        out.reserve(text.size());
        for (const char c : text) {
            out.push_back(caselessCharacters(static_cast<char32_t>(c)).front());
        }
        return out;
    }
    const std::string repaired = repairUtf8(text);
    return caselessCodePoints(caselessForm(icu::UnicodeString::fromUTF8(
        icu::StringPiece(repaired.data(), static_cast<std::int32_t>(repaired.size())))));
}

std::vector<char32_t> canonicalFirstCharacters(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    // The first character and the marks that may combine with it: a few at most, since the
    // equivalents grow with every mark.
    const std::string open = decomposed(text.substr(0, std::min<std::size_t>(text.size(), 32)));
    icu::UnicodeString cluster;
    for (std::size_t at = 0; at < open.size();) {
        const DecodedChar each = decodeUtf8(open, at);
        if (at > 0 && (u_getCombiningClass(static_cast<UChar32>(each.codePoint)) == 0 ||
                       cluster.countChar32() >= 4)) {
            break;
        }
        cluster.append(static_cast<UChar32>(each.codePoint));
        at += each.length;
    }
    std::vector<char32_t> firsts;
    UErrorCode status = U_ZERO_ERROR;
    icu::CanonicalIterator equivalents(cluster, status);
    if (U_SUCCESS(status)) {
        for (icu::UnicodeString each = equivalents.next(); !each.isBogus();
             each = equivalents.next()) {
            if (!each.isEmpty()) {
                firsts.push_back(static_cast<char32_t>(each.char32At(0)));
            }
        }
    }
    if (firsts.empty()) {
        firsts.push_back(static_cast<char32_t>(cluster.char32At(0)));
    }
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    return firsts;
}

std::string composed(std::string_view text) {
    return caselessNormalized(caselessNfc(), text);
}

std::string decomposed(std::string_view text) {
    return caselessNormalized(caselessNfd(), text);
}

}  // namespace tovin::text
