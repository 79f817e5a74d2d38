#include "TovinApp/MemoryView/MemoryRules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tovin::MemoryRules {
namespace {

// Folded for a caseless search in the language of `locale`, then brought to one canonical form
// (a precomposed "é" and "e" with a combining accent compare equal).
icu::UnicodeString foldedForSearch(std::string_view text, std::string_view locale) {
    icu::UnicodeString out = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const std::string language = icu::Locale(std::string(locale).c_str()).getLanguage();
    const bool turkic = language == "tr" || language == "az";
    out.foldCase(turkic ? U_FOLD_CASE_EXCLUDE_SPECIAL_I : U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normal = nfc->normalize(out, status);
        if (U_SUCCESS(status)) {
            return normal;
        }
    }
    return out;
}

}  // namespace

bool matches(const MemoryItem& item, std::string_view search, std::string_view locale) {
    if (search.empty()) {
        return true;
    }
    return foldedForSearch(item.text, locale).indexOf(foldedForSearch(search, locale)) >= 0;
}

std::vector<Uuid> shown(const std::vector<MemoryItem>& memories, std::string_view search,
                        std::string_view locale) {
    std::vector<Uuid> out;
    if (search.empty()) {
        out.reserve(memories.size());
    }
    const icu::UnicodeString needle = foldedForSearch(search, locale);
    for (const MemoryItem& item : memories) {
        if (search.empty() || foldedForSearch(item.text, locale).indexOf(needle) >= 0) {
            out.push_back(item.id);
        }
    }
    return out;
}

std::set<Uuid> selectedShown(const std::set<Uuid>& selection, const std::vector<Uuid>& shown) {
    std::set<Uuid> out;
    for (const Uuid& id : shown) {
        if (selection.contains(id)) {
            out.insert(id);
        }
    }
    return out;
}

std::set<Uuid> targets(const Uuid& row, const std::set<Uuid>& selection,
                       const std::vector<Uuid>& shown) {
    if (selection.contains(row)) {
        return selectedShown(selection, shown);
    }
    return {row};
}

Overlay overlay(const std::vector<MemoryItem>& memories, const std::vector<Uuid>& shown,
                std::string_view search) {
    if (memories.empty()) {
        return Overlay::nothingRemembered;
    }
    if (!search.empty() && shown.empty()) {
        return Overlay::noResults;
    }
    return Overlay::none;
}

}  // namespace tovin::MemoryRules
