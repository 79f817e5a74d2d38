#include "TovinPlatform/Text/Folding.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::text {

namespace {

icu::StringPiece foldingPiece(std::string_view text) {
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::length_error("Text too long for folding");
    }
    return {text.data(), static_cast<std::int32_t>(text.size())};
}

void checkFolding(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) {
        throw Error(std::string(what) + ": " + u_errorName(status));
    }
}

std::string normalizedForFolding(const icu::Normalizer2& normalizer, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    normalizer.normalizeUTF8(0, foldingPiece(text), sink, nullptr, status);
    checkFolding(status, "Cannot normalize text");
    return out;
}

std::string withoutNonspacingMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t offset = 0; offset < text.size();) {
        const DecodedChar decoded = decodeUtf8(text, offset);
        if (u_charType(static_cast<UChar32>(decoded.codePoint)) != U_NON_SPACING_MARK) {
            out.append(text.substr(offset, decoded.length));
        }
        offset += decoded.length;
    }
    return out;
}

}  // namespace

std::string folded(std::string_view text, FoldOptions options) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* decomposer = options.widthInsensitive
                                             ? icu::Normalizer2::getNFKDInstance(status)
                                             : icu::Normalizer2::getNFDInstance(status);
    checkFolding(status, "Cannot load Unicode normalization data");
    const bool decomposes = options.widthInsensitive || options.diacriticInsensitive;

    std::string out = repairUtf8(text);
    if (decomposes) {
        out = normalizedForFolding(*decomposer, out);
    }
    if (options.caseInsensitive) {
        std::string foldedCase;
        foldedCase.reserve(out.size());
        icu::StringByteSink<std::string> sink(&foldedCase);
        icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, foldingPiece(out), sink, nullptr, status);
        checkFolding(status, "Cannot fold the case of text");
        // Folding may give characters that decompose in turn ("ǅ" folds to "ǆ").
        out = decomposes ? normalizedForFolding(*decomposer, foldedCase) : std::move(foldedCase);
    }
    if (options.diacriticInsensitive) {
        out = withoutNonspacingMarks(out);
    }
    return normalizedForFolding(*nfc, out);
}

}  // namespace tovin::text
