#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

namespace tovin {

// One entry of the translations the app ships: the English key and its text in each of the other
// interface languages. An empty translation means "not translated yet": the English key is shown.
struct TranslationRow {
    std::string_view key;
    std::string_view it;
    std::string_view es;
    std::string_view fr;
};

// Every row, compiled into the program (Translations.cpp), so the look-up needs no files at run
// time. Add a row there for each new person-facing text; keep format specifiers ("%@", "%d", "%%")
// the same and in the same order in every translation.
std::span<const TranslationRow> shippedTranslations();

// The translations of one interface language, built once on first use and never changed after,
// so look-ups need no lock.
class TextTable {
  public:
    // The table of `language`; English, and any language not offered, has an empty one.
    static const TextTable& of(std::string_view language);

    std::string_view language() const { return language_; }
    // The translation of `key`, or none.
    std::optional<std::string_view> find(std::string_view key) const;
    std::size_t size() const { return texts_.size(); }

    TextTable(const TextTable&) = delete;
    TextTable& operator=(const TextTable&) = delete;

  private:
    TextTable(std::string_view language, std::string_view TranslationRow::*column);

    std::string_view language_;
    std::unordered_map<std::string_view, std::string_view> texts_;
};

}  // namespace tovin
