#include "TovinPlatform/Text/CaseMapping.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

// The root locale: no Turkish, Lithuanian or Greek special cases, whatever the system locale is.
constexpr const char* kRootLocale = "";

icu::StringPiece piece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Text too long for case mapping");
    }
    return {text.data(), static_cast<std::int32_t>(text.size())};
}

void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw Error(std::string(what) + ": " + u_errorName(status));
    }
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

enum class Mapping { lower, upper, fold };

std::string mapCase(std::string_view text, Mapping mapping) {
    if (isAscii(text)) {
        if (mapping == Mapping::upper) {
            std::string out(text);
            for (char& c : out) {
                if (c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
            }
            return out;
        }
        return asciiLowercased(text);
    }
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    switch (mapping) {
        case Mapping::lower:
            icu::CaseMap::utf8ToLower(kRootLocale, 0, piece(text), sink, nullptr, status);
            break;
        case Mapping::upper:
            icu::CaseMap::utf8ToUpper(kRootLocale, 0, piece(text), sink, nullptr, status);
            break;
        case Mapping::fold:
            icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, piece(text), sink, nullptr, status);
            break;
    }
    check(status, "Cannot map the case of text");
    return out;
}

std::string normalized(const icu::Normalizer2& normalizer, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer.normalizeUTF8(0, piece(text), sink, nullptr, status);
    check(status, "Cannot normalize text");
    return out;
}

// The form two texts are compared in: canonical caseless matching from the Unicode Standard
// (decompose, fold), recomposed so that a search for "e" does not stop inside a decomposed "é".
std::string caselessKey(std::string_view text) {
    if (isAscii(text)) {
        return asciiLowercased(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    check(status, "Cannot load Unicode normalization data");
    return normalized(*nfc, mapCase(normalized(*nfd, text), Mapping::fold));
}

}  // namespace

std::string lowercased(std::string_view text) {
    return mapCase(text, Mapping::lower);
}

std::string uppercased(std::string_view text) {
    return mapCase(text, Mapping::upper);
}

std::string caseFolded(std::string_view text) {
    return mapCase(text, Mapping::fold);
}

std::u32string caseFoldedCharacter(char32_t character) {
    if (character < 0x80) {
        return std::u32string(
            1, character >= U'A' && character <= U'Z' ? character - U'A' + U'a' : character);
    }
    UChar source[2];
    std::int32_t length = 0;
    UBool failed = false;
    U16_APPEND(source, length, 2, static_cast<UChar32>(character), failed);
    if (failed) {
        return std::u32string(1, character);
    }
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status) || written <= 0 || written > 8) {
        return std::u32string(1, character);
    }
    std::u32string out;
    for (std::int32_t at = 0; at < written;) {
        UChar32 each = 0;
        U16_NEXT(folded, at, written, each);
        out.push_back(static_cast<char32_t>(each));
    }
    return out;
}

std::vector<char32_t> caseVariants(char32_t character) {
    icu::UnicodeSet set(static_cast<UChar32>(character), static_cast<UChar32>(character));
    set.closeOver(USET_CASE_INSENSITIVE);
    std::vector<char32_t> out;
    for (std::int32_t range = 0; range < set.getRangeCount(); ++range) {
        for (UChar32 each = set.getRangeStart(range); each <= set.getRangeEnd(range); ++each) {
            out.push_back(static_cast<char32_t>(each));
        }
    }
    return out;
}

bool caseInsensitiveEquals(std::string_view a, std::string_view b) {
    return caselessKey(a) == caselessKey(b);
}

bool containsCaseInsensitive(std::string_view text, std::string_view needle) {
    return caselessKey(text).find(caselessKey(needle)) != std::string::npos;
}

bool hasPrefixCaseInsensitive(std::string_view text, std::string_view prefix) {
    return caselessKey(text).starts_with(caselessKey(prefix));
}

bool hasSuffixCaseInsensitive(std::string_view text, std::string_view suffix) {
    return caselessKey(text).ends_with(caselessKey(suffix));
}

}  // namespace tovin::text
