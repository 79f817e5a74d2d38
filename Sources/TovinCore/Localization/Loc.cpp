#include "TovinCore/Localization/Loc.h"

#include <atomic>
#include <exception>
#include <memory>

#include "TovinCore/Localization/InterfaceLanguage.h"
#include "TovinCore/Localization/TextTable.h"
#include "TovinPlatform/Defaults/UserDefaults.h"

namespace tovin {

namespace {

// The table in force; null until the first look-up or an explicit choice. Tables are immortal, so
// a reader may keep using one after another was put in force.
std::atomic<const TextTable*> inForce{nullptr};

const TextTable& tableInForce() {
    if (const TextTable* table = inForce.load(std::memory_order_acquire)) {
        return *table;
    }
    std::string_view language = InterfaceLanguage::english;
    try {
        language = InterfaceLanguage::choose(*UserDefaults::standard());
    } catch (const std::exception&) {
        // Defaults that cannot be read leave the interface in English; loc never fails.
    }
    const TextTable* chosen = &TextTable::of(language);
    // An explicit choice made meanwhile wins over the one read here.
    const TextTable* expected = nullptr;
    if (!inForce.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel)) {
        return *expected;
    }
    return *chosen;
}

}  // namespace

std::string loc(std::string_view key) {
    if (auto text = tableInForce().find(key)) {
        return std::string(*text);
    }
    return std::string(key);
}

std::string_view interfaceLanguage() {
    return tableInForce().language();
}

void setInterfaceLanguage(std::string_view language) {
    inForce.store(&TextTable::of(language), std::memory_order_release);
}

}  // namespace tovin
