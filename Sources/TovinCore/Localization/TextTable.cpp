#include "TovinCore/Localization/TextTable.h"

namespace tovin {

TextTable::TextTable(std::string_view language, std::string_view TranslationRow::*column)
    : language_(language) {
    if (column == nullptr) {
        return;
    }
    for (const TranslationRow& row : shippedTranslations()) {
        if (!(row.*column).empty()) {
            texts_.emplace(row.key, row.*column);
        }
    }
}

const TextTable& TextTable::of(std::string_view language) {
    // Function-local statics: built once, thread-safe, never destroyed before a late caller.
    static const TextTable* const english = new TextTable("en", nullptr);
    static const TextTable* const italian = new TextTable("it", &TranslationRow::it);
    static const TextTable* const spanish = new TextTable("es", &TranslationRow::es);
    static const TextTable* const french = new TextTable("fr", &TranslationRow::fr);
    if (language == "it") {
        return *italian;
    }
    if (language == "es") {
        return *spanish;
    }
    if (language == "fr") {
        return *french;
    }
    return *english;
}

std::optional<std::string_view> TextTable::find(std::string_view key) const {
    if (auto it = texts_.find(key); it != texts_.end()) {
        return it->second;
    }
    return std::nullopt;
}

}  // namespace tovin
